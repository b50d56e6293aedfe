#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tamrin {

// A clip's start-to-end move, as the inspector offers it.
enum class KenBurnsPreset { none, zoomIn, zoomOut, panLeft, panRight };

inline constexpr std::array<KenBurnsPreset, 5> allKenBurnsPresets{
    KenBurnsPreset::none, KenBurnsPreset::zoomIn, KenBurnsPreset::zoomOut, KenBurnsPreset::panLeft,
    KenBurnsPreset::panRight};

std::string_view rawValue(KenBurnsPreset preset);
// An unknown raw value is no preset.
std::optional<KenBurnsPreset> kenBurnsPresetFromRaw(std::string_view raw);
std::string displayName(KenBurnsPreset preset);

}  // namespace tamrin

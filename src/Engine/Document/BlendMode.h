#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tamrin {

// How an overlay clip is composited over the layers below it.
enum class BlendMode { normal, screen, multiply, overlay, add, lighten, darken, softLight };

inline constexpr std::array<BlendMode, 8> allBlendModes{
    BlendMode::normal, BlendMode::screen,  BlendMode::multiply, BlendMode::overlay,
    BlendMode::add,    BlendMode::lighten, BlendMode::darken,   BlendMode::softLight};

std::string_view rawValue(BlendMode mode);
std::optional<BlendMode> blendModeFromRaw(std::string_view raw);
std::string displayName(BlendMode mode);
// The compositing filter; none for `normal`, which is plain source-over.
std::optional<std::string_view> ciFilterName(BlendMode mode);

}  // namespace tamrin

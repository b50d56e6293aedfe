#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamrin {

// The project frame rates the editor offers; each maps to the project's fps and NTSC flag.
enum class FrameRatePreset { fps23976, fps24, fps25, fps2997, fps30, fps50, fps5994, fps60 };

const std::array<FrameRatePreset, 8>& allFrameRatePresets();
const std::vector<FrameRatePreset>& integerFrameRatePresets();
const std::vector<FrameRatePreset>& ntscFrameRatePresets();
std::string_view rawValue(FrameRatePreset preset);
std::optional<FrameRatePreset> frameRatePresetFromRaw(std::string_view raw);
std::int32_t fps(FrameRatePreset preset);
bool ntsc(FrameRatePreset preset);
std::optional<FrameRatePreset> matchingFrameRatePreset(std::int32_t fps, bool ntsc);

// The canvas shapes the editor offers, with their render sizes.
enum class AspectPreset { vertical9x16, portrait4x5, square1x1, landscape16x9, portrait3x4, landscape4x3 };

struct PresetSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool operator==(const PresetSize&) const = default;
};

const std::array<AspectPreset, 6>& allAspectPresets();
std::string_view rawValue(AspectPreset preset);
std::optional<AspectPreset> aspectPresetFromRaw(std::string_view raw);
PresetSize size(AspectPreset preset);
std::string displayName(AspectPreset preset);
std::optional<AspectPreset> matchingAspectPreset(std::int64_t width, std::int64_t height);

namespace UnitInterval {
// Nothing for a non-finite value; otherwise limited to 0…1.
std::optional<double> clamping(double value);
}  // namespace UnitInterval

}  // namespace tamrin

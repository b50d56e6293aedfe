#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Engine/Document/FrameRatePreset.h"

namespace tamrin {

class VideoProject;

// Anything that holds a project frame rate as a whole number and an NTSC flag.
template <class T>
concept FrameRateCarrying = requires(const T& value) {
  { value.fps } -> std::convertible_to<std::int32_t>;
  { value.ntsc } -> std::convertible_to<bool>;
};

// A whole frames-per-second number; with `ntsc` the real rate is fps × 1000 ÷ 1001.
struct FrameRate {
  std::int32_t fps = 30;
  bool ntsc = false;

  constexpr FrameRate() = default;
  constexpr FrameRate(std::int32_t fpsValue, bool ntscValue) : fps(fpsValue), ntsc(ntscValue) {}
  template <FrameRateCarrying T>
  static FrameRate of(const T& carrier) {
    return FrameRate(static_cast<std::int32_t>(carrier.fps), static_cast<bool>(carrier.ntsc));
  }

  // The project with this rate; every other field, the time scale included, unchanged.
  VideoProject applied(const VideoProject& project) const;

  bool operator==(const FrameRate&) const = default;
};

// The one place that turns frame rates into texts. Without a locale identifier texts are in the
// current language and numbers in the current locale; with one, both follow it. Callable from any
// thread.
namespace FrameRateDisplay {

// The number alone: up to three decimals for NTSC rates (trailing zeros dropped), none for whole
// rates, never a grouping separator ("23.976", "23,976" in German, "1000").
std::string rate(std::int32_t fps, bool ntsc, std::string_view localeID);
// "23.976 fps".
std::string label(std::int32_t fps, bool ntsc, std::optional<std::string_view> localeID = std::nullopt);
// "Cinema look", "Europe / PAL", … (the untranslated key).
std::string_view purposeKey(FrameRatePreset preset);
// "25 fps — Europe / PAL".
std::string menuTitle(FrameRatePreset preset, std::optional<std::string_view> localeID = std::nullopt);
// "Match footage", or "Match footage (29.97 fps)".
std::string matchFootageTitle(const std::optional<FrameRate>& rate,
                              std::optional<std::string_view> localeID = std::nullopt);
// "NTSC rates (23.976 / 29.97 / 59.94)".
std::string ntscSubmenuTitle(std::optional<std::string_view> localeID = std::nullopt);
// "Footage: 23.976 fps. The project renders at 30 fps."
std::string footageDeviationText(const FrameRate& project, const FrameRate& footage,
                                 std::optional<std::string_view> localeID = std::nullopt);

// How many number formats the process holds (one per locale and digit count).
std::size_t cachedFormatterCount();

}  // namespace FrameRateDisplay

}  // namespace tamrin

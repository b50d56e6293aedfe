#include "UI/EditorView/TransportTimecode.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "Platform/Json/SaturatingCast.h"

namespace tamrin {
namespace {

// A product of an exact fraction and a double rate lands a hair below a whole frame (k × 1001 ×
// 30000/1001 / 30000); that hair must not cost the frame.
constexpr double kWholeFrameSlack = 1e-9;

struct SecondsAndFraction {
  std::int64_t wholeSeconds = 0;
  double fraction = 0;  // of the second, 0 ≤ f < 1
};

SecondsAndFraction split(const platform::CMTime& time) {
  if (time.isNumeric()) {
    if (time.value < 0) return {};
    // Exact: the remainder in ticks of the timescale.
    return {time.value / time.timescale,
            static_cast<double>(time.value % time.timescale) / static_cast<double>(time.timescale)};
  }
  const double seconds = platform::CMTimeGetSeconds(time);
  if (!(seconds >= 0)) return {};
  return {platform::saturatingInt64(seconds), 0};
}

}  // namespace

std::string transportTimecode(const platform::CMTime& time, double fps) {
  const std::int64_t rounded = platform::saturatingInt64(std::round(fps));
  const std::int64_t divisor = rounded > 1 ? rounded : 1;
  const auto [wholeSeconds, fraction] = split(time);
  std::int64_t frames = 0;
  if (fps > 0) frames = platform::saturatingInt64(std::floor(fraction * fps + kWholeFrameSlack)) % divisor;
  char text[64];
  std::snprintf(text, sizeof text, "%02lld:%02lld.%02lld", static_cast<long long>(wholeSeconds / 60),
                static_cast<long long>(wholeSeconds % 60), static_cast<long long>(frames));
  return text;
}

}  // namespace tamrin

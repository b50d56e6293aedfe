// The derived measures of a project: durations, frame timing and measured-source matching.
#include <cmath>
#include <limits>

#include "Engine/Document/VideoProject.h"

namespace tamrin {
namespace {

// Only a strictly later candidate replaces the current time, so equal times leave it as it was.
void raise(platform::CMTime& current, const platform::CMTime& candidate) {
  if (platform::CMTimeCompare(candidate, current) > 0) current = candidate;
}

}  // namespace

// With ntsc set, a stored fps of 30 gives 30000 / 1001, about 29.97.
double VideoProject::frameRate() const {
  return ntsc ? (static_cast<double>(fps) * 1000.0) / 1001.0 : static_cast<double>(fps);
}

platform::CMTime VideoProject::frameDuration() const {
  // Without a usable rate a frame lasts one tick of the timescale, or a whole second when the
  // timescale is 1 or less, so the divisor is never zero or negative.
  if (fps < 1) return timescale > 1 ? platform::CMTimeMake(1, timescale) : platform::CMTimeMake(1, 1);
  // Only a hand-made document holds an NTSC rate whose ×1000 timescale overflows; it then
  // plays at its plain whole rate.
  if (ntsc && fps <= std::numeric_limits<std::int32_t>::max() / 1000) return platform::CMTimeMake(1001, fps * 1000);
  return platform::CMTimeMake(1, fps);
}

platform::CGSize VideoProject::renderSize() const {
  return platform::CGSize{static_cast<double>(renderWidth_), static_cast<double>(renderHeight_)};
}

// Looks at clips alone: a project with tracks but no clips is empty, even if it has titles, which
// hasRenderableContent counts separately.
bool VideoProject::isEmpty() const {
  for (const auto& track : tracks) {
    if (!track.clips.empty()) return false;
  }
  return true;
}

bool VideoProject::hasRenderableContent() const {
  return !isEmpty() || !titles.empty() || !stickers.empty() || !captions.empty();
}

platform::CMTime VideoProject::totalDuration() const {
  platform::CMTime latest = platform::kCMTimeZero;
  for (const auto& track : tracks) raise(latest, track.duration());
  return latest;
}

// Starts from the clips' end and lets overlays and markers push it later, so a marker at 12 s
// after clips ending at 10 s gives 12 s.
platform::CMTime VideoProject::editableDuration() const {
  platform::CMTime latest = totalDuration();
  for (const auto& title : titles) raise(latest, platform::CMTimeAdd(title.start.cmTime(), title.duration.cmTime()));
  for (const auto& sticker : stickers) {
    raise(latest, platform::CMTimeAdd(sticker.start.cmTime(), sticker.duration.cmTime()));
  }
  for (const auto& caption : captions) {
    // A caption without words offers zero, which can't raise a maximum that began at zero or
    // later.
    raise(latest, caption.words.empty() ? platform::kCMTimeZero : platform::CMTimeRangeGetEnd(caption.timeRange()));
  }
  for (const auto& marker : markers) raise(latest, marker.time.cmTime());
  return latest;
}

VideoProject::MeasuredFrameRate VideoProject::frameRate(double measured) {
  MeasuredFrameRate best;
  // The range check comes before the cast, which keeps the rounded value within int32.
  if (!std::isfinite(measured) || measured < 1 || measured > 1000) return best;
  const auto n = static_cast<std::int32_t>(std::round(measured));
  double bestError = std::numeric_limits<double>::infinity();
  // Nearest real rate; on a tie a plain rate beats an NTSC one, then the smaller rate wins (the
  // earlier candidate).
  const auto consider = [&](MeasuredFrameRate candidate, double realRate) {
    const double error = std::fabs(measured - realRate);
    if (error < bestError || (error == bestError && best.ntsc && !candidate.ntsc)) {
      best = candidate;
      bestError = error;
    }
  };
  // Neighbours are tried because above 500 the NTSC rate lies more than half a frame below its
  // whole number: 599.4 rounds to 599, yet 600 NTSC (about 599.4006) is the nearest.
  for (std::int32_t f = std::max(1, n - 1); f <= std::min(1000, n + 1); ++f) {
    consider({f, false}, f);
    consider({f, true}, f * 1000.0 / 1001.0);
  }
  return best;
}

std::int64_t VideoProject::sanitizedDimensionFromMeasured(double measured, std::int64_t fallback) {
  if (!std::isfinite(measured)) return fallback;
  const double rounded = std::round(measured);
  // Compared while still a double, so a huge value is refused before the integer cast;
  // out-of-range sizes give the fallback and are not clamped.
  if (rounded < minRenderDimension || rounded > maxRenderDimension) return fallback;
  return static_cast<std::int64_t>(rounded);
}

}  // namespace tamrin

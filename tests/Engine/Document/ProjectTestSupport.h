#pragma once

#include <string>

#include <gtest/gtest.h>

#include "Engine/Document/VideoProject.h"
#include "Platform/Json/JSONReader.h"

namespace tamrin::test {

inline platform::CMTime secs(std::int64_t s) { return platform::CMTimeMake(s, 1); }

// A plain clip of `length` seconds at `start` on the timeline.
inline VideoClip clip(std::int64_t start, std::int64_t length, const std::string& path = "/media/a.mov") {
  return VideoClip(platform::UUID::random(), MediaReference(std::nullopt, path), platform::kCMTimeZero,
                   secs(length), secs(start));
}

// The clip retimed to `speed`, carrying the source duration its speed consumes.
inline VideoClip retimed(VideoClip c, SpeedSpec speed) {
  c.speed = std::move(speed);
  const SpeedMap map(c.duration.cmTime(), c.speed, std::nullopt);
  c.sourceDurationOverride = CodableCMTime(map.sourceDuration());
  return c;
}

inline SpeedSpec constantSpeed(double rate) {
  SpeedSpec s;
  s.rate = rate;
  return s;
}

inline SpeedSpec rampSpeed() {
  SpeedSpec s;
  s.keyframes = KeyframeTrack<double>({{secs(0), 1.0, KeyframeEasing::linear}, {secs(2), 2.0, KeyframeEasing::linear}});
  return s;
}

inline VideoTrack track(std::vector<VideoClip> clips, VideoTrack::Kind kind = VideoTrack::Kind::video) {
  VideoTrack t;
  t.id = platform::UUID::random();
  t.kind = kind;
  t.clips = std::move(clips);
  return t;
}

inline VideoProject projectWith(std::vector<VideoTrack> tracks) {
  VideoProject p;
  p.tracks = std::move(tracks);
  return p;
}

// The kind of CompatibilityError `f` throws; fails the test when it throws none.
template <class F>
std::optional<VideoProject::CompatibilityError> compatibilityFailure(F&& f) {
  try {
    f();
  } catch (const VideoProject::CompatibilityError& e) {
    return e;
  }
  return std::nullopt;
}

}  // namespace tamrin::test

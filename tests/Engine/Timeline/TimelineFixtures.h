/*
 * Builders that let a timeline test describe a project in a line or two: times feed clips, clips
 * feed tracks, and tracks feed a project. Further helpers add a speed ramp, a title pin or a beat
 * grid, and two more turn start times into lists that can be compared. Clip and track ids are
 * random, so a test reads them back from the project it built.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "Engine/Document/VideoProject.h"
#include "Platform/CoreMedia/CMTime.h"

namespace tamrin::test {

inline platform::CMTime ms(std::int64_t v) { return platform::CMTimeMake(v, 1000); }
inline platform::CMTime sec(std::int64_t v) { return platform::CMTimeMake(v, 1); }

// A plain clip placed at `start` for `duration`, showing its source from `sourceStart`.
inline VideoClip clipAt(platform::CMTime start, platform::CMTime duration,
                        platform::CMTime sourceStart = platform::kCMTimeZero) {
  // The id is new on each call, so two clips built with the same arguments still differ.
  return VideoClip(platform::UUID::random(), MediaReference(), sourceStart, duration, start);
}

inline VideoTrack trackOf(VideoTrack::Kind kind, std::vector<VideoClip> clips, bool overlay = false) {
  VideoTrack track;
  track.id = platform::UUID::random();
  track.kind = kind;
  track.clips = std::move(clips);
  track.isOverlay = overlay;
  return track;
}

// The default of 30 fps sets the frame grid: tests that pass no rate count on frames of 1/30 s.
inline VideoProject projectWith(std::vector<VideoTrack> tracks, std::int32_t fps = 30) {
  VideoProject project;
  project.fps = fps;
  project.tracks = std::move(tracks);
  return project;
}

// Back to back from zero on one video track.
inline VideoProject adjacentClips(std::initializer_list<std::int64_t> durationsMs) {
  std::vector<VideoClip> clips;
  std::int64_t at = 0;
  // Each clip starts where the previous ones end: 1000, 2000 and 3000 give starts of 0, 1000 and
  // 3000 ms.
  for (const auto d : durationsMs) {
    clips.push_back(clipAt(ms(at), ms(d)));
    at += d;
  }
  return projectWith({trackOf(VideoTrack::Kind::video, std::move(clips))});
}

// A linear ramp between two rates over the clip, with the source its speed consumes.
inline void setRamp(VideoClip& clip, double from, double to) {
  // Key times count from the clip's own start, so the ramp runs from zero to the duration. Set the
  // duration before calling this, since both the second key and the source length come from it.
  const auto d = clip.duration.cmTime();
  clip.speed =
      SpeedSpec(1.0, KeyframeTrack<double>({Keyframe<double>(platform::kCMTimeZero, from, KeyframeEasing::linear),
                                            Keyframe<double>(d, to, KeyframeEasing::linear)}));
  const auto source = SpeedMap::nominalRampSourceDuration(d, clip.speed.keyframes->keyframes());
  // A failed computation is reported as a test failure; the fallback to the duration then avoids
  // reading an empty optional.
  EXPECT_TRUE(source);
  clip.sourceDurationOverride = CodableCMTime(source.value_or(d));
}

// A fresh pin on `clip`, analysed for one second of source from `anchor`.
inline TitlePin pinOn(const platform::UUID& clip, platform::CMTime anchor, bool needsReanalysis = false) {
  const CodableCMTimeRange analysed(CodableCMTime(anchor), CodableCMTime(sec(1)));
  const NormalizedSourceRect roi{0.4, 0.4, 0.2, 0.2};
  // The fingerprint repeats the clip, anchor, range and region of the pin itself. They have to
  // agree for the pin to count as fresh, so change them together.
  TrackingFingerprint fingerprint;
  fingerprint.sourceIdentity.canonicalPath = "/media/a.mov";
  fingerprint.sourceIdentity.fileSize = 1;
  fingerprint.clipID = clip;
  fingerprint.analyzedSourceRange = analysed;
  fingerprint.rawWidth = 1920;
  fingerprint.rawHeight = 1080;
  fingerprint.anchorSourcePTS = CodableCMTime(anchor);
  fingerprint.roi = roi;
  TrackedPath path({Keyframe<TrackedOffset>(anchor, TrackedOffset{0, 0}, KeyframeEasing::linear)}, analysed,
                   std::nullopt, 2.0);
  return TitlePin(clip, CodableCMTime(anchor), roi, fingerprint, path, needsReanalysis);
}

// The first beat is at zero, so 120 bpm puts beats at 0, 500, 1000 ms and so on.
inline BeatGrid grid(double bpm) { return BeatGrid(bpm, platform::kCMTimeZero, 4); }

// Starts come in stored order, not sorted, so a comparison also checks the order of the clips.
inline std::vector<platform::CMTime> starts(const VideoTrack& track) {
  std::vector<platform::CMTime> out;
  for (const auto& c : track.clips) out.push_back(c.timelineStart.cmTime());
  return out;
}

inline std::vector<platform::CMTime> times(std::initializer_list<std::int64_t> millis) {
  std::vector<platform::CMTime> out;
  for (const auto m : millis) out.push_back(ms(m));
  return out;
}

}  // namespace tamrin::test

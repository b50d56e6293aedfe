/*
 * Builds pins, clips, tracks and titles that agree with one another for the title pin tests. The
 * path and file identity are shared constants, so a clip and a pin made here refer to the same
 * source, while ids are random and must be passed from one to the other. Seconds given as doubles
 * are source time for pins and timeline time for titles.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "Engine/Document/TitlePin.h"
#include "Engine/Document/VideoClip.h"
#include "Engine/Document/VideoProject.h"
#include "Platform/CoreMedia/CMTime.h"

namespace tamrin::test {

// The cast cuts off toward zero, so values finer than 1/600 s are lost: 0.001 s becomes 0.
inline platform::CMTime sec(double s) { return platform::CMTimeMake(static_cast<std::int64_t>(s * 600), 600); }

inline TrackingSourceIdentity identityOfA() {
  return TrackingSourceIdentity{"/media/a.mov", 1000, 5'000'000'000, "dev-1/ino-2"};
}

struct PinSpec {
  platform::UUID clipID = platform::UUID::random();
  double anchor = 2;
  double analysedStart = 1;
  double analysedDuration = 8;
  NormalizedSourceRect roi{0.4, 0.4, 0.2, 0.2};
  std::int64_t rawWidth = 1920;
  std::int64_t rawHeight = 1080;
  // Keys after the zero seed at the anchor: (source seconds, dx, dy).
  std::vector<std::array<double, 3>> keys{{4, 0.1, 0}, {6, 0.1, 0.05}};
  std::optional<double> loss;
  std::optional<CodableCGAffineTransform> sourceTransform;
};

// Clip id, anchor, region and analysed range are taken from one spec for both the pin and its
// fingerprint or path, so the parts cannot disagree. The analyser version is not set here; the
// fresh case of the freshness tests needs its default to equal the current version.
inline TitlePin makePin(const PinSpec& pin) {
  const CodableCMTimeRange analysed(CodableCMTime(sec(pin.analysedStart)), CodableCMTime(sec(pin.analysedDuration)));
  TrackingFingerprint fingerprint;
  fingerprint.sourceIdentity = identityOfA();
  fingerprint.clipID = pin.clipID;
  fingerprint.analyzedSourceRange = analysed;
  fingerprint.rawWidth = pin.rawWidth;
  fingerprint.rawHeight = pin.rawHeight;
  fingerprint.sourceTransform = pin.sourceTransform;
  fingerprint.anchorSourcePTS = CodableCMTime(sec(pin.anchor));
  fingerprint.roi = pin.roi;
  std::vector<Keyframe<TrackedOffset>> keys{
      Keyframe<TrackedOffset>(sec(pin.anchor), TrackedOffset{0, 0}, KeyframeEasing::linear)};
  for (const auto& k : pin.keys)
    keys.emplace_back(sec(k[0]), TrackedOffset{k[1], k[2]}, KeyframeEasing::linear);
  std::optional<CodableCMTime> loss;
  // An empty loss stays empty and is not turned into time zero.
  if (pin.loss) loss = CodableCMTime(sec(*pin.loss));
  TrackedPath path(keys, analysed, loss, 0.1);
  return TitlePin(pin.clipID, CodableCMTime(sec(pin.anchor)), pin.roi, fingerprint, path, false);
}

// A clip showing source [sourceStart, sourceStart + duration) of a.mov from timeline `at`.
inline VideoClip clipShowing(const platform::UUID& id, double sourceStart, double duration, double at = 0) {
  VideoClip clip(id, MediaReference(std::nullopt, "/media/a.mov"), sec(sourceStart), sec(duration), sec(at));
  return clip;
}

}  // namespace tamrin::test

namespace tamrin::test {

inline VideoTrack videoTrack(std::vector<VideoClip> clips, bool overlay = false) {
  VideoTrack track;
  track.id = platform::UUID::random();
  track.kind = VideoTrack::Kind::video;
  track.clips = std::move(clips);
  track.isOverlay = overlay;
  return track;
}

inline Title titleAt(double start, double duration, std::optional<TitlePin> pin = std::nullopt) {
  Title title(platform::UUID::random(), "Pinned", sec(start), sec(duration));
  title.pin = std::move(pin);
  return title;
}

// Clip A at timeline [0, 4) showing source [1, 5) of a.mov, clip B at [4, 8); one title over A
// pinned to it, anchored at source 2 and analysed over [1, 9).
struct PinnedScene {
  platform::UUID a = platform::UUID::random();
  platform::UUID b = platform::UUID::random();
  VideoProject project;

  PinnedScene() {
    project.tracks.push_back(videoTrack({clipShowing(a, 1, 4, 0), clipShowing(b, 0, 4, 4)}));
    // The anchor at source 2 s falls on timeline 0 + (2 - 1) = 1 s, exactly where the title
    // starts.
    project.titles.push_back(titleAt(1, 2, makePin(PinSpec{.clipID = a})));
  }
  // The accessors return references into vectors, so adding tracks, clips or titles can invalidate
  // a reference taken earlier.
  VideoClip& clipA() { return project.tracks[0].clips[0]; }
  Title& title() { return project.titles[0]; }
};

}  // namespace tamrin::test

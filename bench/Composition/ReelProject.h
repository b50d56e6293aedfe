#pragma once

// The reel reference job as a project: two clips filling a 1080×1920 canvas with a 1 s
// cross-dissolve and a grade, for the benchmarks that run the product's own path; and the same
// reel fitted, or filled, ungraded.

#include <cstdlib>
#include <string>

#include "Engine/Document/VideoProject.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/AssetTrack.h"

namespace reel {

inline constexpr int kProjectWidth = 1080, kProjectHeight = 1920;

inline platform::CMTime clipDuration(const std::string& file) {
  return platform::Asset::make(file)->loadTracks(platform::kCMMediaType_Video).at(0)->timeRange().duration;
}

// The whole clip, scaled to fill the canvas and graded; with TAMRIN_BENCH_LOOK=<a .cube file or a
// built-in look's name>, that look too.
inline tamrin::VideoClip filledClip(const std::string& file, platform::CMTime timelineStart) {
  using namespace tamrin;
  VideoClip clip(platform::UUID::random(), MediaReference::make(file), platform::kCMTimeZero, clipDuration(file),
                 timelineStart);
  clip.transform().fitMode = ClipTransform::FitMode::fill;
  clip.color().grade.exposureEV = 0.1;
  clip.color().grade.saturation = 0.2;
  if (const char* look = std::getenv("TAMRIN_BENCH_LOOK"); look && *look) clip.color().look = LUTRef{look, 1.0};
  return clip;
}

inline tamrin::VideoProject project(const std::string& a, const std::string& b, tamrin::DeliveryTarget target) {
  using namespace tamrin;
  VideoTrack track;
  track.id = platform::UUID::random();
  track.kind = VideoTrack::Kind::video;
  track.clips.push_back(filledClip(a, platform::kCMTimeZero));
  track.clips.back().transitionToNext = CodableCMTime(platform::CMTimeMake(1, 1));
  track.clips.back().transitionKind = TransitionKind::dissolve;
  track.clips.push_back(filledClip(b, track.clips.back().duration.cmTime()));
  if (target != DeliveryTarget::sdrRec709) {
    for (auto& clip : track.clips) clip.color().inputSpace = InputColorSpace::hlg();
  }
  VideoProject result;
  result.name = "reel";
  result.setRenderWidth(kProjectWidth);
  result.setRenderHeight(kProjectHeight);
  result.fps = 30;
  result.deliveryTarget = target;
  result.tracks = {std::move(track)};
  return result;
}

// The same reel with each clip fitted into the canvas as it is, ungraded (its look kept): a
// landscape picture comes down to the reel's width, with nothing between it and a plain downscale.
inline tamrin::VideoProject fittedProject(const std::string& a, const std::string& b) {
  auto result = project(a, b, tamrin::DeliveryTarget::sdrRec709);
  for (auto& clip : result.tracks[0].clips) {
    clip.transform().fitMode = tamrin::ClipTransform::FitMode::fit;
    clip.color().grade = {};
  }
  return result;
}

// The same reel with each clip filled, ungraded: a landscape picture enlarged to the reel's
// height, with nothing between it and a plain enlargement.
inline tamrin::VideoProject filledProject(const std::string& a, const std::string& b) {
  auto result = fittedProject(a, b);
  for (auto& clip : result.tracks[0].clips) clip.transform().fitMode = tamrin::ClipTransform::FitMode::fill;
  return result;
}

// The fitted reel with each clip zooming out: its scale keyed from 1.5 at its start to 0.4 at its
// end, a picture that moves every frame.
inline tamrin::VideoProject zoomingProject(const std::string& a, const std::string& b) {
  using namespace tamrin;
  auto result = fittedProject(a, b);
  for (auto& clip : result.tracks[0].clips) {
    ClipTransform from = clip.transform(), to = clip.transform();
    from.scale = 1.5;
    to.scale = 0.4;
    clip.transformKeyframes() = KeyframeTrack<ClipTransform>(
        {{platform::kCMTimeZero, from, KeyframeEasing::linear}, {clip.duration.cmTime(), to, KeyframeEasing::linear}});
  }
  return result;
}

}  // namespace reel

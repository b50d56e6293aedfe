/*
 * Maps between project tracks and vertical positions, and between a block's width and what a press
 * on it does. The functions taking lane counts compute the layout directly, while Lanes::of
 * derives the same positions from a project for one laid-out overlay lane. laneTrackIndex and
 * bladeTarget invert those positions to find the track under a pointer. Nothing is cached, so each
 * lookup reflects the project passed in.
 */
#include "UI/Timeline/TimelineGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Platform/Json/SaturatingCast.h"

namespace tamrin {

namespace {

// The lane of a band `pitch` high starting at `top`; NaN and huge values saturate.
std::int64_t laneIndex(double y, double top, double pitch) { return platform::saturatingInt64((y - top) / pitch); }

// Lanes outside the list give none. This covers the placeholder lane of a kind without tracks, and
// the saturated values of laneIndex.
std::optional<int> entry(const std::vector<int>& indices, std::int64_t lane) {
  if (lane < 0 || lane >= static_cast<std::int64_t>(indices.size())) return std::nullopt;
  return indices[static_cast<std::size_t>(lane)];
}

}  // namespace

// One overlay lane gives 68 + 24 + 12 = 104, which must stay equal to firstVideoLaneTop because
// Lanes uses that constant instead.
double TimelineGeometry::videoTop(int overlayLanes) {
  if (overlayLanes < 1) return 24;
  return overlayLanes * overlayLanePitch + 24 + laneGap;
}

// Zero video lanes take the room of one: with one overlay lane the audio starts at 104 + 86 + 12 =
// 202.
double TimelineGeometry::audioTop(int videoLanes, int overlayLanes) {
  return videoTop(overlayLanes) + std::max(videoLanes, 1) * videoLanePitch + laneGap;
}

double TimelineGeometry::audioLaneTop(int lane, int videoLanes, int overlayLanes) {
  const double video = videoLanes <= 0 ? videoLanePitch : videoLanes * videoLanePitch;
  return videoTop(overlayLanes) + video + laneGap + std::max(lane, 0) * audioLanePitch;
}

// The last audio lane counts with its block height, not its pitch. One lane of each kind gives 202
// + 46 + 6 = 254, and preferredHeight then comes to 254 + 24 + 18 = 296.
double TimelineGeometry::musicTop(int videoLanes, int audioLanes, int overlayLanes) {
  return audioTop(videoLanes, overlayLanes) + (std::max(audioLanes, 1) - 1) * audioLanePitch + audioBlockHeight + 6;
}

double TimelineGeometry::preferredHeight(int videoLanes, int audioLanes, int overlayLanes) {
  return musicTop(videoLanes, audioLanes, overlayLanes) + 16 + 8 + rulerHeight;
}

// For tracks 0 video, 1 audio and 2 overlay video, the video order is 2, 0, the base is 0 and the
// only audio entry is 1. The audio top is then 172 + 104 + 12 = 288 and the music top 340.
TimelineGeometry::Lanes TimelineGeometry::Lanes::of(const VideoProject& project) {
  Lanes lanes;
  for (std::size_t i = 0; i < project.tracks.size(); ++i) {
    const auto& track = project.tracks[i];
    const int index = static_cast<int>(i);
    if (track.kind == VideoTrack::Kind::video) {
      lanes.videoTrackIndices.push_back(index);
      if (!lanes.baseTrackIndex && !track.isOverlay) lanes.baseTrackIndex = index;
    } else {
      lanes.audioTrackIndices.push_back(index);
    }
  }
  lanes.videoLaneOrder.assign(lanes.videoTrackIndices.rbegin(), lanes.videoTrackIndices.rend());
  lanes.videoLaneCount = std::max(static_cast<int>(lanes.videoTrackIndices.size()), 1);
  lanes.audioLaneCount = std::max(static_cast<int>(lanes.audioTrackIndices.size()), 1);
  // Repeats the sums of audioTop and musicTop for one overlay lane; a change to either must be
  // made in both places.
  lanes.audioTop = lanes.videoLaneCount * videoLanePitch + firstVideoLaneTop + laneGap;
  lanes.musicTop = lanes.audioTop + (lanes.audioLaneCount - 1) * audioLanePitch + audioBlockHeight + 6;
  return lanes;
}

double TimelineGeometry::Lanes::baseLaneTop() const {
  if (!baseTrackIndex) return firstVideoLaneTop;
  // Always found after Lanes::of, which takes the base from the same tracks. In an order of 2, 0
  // the base 0 is in lane 1, with its top at 190.
  const auto at = std::find(videoLaneOrder.begin(), videoLaneOrder.end(), *baseTrackIndex);
  return videoLaneTop(static_cast<int>(at - videoLaneOrder.begin()));
}

std::optional<int> TimelineGeometry::Lanes::videoTrack(int lane) const { return entry(videoLaneOrder, lane); }
std::optional<int> TimelineGeometry::Lanes::audioTrack(int lane) const { return entry(audioTrackIndices, lane); }

std::optional<double> TimelineGeometry::laneTopY(const VideoProject& project, int trackIndex) {
  if (trackIndex < 0 || trackIndex >= static_cast<int>(project.tracks.size())) return std::nullopt;
  const Lanes lanes = Lanes::of(project);
  // The search cannot miss, because the index was checked above and Lanes::of puts each track in
  // one of the two lists.
  const auto position = [trackIndex](const std::vector<int>& order) {
    return static_cast<int>(std::find(order.begin(), order.end(), trackIndex) - order.begin());
  };
  if (project.tracks[static_cast<std::size_t>(trackIndex)].kind == VideoTrack::Kind::video) {
    return lanes.videoLaneTop(position(lanes.videoLaneOrder));
  }
  return lanes.audioLaneTop(position(lanes.audioTrackIndices));
}

std::optional<int> TimelineGeometry::laneTrackIndex(const VideoProject& project, double y, VideoTrack::Kind kind) {
  if (!std::isfinite(y)) return std::nullopt;
  const Lanes lanes = Lanes::of(project);
  if (kind == VideoTrack::Kind::audio) {
    if (y < lanes.audioTop) return std::nullopt;
    return entry(lanes.audioTrackIndices, laneIndex(y, lanes.audioTop, audioLanePitch));
  }
  // The gap needs no test of its own. With two video lanes, y 280 gives lane 2, which entry turns
  // into none, while y 195 gives lane 1.
  if (y < firstVideoLaneTop || y >= lanes.audioTop) return std::nullopt;
  return entry(lanes.videoLaneOrder, laneIndex(y, firstVideoLaneTop, videoLanePitch));
}

TimelineGeometry::BladeTarget TimelineGeometry::bladeTarget(const VideoProject& project, double y) {
  if (!std::isfinite(y) || y < firstVideoLaneTop) return {};
  const Lanes lanes = Lanes::of(project);
  if (y >= lanes.audioTop) {
    const auto track = entry(lanes.audioTrackIndices, laneIndex(y, lanes.audioTop, audioLanePitch));
    if (!track) return {};
    return {BladeTarget::Kind::audio, track};
  }
  // Differs from laneTrackIndex in the gap under the last video lane, where the kind stays video
  // and only the track is none.
  return {BladeTarget::Kind::video, entry(lanes.videoLaneOrder, laneIndex(y, firstVideoLaneTop, videoLanePitch))};
}

double TimelineGeometry::blockWidth(double pps, double durationSeconds) {
  const double width = pps * durationSeconds;
  // NaN fails every comparison; keep the floor then too.
  return width > minimumBlockWidth ? width : minimumBlockWidth;
}

double TimelineGeometry::trimEdgeZoneWidth(double blockWidth) {
  // Widths of 90, 30 and 12 give zones of 16, 10 and 6; the floor takes effect below 18.
  return std::max(std::min(blockWidth / 3, 16.0), 6.0);
}

TimelineGeometry::DragMode TimelineGeometry::dragModeAt(double x, double blockWidth) {
  // Has no 6 pt floor, so a narrow block keeps its middle third for moving: at width 12, up to 4
  // trims the start, from 8 trims the end. A press left of the block also trims the start.
  const double edge = std::min(blockWidth / 3, 16.0);
  if (x <= edge) return DragMode::trimStart;
  if (x >= blockWidth - edge) return DragMode::trimEnd;
  return DragMode::move;
}

}  // namespace tamrin

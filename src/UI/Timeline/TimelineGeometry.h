#pragma once

#include <optional>
#include <vector>

#include "Engine/Document/VideoProject.h"

namespace tamrin {

// The timeline's lane geometry in points, Qt-free. y counts from the top of the lane area (under
// the ruler row); the view always lays out one titles-and-stickers lane, so the first video lane
// is at y 104. Video lanes show the video tracks in reverse project order (the last one on top),
// audio lanes the audio tracks in project order; a kind without tracks still shows one lane.
struct TimelineGeometry {
  enum class DragMode { move, trimStart, trimEnd };

  // A title's or sticker's span while it is dragged, in seconds.
  struct OverlaySpan {
    double start = 0;
    double duration = 0;
    bool operator==(const OverlaySpan&) const = default;
  };

  static constexpr double rulerHeight = 18;
  static constexpr double firstVideoLaneTop = 104;
  static constexpr double videoLanePitch = 86;
  static constexpr double videoBlockHeight = 64;
  static constexpr double audioLanePitch = 68;
  static constexpr double audioBlockHeight = 46;
  // The titles-and-stickers lane's pitch, which happens to equal an audio lane's.
  static constexpr double overlayLanePitch = 68;
  static constexpr double laneGap = 12;
  static constexpr double minimumBlockWidth = 2;
  static constexpr int laidOutOverlayLanes = 1;

  static double videoTop(int overlayLanes);
  static double audioTop(int videoLanes, int overlayLanes);
  static double audioLaneTop(int lane, int videoLanes, int overlayLanes);
  static double musicTop(int videoLanes, int audioLanes, int overlayLanes);
  // The whole height the timeline needs, ruler row included.
  static double preferredHeight(int videoLanes, int audioLanes, int overlayLanes);

  // Which track each lane shows, from one project.
  struct Lanes {
    std::vector<int> videoTrackIndices;  // project order
    std::vector<int> videoLaneOrder;     // reversed: lane 0 shows the last video track
    std::optional<int> baseTrackIndex;   // the first video track that is not an overlay
    std::vector<int> audioTrackIndices;  // project order, lane i shows entry i
    int videoLaneCount = 1;
    int audioLaneCount = 1;
    double audioTop = 0;
    double musicTop = 0;

    static Lanes of(const VideoProject& project);
    double videoLaneTop(int lane) const { return firstVideoLaneTop + videoLanePitch * lane; }
    double audioLaneTop(int lane) const { return audioTop + audioLanePitch * lane; }
    // The lane's position of the base track in the reversed order; top 104 without one.
    double baseLaneTop() const;
    std::optional<int> videoTrack(int lane) const;
    std::optional<int> audioTrack(int lane) const;
  };

  // The top of the lane that shows a track; none for an index it cannot place.
  static std::optional<double> laneTopY(const VideoProject& project, int trackIndex);
  // The track of that kind whose lane pitch holds y; none over the gap, the ruler or the other kind.
  static std::optional<int> laneTrackIndex(const VideoProject& project, double y, VideoTrack::Kind kind);

  // Where a blade click cuts: nothing above the video lanes or below the audio lanes, the audio
  // track under y, or the video band (a video track, or none: the base lane).
  struct BladeTarget {
    enum class Kind { none, video, audio };
    Kind kind = Kind::none;
    std::optional<int> trackIndex;
    bool operator==(const BladeTarget&) const = default;
  };
  static BladeTarget bladeTarget(const VideoProject& project, double y);

  // A clip block's drawn width: never under 2 pt.
  static double blockWidth(double pps, double durationSeconds);
  // The hit-testable trim zone at each end of a block w wide.
  static double trimEdgeZoneWidth(double blockWidth);
  // What a drag does that starts `x` points from the block's leading edge.
  static DragMode dragModeAt(double x, double blockWidth);
};

}  // namespace tamrin

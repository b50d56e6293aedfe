#pragma once

#include <optional>

#include "Playback/PlaybackController.h"
#include "Engine/Document/VideoProject.h"
#include "Platform/CoreMedia/CMTime.h"

namespace tamrin {

// What the drag controller needs of the editor state.
class TimelineDragHost {
 public:
  virtual const VideoProject& project() const = 0;
  virtual void setProject(VideoProject project) = 0;
  virtual PlaybackController& playback() = 0;
  virtual std::optional<platform::UUID> selectedClipID() const = 0;
  virtual void setSelectedClipID(std::optional<platform::UUID> id) = 0;
  virtual bool rippleEnabled() const = 0;
  virtual bool snapEnabled() const = 0;
  virtual std::optional<double> activeSnapLineSeconds() const = 0;
  virtual void setActiveSnapLineSeconds(std::optional<double> seconds) = 0;

 protected:
  ~TimelineDragHost() = default;
};

// Turns the timeline's drags on a clip (move, move to another lane, trim either edge) into
// preview projects while the pointer moves and into one project write on release. All snapping
// of a drag happens here: 8 points on screen at the current zoom, to clip edges, the playhead,
// beats and markers. Keeps no state between calls. Main actor only.
class TimelineDragController {
 public:
  TimelineDragHost* host = nullptr;

  VideoProject previewMove(const platform::UUID& clipID, const platform::CMTime& toTimelineStart) const;
  VideoProject previewTrimStart(const platform::UUID& clipID, const platform::CMTime& toTimelineStart) const;
  VideoProject previewTrimEnd(const platform::UUID& clipID, const platform::CMTime& toTimelineEnd) const;
  void commitDrag(VideoProject project);
  platform::CMTime snapTolerance(double pixelsPerSecond, double pixels) const;
  VideoProject snappedMove(const platform::UUID& clipID, const platform::CMTime& toTimelineStart, double pps,
                           bool bypass, std::optional<int> targetTrack);
  void commitMoveToTrack(const platform::UUID& clipID, int destTrackIndex, const platform::CMTime& toTimelineStart);
  platform::CMTime snappedCrossLaneStart(const platform::UUID& clipID, const platform::CMTime& toTimelineStart,
                                         int targetTrack, double pps, bool bypass);
  VideoProject snappedTrimStart(const platform::UUID& clipID, const platform::CMTime& toTimelineStart, double pps,
                                bool bypass);
  VideoProject snappedTrimEnd(const platform::UUID& clipID, const platform::CMTime& toTimelineEnd, double pps,
                              bool bypass);

 private:
  static constexpr double snapPoints = 8;
  platform::CMTime resolveSnap(const platform::CMTime& time, const std::optional<platform::UUID>& excluding,
                               double pps, bool bypass, std::optional<int> crossLaneTarget);
};

}  // namespace tamrin

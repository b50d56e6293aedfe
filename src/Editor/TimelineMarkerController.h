#pragma once

#include <optional>
#include <string>

#include "Playback/PlaybackController.h"
#include "Engine/Document/Marker.h"
#include "Engine/Document/VideoProject.h"
#include "Platform/CoreMedia/CMTime.h"

namespace tamrin {

// What the marker controller needs of the editor state.
class TimelineMarkerHost {
 public:
  virtual const VideoProject& project() const = 0;
  virtual void setProject(VideoProject project) = 0;
  virtual PlaybackController& playback() = 0;
  virtual const std::optional<std::string>& statusMessage() const = 0;
  virtual void setStatusMessage(std::optional<std::string> message) = 0;

 protected:
  ~TimelineMarkerHost() = default;
};

// The timeline's markers: adding at the playhead, removing, clearing, laying beat markers,
// cutting the video lanes at every marker and jumping between them. Each change is one project
// write. Main actor only.
class TimelineMarkerController {
 public:
  TimelineMarkerHost* host = nullptr;

  void addMarkerAtPlayhead(MarkerKind kind, const std::string& label);
  void removeMarker(const platform::UUID& id);
  void removeMarkerAtPlayhead();
  bool removeMarkerReportingEffect(const platform::CMTime& time, bool movePlayheadOnSuccess);
  void clearMarkers();
  void addMarkersFromBeats();
  void cutClipsAtMarkers();
  void jumpToNextMarker();
  void jumpToPreviousMarker();

 private:
  void writeMarkers(std::vector<Marker> markers);
};

}  // namespace tamrin

#pragma once

#include <optional>
#include <string>

#include "Editor/EditorTypes.h"
#include "Playback/PlaybackController.h"
#include "Engine/Document/VideoProject.h"
#include "Platform/CoreMedia/CMTime.h"

namespace tamrin {

// What the clipboard controller needs of the editor state.
class TimelineClipboardHost {
 public:
  virtual const VideoProject& project() const = 0;
  virtual void setProject(VideoProject project) = 0;
  virtual PlaybackController& playback() = 0;
  virtual std::optional<platform::UUID> selectedClipID() const = 0;
  virtual void setSelectedClipID(std::optional<platform::UUID> id) = 0;
  virtual ClipTab clipTab() const = 0;
  virtual void setClipTab(ClipTab tab) = 0;
  virtual const std::optional<std::string>& statusMessage() const = 0;
  virtual void setStatusMessage(std::optional<std::string> message) = 0;

 protected:
  ~TimelineClipboardHost() = default;
};

// The timeline's own clip clipboard: one clip with the sort of track it came from, so that a
// paste lands on a track of the same sort. Pasted and duplicated clips get a new identity.
// Main actor only.
class TimelineClipboardController {
 public:
  TimelineClipboardHost* host = nullptr;

  const std::optional<VideoClip>& copiedClip() const { return copiedClip_; }
  bool canPaste() const { return copiedClip_.has_value(); }
  void copySelected();
  void paste();
  void duplicateSelected();

 private:
  struct SelectedContext {
    VideoClip clip;
    VideoTrack::Kind kind;
    bool isOverlay;
  };
  static std::optional<SelectedContext> selectedContext(const TimelineClipboardHost& host);
  static void insertClone(const VideoClip& clip, VideoTrack::Kind kind, bool isOverlay, const platform::CMTime& at,
                          const std::string& status, TimelineClipboardHost& host);

  std::optional<VideoClip> copiedClip_;
  std::optional<VideoTrack::Kind> copiedKind_;
  bool copiedFromOverlay_ = false;
};

}  // namespace tamrin

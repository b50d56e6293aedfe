#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Engine/CompositionPlan/CompositionPlan.h"
#include "Playback/ObservableObject.h"
#include "Engine/Document/Title.h"
#include "Engine/Document/TrackingFingerprint.h"
#include "Engine/Document/VideoClip.h"
#include "Engine/Document/VideoProject.h"
#include "Platform/CoreMedia/CMTime.h"

namespace tamrin {

// What the object-tracking controller needs of the editor state.
class TrackingHost {
 public:
  virtual std::optional<Title> title(const platform::UUID& id) const = 0;
  virtual std::optional<VideoClip> videoTrackClip(const platform::UUID& id) const = 0;
  virtual void mutateTitle(const platform::UUID& id, const std::function<void(Title&)>& edit) = 0;
  virtual void presentError(const std::string& title, const std::string& message) = 0;

 protected:
  ~TrackingHost() = default;
};

// Tracks the object a title is pinned to through its clip. The tracker is not built yet: a run
// is recorded as asked for and never starts.
class TrackingController : public ObservableObject {
 public:
  struct Request {
    platform::UUID titleID;
    platform::UUID clipID;
    NormalizedSourceRect roi;
    platform::CMTime anchorSourcePTS;
    bool operator==(const Request&) const = default;
  };

  TrackingHost* host = nullptr;
  platform::Published<bool> isTracking{false};
  platform::Published<bool> isWaitingForMedia{false};
  platform::Published<std::optional<platform::UUID>> activeRunTitleID;
  std::uint64_t generation = 0;

  void analyze(const platform::UUID& titleID, const platform::UUID& clipID, const NormalizedSourceRect& roi,
               const platform::CMTime& anchorSourcePTS);
  void cancel();
  const std::optional<Request>& lastRequest() const { return lastRequest_; }

 private:
  std::optional<Request> lastRequest_;
};

// What the title-pin target controller needs of the editor state.
class TitlePinTargetHost {
 public:
  virtual const VideoProject& currentProject() const = 0;
  virtual std::uint64_t currentProjectRevision() const = 0;
  virtual platform::CMTime currentPlayheadTime() const = 0;
  virtual const CompositionPlan& currentCompositionPlan() = 0;
  virtual std::optional<Title> title(const platform::UUID& id) const = 0;
  virtual std::optional<VideoClip> videoTrackClip(const platform::UUID& id) const = 0;
  virtual void pausePreview() = 0;
  virtual void seekPreviewPaused(const platform::CMTime& time) = 0;
  virtual void startTrackingAnalysis(const platform::UUID& titleID, const platform::UUID& clipID,
                                     const NormalizedSourceRect& roi, const platform::CMTime& anchorSourcePTS) = 0;
  virtual void presentError(const std::string& title, const std::string& message) = 0;
  virtual void showStatus(const std::string& text) = 0;

 protected:
  ~TitlePinTargetHost() = default;
};

// Choosing the object a title is pinned to, on a paused frame of the preview. A session stays
// open only while the picture it was opened on is still shown.
class TitlePinTargetController : public ObservableObject {
 public:
  struct Session {
    platform::UUID titleID;
    platform::CMTime expectedPausedTime;
    bool operator==(const Session&) const = default;
  };

  TitlePinTargetHost* host = nullptr;
  platform::Published<std::optional<Session>> session;
  std::uint64_t generation = 0;

  // Pauses the preview on `time` and opens a session there.
  void begin(const platform::UUID& titleID, const platform::CMTime& time);
  void notePlayhead(const platform::CMTime& time, const platform::CMTime& tolerance);
  void notePlaybackStateChange(bool isPlaying);
  void cancel();
};

}  // namespace tamrin

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Playback/ObservableObject.h"
#include "Engine/CompositionPlan/CompositionPlan.h"
#include "Engine/Compositor/PinnedBaseLayerRef.h"
#include "Engine/Document/Title.h"
#include "Engine/Document/TrackingFingerprint.h"
#include "Engine/Document/VideoClip.h"
#include "Engine/Document/VideoProject.h"
#include "Engine/TitlePins/TitlePinROIMapping.h"
#include "Engine/Tracking/TitlePinAnchorProviding.h"
#include "Platform/Concurrency/CancellationToken.h"
#include "Platform/Concurrency/LatestRun.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/Geometry/CGRect.h"
#include "Platform/Geometry/CGSize.h"
#include "Platform/Media/PixelBuffer.h"

namespace tamrin {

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

// Choosing the object a title is pinned to: the preview is paused, the exact frame of the base
// clip under the title's start is decoded and shown as the picture shows it, and each finished
// drag over it becomes a region of the raw source frame or a reasoned refusal. The session
// stays open only while the preview stays on that frame and the project does not change; an
// accepted analysis hands the region to tracking. Main actor only.
class TitlePinTargetController : public ObservableObject {
 public:
  enum class Phase { loadingAnchor, roiSelection };

  struct Session {
    platform::UUID titleID;
    PinnedBaseLayerRef base;
    std::uint64_t projectRevision = 0;
    Phase phase = Phase::loadingAnchor;
    std::optional<AnchorSample> anchor;
    std::shared_ptr<const platform::PixelBuffer> displayImage;  // BGRA at render size
    platform::CMTime expectedPausedTime;
  };

  TitlePinTargetController();
  ~TitlePinTargetController() override;

  TitlePinTargetHost* host = nullptr;
  platform::Published<std::optional<Session>> session;
  platform::Published<std::optional<TitlePinROIMapping::EffectiveROI>> effectiveROI;
  platform::Published<std::optional<TitlePinROIMapping::Rejection>> roiRejection;

  void chooseTarget(const platform::UUID& titleID, std::shared_ptr<TitlePinAnchorProviding> provider =
                                                       std::make_shared<DefaultTitlePinAnchorProvider>());
  bool isChoosing(const platform::UUID& titleID) const;
  // A finished drag, in render pixels.
  void commitDrag(const platform::CGRect& renderRect);
  bool canAnalyze() const;
  void analyze();
  void cancel();
  void notePlayhead(const platform::CMTime& time, const platform::CMTime& tolerance);
  void notePlaybackStateChange(bool isPlaying);

  bool hasAnchorTask() const { return anchorRuns_.hasTask(); }
  std::int64_t generation() const { return static_cast<std::int64_t>(anchorRuns_.generation()); }

  // The anchor frame as the base clip shows it in the output picture (its stabilization,
  // orientation, crop and placement; no grade, effects or other layers), at render size over
  // black. None for a render size under one pixel or a render that fails.
  static std::shared_ptr<const platform::PixelBuffer> renderDisplayImage(const AnchorSample& sample,
                                                                         const PinnedBaseLayerRef& base,
                                                                         const platform::CGSize& renderSize);

 private:
  struct Alive {
    TitlePinTargetController* controller;
  };
  struct Request;

  static platform::Task<void> anchorTask(std::weak_ptr<Alive> self, std::shared_ptr<TitlePinAnchorProviding> provider,
                                         std::shared_ptr<const Request> request);
  void anchorDecoded(const Request& request, const AnchorSample& sample);
  void anchorFailed(const Request& request, std::exception_ptr error);
  void cancelForExternalTransport();
  void clearSession();
  void presentError(const std::string& message);

  platform::LatestRun anchorRuns_;
  std::shared_ptr<Alive> alive_;
};

}  // namespace tamrin

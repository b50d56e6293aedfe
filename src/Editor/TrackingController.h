#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Playback/ObservableObject.h"
#include "Engine/Document/CodableCMTime.h"
#include "Engine/Document/CodableGeometry.h"
#include "Engine/Document/MediaReference.h"
#include "Engine/Document/Title.h"
#include "Engine/Document/TrackingFingerprint.h"
#include "Engine/Document/VideoClip.h"
#include "Engine/SourceAccess/TrackingSourceIdentityProviding.h"
#include "Engine/Tracking/TrackingAnalyzing.h"
#include "Platform/Concurrency/LatestRun.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/CoreMedia/CMTimeRange.h"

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

// Tracks the object a title is pinned to through its clip's source and stores the result as the
// title's pin, but only when the title, its pin, the clip and the file are still what the run
// was started from. At most one run is current; a newer run, `cancel` or a `clear` of its title
// makes whatever an older run still delivers harmless. Main actor only.
class TrackingController : public ObservableObject {
 public:
  // What a run was started from, as the project describes it.
  struct ModelFingerprint {
    platform::UUID titleID;
    platform::UUID clipID;
    MediaReference source;
    CodableCMTime sourceStart;
    CodableCMTime sourceDuration;
    std::optional<CodableCGAffineTransform> sourceTransform;
    CodableCMTime anchorSourcePTS;
    NormalizedSourceRect roi;

    // None when the clip's source range has no finite positive duration.
    static std::optional<ModelFingerprint> make(const platform::UUID& titleID, const VideoClip& clip,
                                                const platform::CMTime& anchorSourcePTS,
                                                const NormalizedSourceRect& roi);
    bool operator==(const ModelFingerprint&) const = default;
  };

  TrackingController();
  ~TrackingController() override;

  TrackingHost* host = nullptr;
  platform::Published<bool> isTracking{false};
  platform::Published<double> trackingProgress{0.0};
  platform::Published<bool> isWaitingForMedia{false};
  platform::Published<std::optional<platform::UUID>> activeRunTitleID;

  static const std::string& failureAlertTitle();

  // A new pin from a target just chosen on the clip's frame at `anchorSourcePTS`.
  void analyze(const platform::UUID& titleID, const platform::UUID& clipID, const NormalizedSourceRect& roi,
               const platform::CMTime& anchorSourcePTS,
               std::shared_ptr<TrackingAnalyzing> analyzer = std::make_shared<DefaultTrackingAnalyzer>(),
               std::shared_ptr<const TrackingSourceIdentityProviding> identityProvider =
                   std::make_shared<DefaultTrackingSourceIdentityProvider>());
  // A new run with the title's stored anchor and region, once they are known to still fit.
  void reanalyze(const platform::UUID& titleID,
                 std::shared_ptr<TrackingAnalyzing> analyzer = std::make_shared<DefaultTrackingAnalyzer>(),
                 std::shared_ptr<const TrackingSourceIdentityProviding> identityProvider =
                     std::make_shared<DefaultTrackingSourceIdentityProvider>());
  // Stops the run when it belongs to this title, then removes the title's pin.
  void clear(const platform::UUID& titleID);
  void cancel();

  std::int64_t generation() const { return static_cast<std::int64_t>(runs_.generation()); }
  bool hasTrackingTask() const { return runs_.hasTask(); }

 private:
  struct Run;
  struct Located {
    VideoClip clip;
    std::filesystem::path url;
    TrackingSourceIdentity identity;
  };
  struct Alive {
    TrackingController* controller;
  };

  // The clip on a video track, its file and the file's identity; an alert when any is missing.
  std::optional<Located> locate(const std::optional<platform::UUID>& clipID,
                                const TrackingSourceIdentityProviding& identityProvider);
  void start(ModelFingerprint fingerprint, TrackingSourceIdentity snapshotIdentity,
             std::optional<TitlePin> expectedPin, std::filesystem::path url, platform::CMTimeRange sourceRange,
             platform::CMTime anchorSourcePTS, NormalizedSourceRect roi, std::shared_ptr<TrackingAnalyzing> analyzer,
             std::shared_ptr<const TrackingSourceIdentityProviding> identityProvider);
  static platform::Task<void> runTask(std::weak_ptr<Alive> self, std::shared_ptr<const Run> run);
  void finish(const Run& run, const TrackedAnalysis& analysis);
  void fail(const Run& run, std::exception_ptr error);
  void noteProgress(const Run& run, double fraction);
  void endRun(std::uint64_t g);
  void stopActiveRun();
  void resetFlags();

  platform::LatestRun runs_;
  std::shared_ptr<Alive> alive_;
};

// The text shown for a failure: a typed error's own description, else what it says.
std::string trackingErrorDescription(const std::exception_ptr& error);

}  // namespace tamrin

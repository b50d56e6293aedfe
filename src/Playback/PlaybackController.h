#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Engine/Composition/BuiltComposition.h"
#include "Engine/CompositionPlan/RebuildPolicy.h"
#include "Engine/Compositor/CropSuspension.h"
#include "Engine/Document/VideoProject.h"
#include "Platform/Concurrency/CancellationToken.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/CoreMedia/CMTimeRange.h"
#include "Platform/Media/Player.h"
#include "Platform/Observation/Published.h"
#include "Platform/Observation/Subscription.h"
#include "Platform/System/UUID.h"
#include "Playback/ObservableObject.h"
#include "Playback/PlaybackShuttle.h"

namespace tamrin {

// The editor's one preview player, kept in step with the project: each new project is patched
// into the installed item or rebuilt (debounced, numbered by generation so stale work is
// dropped), installed while keeping the playhead, and driven by the transport (seeks, play and
// pause, J/K/L, frame steps). Main actor only; make it with std::make_shared (its tasks hold it
// weakly).
class PlaybackController final : public ObservableObject,
                                 public std::enable_shared_from_this<PlaybackController> {
 public:
  // Everything the controller reaches outside itself. An empty member takes the binding of the
  // default: the composition builder, the player's own seek and rate, and no proxies.
  struct Collaborators {
    // (project to build, validation project) to a built composition.
    std::function<platform::Task<BuiltComposition>(VideoProject, VideoProject)> buildComposition;
    std::function<void(const platform::CMTime&)> didSeekInstalledItem;  // stays empty by default
    std::function<platform::Task<bool>(platform::Player&, platform::CMTime)> transportSeek;
    // The preview copy of a project, with ready proxies in place of heavy sources.
    std::function<platform::Task<VideoProject>(VideoProject)> previewProvider;
    std::function<void(platform::Player&, float)> setPreviewRate;
    std::function<bool(platform::Player&)> reversePlaybackAllowed;
    std::function<bool(platform::Player&)> hasPlayableItem;
    std::function<platform::Task<std::shared_ptr<const platform::VideoComposition>>(
        VideoProject, std::shared_ptr<const platform::VideoComposition>)>
        rebuildVideoComposition;
    // (project, installed mix, the item's composition, the audio roles of its build).
    std::function<platform::Task<std::shared_ptr<const platform::AudioMix>>(
        VideoProject, std::shared_ptr<const platform::AudioMix>, std::shared_ptr<const platform::MutableComposition>,
        AudioTrackRoles)>
        rebuildAudioMix;
    // Forgets the proxy made for a clip (as the user's project has it) once it proved stale.
    std::function<void(const VideoClip&)> invalidateProxy;
    // How the player is made: its audio output, clock and main actor.
    platform::Player::Configuration player;
  };

  PlaybackController();
  explicit PlaybackController(Collaborators collaborators);
  ~PlaybackController() override;

  platform::Player& player() { return *player_; }
  const platform::Player& player() const { return *player_; }

  platform::Published<platform::CMTime> currentTime{platform::kCMTimeZero};
  platform::Published<platform::CMTime> duration{platform::kCMTimeZero};
  platform::Published<bool> isPlaying{false};
  platform::Published<std::optional<std::string>> lastError;
  platform::Published<std::optional<platform::UUID>> cropSuspendedClipID;
  const std::shared_ptr<CropSuspension>& cropSuspension() const { return cropSuspension_; }

  // Supplies the range the progress-bar overlay fills; its owner replaces it.
  std::function<std::optional<platform::CMTimeRange>()> progressFillRangeProvider = [] {
    return std::optional<platform::CMTimeRange>();
  };

  // Hands over a new project; `debounce` lets a full rebuild wait for a quiet 0.3 s.
  void apply(const VideoProject& project, bool debounce);
  // Rebuilds the last applied project at once.
  void flush();
  // The project the picture on screen shows: none while the player's item is not ours.
  std::optional<VideoProject> installedSnapshot() const;
  const std::optional<VideoProject>& lastProject() const { return lastProject_; }
  // A full rebuild waits for its debounce.
  bool isRebuildDebouncing() const { return rebuildWork_.has_value(); }

  // The transport.
  void seek(const platform::CMTime& time);
  void play();
  void togglePlay();
  void pause();
  void shuttle(PlaybackShuttle::Command command);
  void stepFrame(int direction, const platform::CMTime& frameDuration);
  void setCropSuspension(const std::optional<platform::UUID>& clipID);
  const PlaybackShuttle& previewShuttle() const { return shuttle_; }

  // The one-line text of a preview failure; "unknown" for none.
  static std::string describe(const std::exception_ptr& error);
  static bool isAtPlaybackEnd(const platform::CMTime& time, const platform::CMTime& duration);
  // The payload a patch is built from: the user's project with the sources (and their input
  // space) that the installed interpretation substituted.
  static VideoProject patchPayload(const VideoProject& userModel, const VideoProject& interpretation);

 private:
  using Weak = std::weak_ptr<PlaybackController>;

  // Scheduling.
  platform::CMTime visibleDuration() const;
  std::int64_t beginScheduledGeneration();
  void schedule(const VideoProject& project, bool debounce, RebuildAction action);
  void beginPendingRebuild();
  void startRebuild(const VideoProject& project, std::int64_t generation, RebuildAction action);
  void convergeCurrentTimeToVisibleRange();
  bool isCurrent(std::int64_t generation) const { return generation == scheduleGeneration_; }
  std::shared_ptr<platform::PlayerItem> installedCurrentItem() const;

  // Rebuilding and installing.
  static platform::Task<void> rebuild(Weak weak, VideoProject project, std::int64_t generation, RebuildAction action);
  static platform::Task<void> installPatch(Weak weak, VideoProject payload, VideoProject snapshot,
                                           std::int64_t generation, bool video, bool audio);
  static platform::Task<void> rebuildAndReplace(Weak weak, VideoProject project, VideoProject validation,
                                                VideoProject previewProject,
                                                std::optional<platform::CMTimeRange> fill, std::int64_t generation);
  static platform::Task<void> install(Weak weak, BuiltComposition built, VideoProject snapshot,
                                      VideoProject interpretation);
  void clearInstalledItem();
  // Stops playback: shuttle paused, no pending rate, the player paused, not playing.
  void stopPlayback();
  // Cancels a rewind-then-play restart (and stops when there was one).
  void cancelPendingRestart();
  void publishError(std::optional<std::string> text) { publish(lastError, std::move(text)); }

  // The transport.
  void beginPlayback(float rate);
  void reconcileFailedSeek();
  void refreshComposedFrame();
  void observePlayer();
  void publishPlayerTime(const platform::CMTime& time);
  void handleCurrentItemDidPlayToEnd(const std::shared_ptr<platform::PlayerItem>& item);
  void finishTransportSeek();
  // The transport work of `generation` on `item` may still act.
  bool isCurrentTransport(const std::weak_ptr<platform::PlayerItem>& item, std::uint64_t generation) const;
  static platform::Task<void> restart(Weak weak, std::weak_ptr<platform::PlayerItem> item, std::uint64_t generation);
  static platform::Task<void> transportSeekTask(Weak weak, std::weak_ptr<platform::PlayerItem> item,
                                                platform::CMTime target, std::uint64_t generation, bool wasPlaying);
  // The player's own exact seek for a clamped playhead; not a transport seek.
  static platform::Task<void> convergeSeek(Weak weak, std::weak_ptr<platform::PlayerItem> item, platform::CMTime time);
  static platform::Task<void> refreshTask(Weak weak, std::weak_ptr<platform::PlayerItem> item, platform::CMTime time,
                                          std::uint64_t generation);

  Collaborators collaborators_;
  std::shared_ptr<CropSuspension> cropSuspension_ = std::make_shared<CropSuspension>();
  std::unique_ptr<platform::Player> player_;

  std::optional<platform::Player::ObserverToken> timeObserver_;
  platform::Subscription endTimeObserver_;
  platform::Subscription itemObservation_;
  std::optional<platform::CancellationToken> rebuildWork_;
  std::optional<platform::CancellationToken> rebuildTask_;
  std::optional<VideoProject> lastProject_;
  std::optional<VideoProject> installedProject_;
  std::optional<VideoProject> installedInterpretation_;
  std::weak_ptr<platform::PlayerItem> installedItem_;
  AudioTrackRoles installedAudioRoles_;
  std::optional<platform::CMTime> installedPlayableDuration_;
  bool isRebuildPending_ = false;

  PlaybackShuttle shuttle_;
  float pendingPreviewRate_ = 1.0f;
  std::int64_t seeksInFlight_ = 0;
  bool refreshIsPending_ = false;
  std::int64_t scheduleGeneration_ = 0;
  std::uint64_t transportGeneration_ = 0;
  std::optional<std::uint64_t> naturalEndGeneration_;
  std::optional<platform::CancellationToken> restartTask_;
};

}  // namespace tamrin

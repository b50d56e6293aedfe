#pragma once

// The editor's export state and jobs: the choices that shape a movie export, the export marks,
// the music-bed preflight a user export relies on, and one movie or frame job at a time, whose
// phase, progress and remaining time are published for the views and the agents. Main actor
// only; the one entry from other threads is a movie job's progress callback, which becomes a
// main-actor task. Everything that reaches the outside world goes through the stored runners.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "Engine/CompositionPlan/CompositionPlan.h"
#include "Engine/Document/VideoProject.h"
#include "Engine/Export/ExportJobPhase.h"
#include "Engine/Export/ExportPreflightSummary.h"
#include "Engine/Export/ExportSettings.h"
#include "Engine/Export/ShareTarget.h"
#include "Engine/ExportServices/PublishPolicy.h"
#include "Engine/ExportServices/VideoExportService.h"
#include "Engine/Music/MusicBedPreflight.h"
#include "Platform/Concurrency/CancellationToken.h"
#include "Platform/Concurrency/Clock.h"
#include "Platform/Concurrency/LatestRun.h"
#include "Platform/Concurrency/SharedTask.h"
#include "Platform/Concurrency/Task.h"
#include "Playback/ObservableObject.h"
#include "Playback/PlaybackController.h"
#include "Localization/L10n.h"

namespace velka {
class ScopedParent;
}

namespace tamrin {

// What the export controller needs of the editor state.
class ExportHost {
 public:
  virtual const VideoProject& project() const = 0;
  virtual std::optional<std::filesystem::path> projectDocumentURL() const = 0;
  virtual PlaybackController& playback() = 0;
  virtual const std::optional<std::string>& statusMessage() const = 0;
  virtual void setStatusMessage(std::optional<std::string> message) = 0;
  virtual void presentError(const std::string& title, const std::string& message) = 0;

 protected:
  ~ExportHost() = default;
};

class ExportController : public ObservableObject {
 public:
  enum class ExportCodecChoice { proRes422, proRes4444, hevc8, hevc10, h264 };
  enum class ExportKind { movie, frame };
  enum class ExportInitiator { userInterface, autonomousEngine };

  using Path = std::filesystem::path;
  using Progress = std::function<void(double)>;
  using MovieRunner = std::function<platform::Task<void>(std::shared_ptr<VideoExportService>, VideoProject,
                                                         ExportSettings, Path, PublishPolicy, velka::ScopedParent*,
                                                         std::optional<Path>, Progress)>;
  using FrameRunner = std::function<platform::Task<void>(VideoProject, platform::CMTime, Path, PublishPolicy,
                                                         velka::ScopedParent*, std::optional<Path>)>;
  using MusicBedRunner = std::function<platform::Task<MusicBedPreflight>(std::optional<MusicBed>, platform::CMTime)>;
  // The movie's destination; `mp4` says which container the file is. None: cancelled.
  using DestinationPicker = std::function<std::optional<Path>(const VideoProject&, bool mp4)>;
  // Whether to go on after reviewing the summary.
  using PreflightConfirmation = std::function<bool(const ExportPreflightSummary&)>;
  // The window's modal steps of the export panels. Unset (no window) they answer "cancelled".
  struct Panels {
    // Whether to go on after reviewing the summary.
    std::function<bool(const ExportPreflightSummary&)> confirmMoviePreflight;
    // The movie's destination; `mp4` says which container the file is.
    std::function<std::optional<Path>(const VideoProject&, bool mp4)> pickMovieDestination;
    // The PNG destination of a frame export.
    std::function<std::optional<Path>(const VideoProject&)> pickFrameDestination;
    // Shows the sharing picker for an exported file over the window.
    std::function<void(const Path&)> share;
  };

  // The export services through the writer path, the music-bed evaluation, and the window's save
  // panel and review alert. An empty runner stands for the standard one.
  ExportController();
  // These runners; the standard music-bed evaluation and save panel, and every review confirmed.
  ExportController(MovieRunner runMovieExport, FrameRunner runFrameExport);
  // Every step given; without a confirmation every review is confirmed. An empty destination
  // picker is the window's save panel.
  ExportController(MovieRunner runMovieExport, FrameRunner runFrameExport, MusicBedRunner runMusicBedPreflight,
                   DestinationPicker pickMovieDestination, PreflightConfirmation confirmMoviePreflight = {});
  ~ExportController() override;

  ExportHost* host() const { return host_; }
  // Installs the playback controller's fill-range provider: the range of the current marks.
  void setHost(ExportHost* host);

  platform::Published<bool> isExporting{false};
  platform::Published<double> exportProgress{0.0};
  platform::Published<std::optional<ExportKind>> exportKind;
  platform::Published<std::optional<std::string>> lastExportError;
  platform::Published<std::optional<ExportJobPhase>> jobPhase;
  platform::Published<ExportCodecChoice> exportCodec{ExportCodecChoice::hevc8};
  platform::Published<double> exportBitrateMbps{20.0};
  platform::Published<ShareTarget> shareTarget{ShareTarget::standard};
  platform::Published<std::optional<platform::CMTime>> markIn;
  platform::Published<std::optional<platform::CMTime>> markOut;
  platform::Published<std::optional<MusicBedPreflight>> preparedMusicBedPreflight;
  platform::Published<std::optional<Path>> lastExportURL;
  platform::Published<std::optional<std::string>> exportETA;
  // The music-bed audio check that precedes the export panel is under way.
  platform::Published<bool> isPreparingMusicBedPreflight{false};

  void setPanels(Panels panels) { *panels_ = std::move(panels); }

  // The movie export entry: waits for the export audio check when it is under way, then asks for
  // review and a destination and starts a user export.
  void presentExportPanel();
  // The frame export entry: a PNG destination, then the frame at the playhead.
  void presentFrameExportPanel();
  // The summary a movie export of `project` with the current choices would write.
  ExportPreflightSummary exportPreflightSummary(const VideoProject& project);

  void setExportCodec(ExportCodecChoice codec) { publish(exportCodec, codec); }
  // A rate whose bits per second are not finite or do not fit 64 bits is refused here (the old
  // one stays); zero and negative rates pass on and fail in the encoder.
  bool setExportBitrateMbps(double mbps);
  // Whether `setExportBitrateMbps` would keep the rate.
  static bool isStorableBitrateMbps(double mbps);
  void setShareTarget(ShareTarget target) { publish(shareTarget, target); }
  // Each store refreshes the preview when the project shows the progress-bar overlay.
  // The host's project changed: the busy flag follows the current music-bed input.
  void hostProjectDidChange() { refreshPreparingFlag(); }
  void setMarkIn(std::optional<platform::CMTime> time);
  void setMarkOut(std::optional<platform::CMTime> time);
  void setPreparedMusicBedPreflight(std::optional<MusicBedPreflight> preflight) {
    publish(preparedMusicBedPreflight, std::move(preflight));
  }

  // The share target decides an SDR export unless it is custom; otherwise the codec choice, in a
  // QuickTime movie. Never carries the project's delivery target.
  ExportSettings currentExportSettings(const VideoProject& project) const;

  // The plan duration the music-bed preflight is made for, remembered for one project shape.
  platform::CMTime preflightPlanDuration(const VideoProject& project);
  std::int64_t preflightDurationMemoMisses() const { return preflightDurationMemoMisses_; }
  // The prepared preflight when it was made for this bed and plan duration.
  std::optional<MusicBedPreflight> matchingMusicBedPreflight(const std::optional<MusicBed>& music,
                                                             const platform::CMTime& planDuration) const;
  // Keeps a preflight a user export may rely on.
  void retainMusicBedPreflight(const MusicBedPreflight& preflight);
  // The preflight of the host's project: the kept one when it matches, else the one evaluation
  // for this bed and length that every caller shares; none when the bed or length changed.
  platform::Task<std::optional<MusicBedPreflight>> prepareMusicBedPreflight();
  platform::Task<std::optional<MusicBedPreflight>> prepareMusicBedPreflight(VideoProject project);

  // Starts a movie export of the host's project; reports every outcome through the published
  // state, the host's status line and, for failures, the host's error presentation. An agent
  // export must carry its scoped folder. `scopedParent` must outlive the job.
  void exportWithCurrentSettings(const Path& to, PublishPolicy publish, velka::ScopedParent* scopedParent,
                                 ExportInitiator initiator);
  // The frame at the playhead as a PNG.
  void exportFrame(const Path& to, PublishPolicy publish, velka::ScopedParent* scopedParent);

  void cancelExport();
  void revealLastExportInFinder();
  // Hands the last export to the window's sharing picker (`Panels::share`); nothing without a
  // last export or without a window.
  void shareLastExport();

  // A project has something to show in a frame: a clip, a title, a sticker or a caption.
  static bool hasFrameContent(const VideoProject& project);

 private:
  struct Alive;
  using PreflightTask = platform::SharedTask<std::optional<MusicBedPreflight>>;
  struct Unavailable {};
  using MusicBedPreparation = std::variant<MusicBedPreflight, PreflightTask, Unavailable>;

  std::optional<MusicBedPreflight::Input> currentMusicBedPreflightInput();
  MusicBedPreparation musicBedPreparation(const VideoProject& project);
  void cancelSupersededMusicBedPreflight();
  void cancelSupersededExportPanelPreparation(const MusicBedPreflight::Input& keeping);
  void refreshPreparingFlag();
  static platform::Task<std::optional<MusicBedPreflight>> evaluateMusicBed(std::weak_ptr<Alive> alive,
                                                                          MusicBedRunner runner,
                                                                          std::optional<MusicBed> music,
                                                                          platform::CMTime planDuration,
                                                                          MusicBedPreflight::Input input,
                                                                          std::uint64_t generation);
  static platform::Task<void> awaitPanelPreparation(std::weak_ptr<Alive> alive, PreflightTask preparation,
                                                    std::uint64_t generation, MusicBedPreflight::Input input);
  void presentPreparedExportPanel(const VideoProject& project);

  struct Alive {
    ExportController* controller;
  };
  struct MovieJob;
  struct FrameJob;

  static platform::Task<void> runMovieJob(std::weak_ptr<Alive> alive, std::shared_ptr<MovieJob> job);
  static platform::Task<void> runFrameJob(std::weak_ptr<Alive> alive, std::shared_ptr<FrameJob> job);
  void refreshProgressPreviewIfNeeded();
  // How a job's end reads: the completion text's role and the failure's title.
  struct Wording {
    const char* completionRole;
    std::string failureTitle;
  };
  // A job's end on the published state and the host: completed, cancelled or failed.
  void report(ExportHost& host, const Path& destination, const std::exception_ptr& failure, bool cancelled,
              const Wording& wording);

  std::shared_ptr<Alive> alive_ = std::make_shared<Alive>(Alive{this});
  ExportHost* host_ = nullptr;
  // The range the default runners read when they start, written at each export start.
  std::shared_ptr<std::optional<platform::CMTimeRange>> exportRangeSlot_ =
      std::make_shared<std::optional<platform::CMTimeRange>>();
  std::shared_ptr<VideoExportService> exportService_;
  std::optional<platform::CancellationToken> movieTask_;
  std::optional<platform::CancellationToken> frameTask_;
  platform::Clock::TimePoint exportStartTime_{};
  std::optional<std::pair<CompositionPlan::DurationKey, platform::CMTime>> preflightDurationMemo_;
  std::int64_t preflightDurationMemoMisses_ = 0;
  // Generations only: the preflight's task is a shared one that callers join, kept beside it.
  platform::LatestRun musicBedPreflights_;
  std::optional<PreflightTask> musicBedPreflightTask_;
  std::optional<MusicBedPreflight::Input> musicBedPreflightTaskInput_;
  bool hasActiveMusicBedPreflightTask_ = false;
  platform::LatestRun panelPreparations_;
  std::optional<MusicBedPreflight::Input> exportPanelPreparationTaskInput_;
  // Shared with the standard destination and review steps, which read it when they run.
  std::shared_ptr<Panels> panels_ = std::make_shared<Panels>();
  MovieRunner runMovieExport_;
  FrameRunner runFrameExport_;
  MusicBedRunner runMusicBedPreflight_;
  DestinationPicker pickMovieDestination_;
  PreflightConfirmation confirmMoviePreflight_;
};

}  // namespace tamrin

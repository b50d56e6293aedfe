#pragma once

// Turns a project into a published movie, one job at a time (each job replaces the last one's
// cancel flag and progress): the music-bed rule, the source-collision rule, the composition
// build, the writer pipeline (or the preset session), the staged publication and the clean-up.
// The export methods run on the shared worker pool; `cancel()` and `progress()` may be called
// from any thread while a job runs.
//
// An export never replaces a file the project uses: the destination is checked before any work,
// and the file a replacement would remove is checked again at the commit by identity, so a
// source moved onto the destination during the export is still protected.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Engine/Composition/BuiltComposition.h"
#include "Engine/Document/VideoProject.h"
#include "Engine/Export/CancelFlag.h"
#include "Engine/Export/ExportError.h"
#include "Engine/Export/ExportSettings.h"
#include "Engine/ExportServices/ExportPublish.h"
#include "Engine/ExportServices/PublishPolicy.h"
#include "Engine/Music/MusicBedPreflight.h"
#include "Engine/SourceAccess/SourceCollision.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/CoreMedia/CMTimeRange.h"

namespace platform {
class AssetExportSession;
}
namespace velka {
class ScopedParent;
}

namespace tamrin {

// The two quality presets of the preset path, and the writer codec standing in for each.
enum class ExportPreset { highestQuality, hevc };
const char* avPreset(ExportPreset preset);
ExportCodec speedSafeWriterCodec(ExportPreset preset);

class VideoExportService {
 public:
  using ExportError = tamrin::ExportError;
  using Progress = std::function<void(double)>;
  using WriterEntry = std::function<void(const std::filesystem::path&)>;
  using BeforeCommit = std::function<void()>;
  using WriterOperation = std::function<void(const std::filesystem::path&)>;

  // Injection points beside the steps they name; all empty in the application's own calls.
  struct Hooks {
    WriterEntry beforeWriterEntry;      // with the writer file, just before the writer is made
    BeforeCommit beforeCommit;          // after adoption, before the last checks and the commit
    WriterOperation writerOperation;    // writes the writer file instead of the pipeline
  };

  // Evaluates the music bed itself (agent exports).
  VideoExportService();
  // Exports started from the panels: the bed goes by `preflight`; without one every export fails
  // with readerInitFailed before anything is built.
  explicit VideoExportService(std::optional<MusicBedPreflight> requiringMusicBedPreflight);
  virtual ~VideoExportService() = default;
  VideoExportService(const VideoExportService&) = delete;
  VideoExportService& operator=(const VideoExportService&) = delete;

  const MusicBedPreflightMode& musicBedPreflightMode() const { return musicBedPreflightMode_; }

  // The running job's progress, 0…1: the preset session's own while it writes.
  float progress() const;
  // Cancels the latest job at its next check; a finished job is not rolled back.
  void cancel();

  // The writer path. `progress` gets the pipeline's values as they come (any thread), then 1.0
  // after the commit. `scopedParent` must outlive the call.
  platform::Task<void> exportUsingWriter(VideoProject project, ExportSettings settings, std::filesystem::path to,
                                         PublishPolicy publish, velka::ScopedParent* scopedParent,
                                         std::optional<std::filesystem::path> projectDocumentURL,
                                         std::optional<platform::CMTimeRange> range, Progress progress = {});
  platform::Task<void> exportUsingWriter(VideoProject project, ExportSettings settings, std::filesystem::path to,
                                         PublishPolicy publish, velka::ScopedParent* scopedParent,
                                         std::optional<std::filesystem::path> projectDocumentURL, Hooks hooks,
                                         std::optional<platform::CMTimeRange> range, Progress progress = {});

  // The preset path: the media layer's export session. A project with speed changes goes
  // through the writer path with the preset's stand-in codec instead.
  platform::Task<void> exportUsingPreset(VideoProject project, ExportPreset preset, std::filesystem::path to,
                                         ExportFileType fileType, PublishPolicy publish,
                                         velka::ScopedParent* scopedParent,
                                         std::optional<std::filesystem::path> projectDocumentURL,
                                         std::optional<platform::CMTimeRange> range, Hooks hooks = {});

  // ExportError.sourceFileCollision when writing to `outputURL` would overwrite a protected file.
  static void assertNoSourceCollision(const VideoProject& project, const std::filesystem::path& outputURL,
                                      const std::optional<std::filesystem::path>& projectDocumentURL);
  // The same for the file about to be replaced, by identity: against `sourceIdentities` (taken
  // now when absent) and against every protected file as it is now.
  static void assertNoSourceCollision(const VideoProject& project, const velka::ScopedFileIdentity& destinationIdentity,
                                      const std::optional<std::filesystem::path>& projectDocumentURL,
                                      const std::optional<SourceCollision::FileIdentitySet>& knownIdentities);
  static SourceCollision::FileIdentitySet sourceIdentities(const VideoProject& project,
                                                           const std::optional<std::filesystem::path>& projectDocumentURL);

 private:
  // What `cancelLock` guards, shared with the progress relay, which holds it weakly.
  struct JobState {
    mutable std::mutex cancelLock;
    std::shared_ptr<platform::AssetExportSession> session;
    std::shared_ptr<CancelFlag> currentCancel;
    float writerProgress = 0;
  };
  struct Job;

  std::shared_ptr<CancelFlag> startJob();
  void requireMusicBedPreflightIfUIExport() const;
  void revalidateMusicBedForCommit(const VideoProject& project, const std::function<bool()>& isCancelled) const;
  platform::Task<void> exportUsingPresetSession(VideoProject project, ExportPreset preset, std::filesystem::path to,
                                                ExportFileType fileType, PublishPolicy publish,
                                                velka::ScopedParent* scopedParent,
                                                std::optional<std::filesystem::path> projectDocumentURL,
                                                std::optional<platform::CMTimeRange> range, Hooks hooks);
  // The build, its failures as the caller sees them.
  platform::Task<BuiltComposition> buildComposition(VideoProject project, bool forWriterExport,
                                                    std::function<bool()> isCancelled) const;
  // Steps after the writer: adopt, beforeCommit, the cancel checks, the bed check, the commit.
  void finishPublication(ExportPublish& publish, const VideoProject& project, const CancelFlag& flag,
                         const platform::CancellationToken& token, const BeforeCommit& beforeCommit) const;

  std::shared_ptr<JobState> state_ = std::make_shared<JobState>();
  MusicBedPreflightMode musicBedPreflightMode_;
};

}  // namespace tamrin

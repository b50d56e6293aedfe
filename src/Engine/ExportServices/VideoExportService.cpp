/*
 * Exports a project as a movie along one of two paths: a writer pipeline, or the media layer's
 * export session with a preset. Both refuse a destination that is one of the project's files,
 * build a composition, stage the output and finish through the same adopt, check and commit
 * sequence. A project with changed speed is sent from the preset path to the writer. Each job
 * registers a fresh cancel flag in the shared state, where progress() and cancel() find it under
 * cancelLock. Cancellation can come from that flag or from the calling task, and the two are often
 * reported as different errors.
 */
#include "Engine/ExportServices/VideoExportService.h"

#include <algorithm>
#include <cmath>
#include <coroutine>

#include "Engine/Composition/CompositionBuilder.h"
#include "Engine/Composition/ProgressOverlayApplication.h"
#include "Engine/CompositionPlan/CompositionPlan.h"
#include "Engine/Export/VideoWriterPipeline.h"
#include "Engine/Timeline/TimeMath.h"
#include "Engine/ExportServices/ExportJobSupport.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/Media/AssetExportSession.h"
#include "Platform/System/Log.h"

namespace tamrin {

namespace {

const platform::Log& serviceLog() {
  static const platform::Log log("VideoExportService");
  return log;
}

// A render side: the requested one where it is a usable size, else the project's, else the
// default when even that is out of range.
std::int64_t renderSide(std::optional<double> requested, std::int64_t projectSide, std::int64_t fallback) {
  const auto side = VideoProject::sanitizedDimensionFromMeasured(requested.value_or(double(projectSide)), projectSide);
  // Both limits are inclusive. The range is tested again here because the project's own side, used
  // when nothing was requested, may itself be outside it.
  return side >= VideoProject::minRenderDimension && side <= VideoProject::maxRenderDimension ? side : fallback;
}

// The session's export awaited without holding a thread: its completion, on the session's own
// thread, resumes the job on the shared worker pool, whose threads meanwhile render its frames.
class SessionExport {
 public:
  explicit SessionExport(std::shared_ptr<platform::AssetExportSession> session) : session_(std::move(session)) {}
  // Suspends every time, so the export is started from await_suspend and the job always resumes on
  // the shared pool.
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> job) {
    // Nothing of this awaiter is touched once the export runs: the job may already go on.
    session_->exportAsynchronously([job] { platform::WorkerPool::shared().post([job] { job.resume(); }); });
  }
  void await_resume() const noexcept {}

 private:
  std::shared_ptr<platform::AssetExportSession> session_;
};

}  // namespace

// Static helpers shared by the two export paths: error mapping, the stop test and the validator
// given to staging.
struct VideoExportService::Job {
  // A build failure as the caller sees it; `label` is "writer" or "preset".
  // `label` is "writer" or "preset"; the preset path reports a cancelled build as its own error.
  static std::exception_ptr mappedBuildFailure(const std::exception_ptr& failure, const char* label,
                                               bool cancellationAsExportError) {
    try {
      std::rethrow_exception(failure);
    } catch (const platform::CancellationError&) {
      // The preset path reports ExportError cancelled, the writer path the plain cancellation
      // error.
      if (cancellationAsExportError) return std::make_exception_ptr(ExportError(ExportError::Case::cancelled));
      return std::make_exception_ptr(platform::CancellationError());
    } catch (const CompositionBuilder::BuildError& error) {
      // Transfer evidence is the one build error that keeps its details for the caller. The others
      // are logged and become readerInitFailed.
      if (error.kind() == CompositionBuilder::BuildError::Case::unsupportedTransferEvidence) {
        serviceLog().error("{} export transfer evidence rejected: {}", label, error.carried());
        return std::make_exception_ptr(ExportError::unsupportedTransferEvidence(error.carried()));
      }
      serviceLog().error("{} export composition build failed: {}", label, error.what());
    } catch (const std::exception& error) {
      serviceLog().error("{} export composition build failed: {}", label, error.what());
    } catch (...) {
      serviceLog().error("{} export composition build failed: {}", label, "unknown failure");
    }
    return std::make_exception_ptr(ExportError(ExportError::Case::readerInitFailed));
  }

  static void throwIfStopped(const CancelFlag& flag, const platform::CancellationToken& token) {
    // The flag is asked first, so when both the service and the task were cancelled the caller
    // sees ExportError cancelled.
    if (flag.isCancelled()) throw ExportError(ExportError::Case::cancelled);
    if (token.isCancelled()) throw platform::CancellationError();
  }

  // The commit's check of the file a replacement would remove.
  static ExportPublish::Validate collisionValidator(const VideoProject& project,
                                                    const std::optional<std::filesystem::path>& document,
                                                    SourceCollision::FileIdentitySet identities) {
    // Holds copies of everything it needs, because it is stored in the staged output and called
    // only at commit.
    return [project, document, identities = std::move(identities)](const velka::ScopedFileIdentity& identity) {
      assertNoSourceCollision(project, identity, document, identities);
    };
  }
};

const char* avPreset(ExportPreset preset) {
  // Any preset other than highestQuality selects HEVC, here and in the writer codec below, so both
  // paths agree on the codec family.
  return preset == ExportPreset::highestQuality ? platform::AVAssetExportPresetHighestQuality
                                                : platform::AVAssetExportPresetHEVCHighestQuality;
}

ExportCodec speedSafeWriterCodec(ExportPreset preset) {
  return preset == ExportPreset::highestQuality ? ExportCodec::h264(20'000'000)
                                                : ExportCodec::of(ExportCodec::Kind::hevc8);
}

VideoExportService::VideoExportService() : musicBedPreflightMode_(MusicBedPreflightMode::autonomous()) {}

// An empty argument is not the same as the default constructor: it selects requiredMissing, and
// every export then fails at the preflight check. The default constructor's autonomous mode passes
// that check.
VideoExportService::VideoExportService(std::optional<MusicBedPreflight> requiringMusicBedPreflight)
    : musicBedPreflightMode_(requiringMusicBedPreflight
                                 ? MusicBedPreflightMode::retained(std::move(*requiringMusicBedPreflight))
                                 : MusicBedPreflightMode::requiredMissing()) {}

float VideoExportService::progress() const {
  std::shared_ptr<platform::AssetExportSession> session;
  float writer = 0;
  {
    // The values are copied under the lock and the session is asked after it is released. A
    // session, while one is registered, takes precedence over the writer's number.
    std::lock_guard guard(state_->cancelLock);
    session = state_->session;
    writer = state_->writerProgress;
  }
  return session ? session->progress() : writer;
}

void VideoExportService::cancel() {
  std::shared_ptr<platform::AssetExportSession> session;
  std::shared_ptr<CancelFlag> flag;
  {
    std::lock_guard guard(state_->cancelLock);
    session = state_->session;
    flag = state_->currentCancel;
  }
  // Both calls are made outside the lock, on owned copies, so neither can block on cancelLock or
  // lose its object midway. On the writer path there is no session and the flag alone stops the
  // job.
  if (session) session->cancelExport();
  if (flag) flag->cancel();
}

// Replaces the previous job's flag, session and progress in one locked step. cancel() therefore
// reaches only the job started last; an earlier one keeps its own flag through its shared pointer.
std::shared_ptr<CancelFlag> VideoExportService::startJob() {
  auto flag = std::make_shared<CancelFlag>();
  std::lock_guard guard(state_->cancelLock);
  state_->session.reset();
  state_->currentCancel = flag;
  state_->writerProgress = 0;
  return flag;
}

void VideoExportService::requireMusicBedPreflightIfUIExport() const {
  if (std::holds_alternative<MusicBedPreflightMode::RequiredMissing>(musicBedPreflightMode_.value)) {
    throw ExportError(ExportError::Case::readerInitFailed);
  }
}

void VideoExportService::revalidateMusicBedForCommit(const VideoProject& project,
                                                     const std::function<bool()>& isCancelled) const {
  // Only a retained preflight has anything to validate again. Autonomous mode returns below, and
  // requiredMissing throws here.
  requireMusicBedPreflightIfUIExport();
  const auto* retained = std::get_if<MusicBedPreflightMode::Retained>(&musicBedPreflightMode_.value);
  if (!retained) return;
  // The length is computed again from the project passed in, so the music is checked against the
  // timeline being published. Cancellation passes as itself; any other failure becomes
  // readerFailed.
  const auto planDuration = CompositionPlan::composedDuration(CompositionPlan::DurationKey(project));
  try {
    (void)retained->preflight.validatedResolvedURL(project.music, planDuration, isCancelled);
  } catch (const platform::CancellationError&) {
    throw platform::CancellationError();
  } catch (...) {
    throw ExportError(ExportError::Case::readerFailed);
  }
}

void VideoExportService::assertNoSourceCollision(const VideoProject& project, const std::filesystem::path& outputURL,
                                                 const std::optional<std::filesystem::path>& projectDocumentURL) {
  if (SourceCollision::collidesWithProtected(project, projectDocumentURL, outputURL)) {
    throw ExportError(ExportError::Case::sourceFileCollision);
  }
}

void VideoExportService::assertNoSourceCollision(
    const VideoProject& project, const velka::ScopedFileIdentity& destinationIdentity,
    const std::optional<std::filesystem::path>& projectDocumentURL,
    const std::optional<SourceCollision::FileIdentitySet>& knownIdentities) {
  // Identities given by the caller are used as they are; otherwise they are looked up now.
  const auto identities =
      knownIdentities ? *knownIdentities : SourceCollision::protectedIdentities(project, projectDocumentURL);
  // Two tests: the first covers files as they were when the set was taken, the second asks again
  // for the project's files at this moment. A source swapped for another file during a long export
  // is caught by one or the other.
  if (identities.contains(SourceCollision::FileIdentity(destinationIdentity)) ||
      SourceCollision::collidesWithProtected(project, projectDocumentURL, destinationIdentity)) {
    throw ExportError(ExportError::Case::sourceFileCollision);
  }
}

SourceCollision::FileIdentitySet VideoExportService::sourceIdentities(
    const VideoProject& project, const std::optional<std::filesystem::path>& projectDocumentURL) {
  return SourceCollision::protectedIdentities(project, projectDocumentURL);
}

platform::Task<BuiltComposition> VideoExportService::buildComposition(VideoProject project, bool forWriterExport,
                                                                     std::function<bool()> isCancelled) const {
  // The preset path is the one that does not build for the writer; it reports a cancelled build
  // as its own error.
  const char* label = forWriterExport ? "writer" : "preset";
  // Named: GCC 12 may destroy the temporaries of an awaited call twice.
  const std::optional<VideoProject> noPinValidation;
  std::exception_ptr failure;
  try {
    // The build gets the service's own preflight mode, and its cancellation test covers the flag
    // as well as the task.
    co_return co_await CompositionBuilder::build(project, forWriterExport, noPinValidation, musicBedPreflightMode_,
                                                 isCancelled);
  } catch (...) {
    failure = std::current_exception();
  }
  // Reached only after a failed build, since success has already returned. The last argument is
  // true for the preset path, which turns a cancelled build into ExportError cancelled.
  std::rethrow_exception(Job::mappedBuildFailure(failure, label, !forWriterExport));
}

void VideoExportService::finishPublication(ExportPublish& publish, const VideoProject& project, const CancelFlag& flag,
                                           const platform::CancellationToken& token,
                                           const BeforeCommit& beforeCommit) const {
  // The order matters: the file is adopted first, then the hook runs, then cancellation and the
  // music are checked, so whatever changed during the hook is still noticed before commit. Every
  // throw here leaves the output staged for the caller to discard.
  publish.adoptWriterOutput();
  if (beforeCommit) beforeCommit();
  Job::throwIfStopped(flag, token);
  revalidateMusicBedForCommit(project, [&] { return flag.isCancelled() || token.isCancelled(); });
  publish.commit();
}

platform::Task<void> VideoExportService::exportUsingWriter(VideoProject project, ExportSettings settings,
                                                           std::filesystem::path to, PublishPolicy publish,
                                                           velka::ScopedParent* scopedParent,
                                                           std::optional<std::filesystem::path> projectDocumentURL,
                                                           std::optional<platform::CMTimeRange> range,
                                                           Progress progress) {
  // No hooks: the pipeline writes the movie.
  Hooks none;
  co_await exportUsingWriter(std::move(project), std::move(settings), std::move(to), publish, scopedParent,
                             std::move(projectDocumentURL), none, range, std::move(progress));
}

platform::Task<void> VideoExportService::exportUsingWriter(VideoProject project, ExportSettings settings,
                                                           std::filesystem::path to, PublishPolicy publishPolicy,
                                                           velka::ScopedParent* scopedParent,
                                                           std::optional<std::filesystem::path> projectDocumentURL,
                                                           Hooks hooks, std::optional<platform::CMTimeRange> range,
                                                           Progress progress) {
  co_await platform::resumeOn(platform::WorkerPool::shared());
  const auto token = co_await platform::currentCancellation();
  // Registered before the first check, so cancel() can reach the job from here on.
  const auto flag = startJob();
  const auto isCancelled = export_job::cancellationTest(flag, token);

  requireMusicBedPreflightIfUIExport();

  // The project's delivery target replaces the one in the settings, and must be set before
  // effectiveCodec() is asked.
  settings.deliveryTarget = project.deliveryTarget;
  const ExportCodec effective = settings.effectiveCodec();
  // Refused before the build, so a codec and container that don't fit cost no rendering time.
  if (!effective.allowedFileTypes().contains(settings.fileType)) {
    throw ExportError::incompatibleContainer(effective.description(), fileTypeIdentifier(settings.fileType));
  }

  assertNoSourceCollision(project, to, projectDocumentURL);
  // Taken before the build and moved into the validator, which compares them with the file found
  // at the destination on commit.
  auto identities = sourceIdentities(project, projectDocumentURL);

  const auto width = renderSide(settings.resolution ? std::optional(settings.resolution->width) : std::nullopt,
                                project.renderWidth(), VideoProject::defaultRenderWidth);
  const auto height = renderSide(settings.resolution ? std::optional(settings.resolution->height) : std::nullopt,
                                 project.renderHeight(), VideoProject::defaultRenderHeight);
  // The size is changed on a copy. The collision checks keep using the project as it was passed
  // in.
  VideoProject sized = project;
  sized.setRenderWidth(width);
  sized.setRenderHeight(height);
  const VideoProject toBuild = applyingProgressOverlay(sized, range);
  const auto built = co_await buildComposition(toBuild, true, isCancelled);
  // A cancellation that arrived as the build ended is caught here, before a staging folder is
  // made.
  Job::throwIfStopped(*flag, token);

  auto staged = ExportPublish::begin(to, publishPolicy, scopedParent,
                                     Job::collisionValidator(project, projectDocumentURL, std::move(identities)));

  // Weak, so a relay still held by the pipeline doesn't keep the job state alive. Once the state
  // is gone, only the caller's callback is served.
  std::weak_ptr<JobState> weakState = state_;
  auto relay = [weakState, progress](double x) {
    if (auto state = weakState.lock()) {
      // The stored value is kept within 0 to 1: NaN and -0.2 become 0, 1.7 becomes 1, and 0.4
      // stays. The caller's callback below receives the number unclamped.
      const double clamped = !std::isfinite(x) || x < 0 ? 0.0 : std::min(x, 1.0);
      std::lock_guard guard(state->cancelLock);
      // Stored progress never goes back within a job: after 0.6, a report of 0.5 leaves 0.6.
      state->writerProgress = std::max(state->writerProgress, static_cast<float>(clamped));
    }
    // Called after the lock is released, so the callback may itself ask the service for progress()
    // or cancel().
    if (progress) progress(x);
  };
  // The lambda owns a copy of the staged output, and copies share one output. It is mutable
  // because asking for the writer path is not a const call.
  auto prepareWriterURL = [staged, entry = hooks.beforeWriterEntry]() mutable {
    return staged.withAbsentFileURLForWriter([&](const std::filesystem::path& url) {
      if (entry) entry(url);
      return url;
    });
  };

  const platform::CGSize renderSize{double(width), double(height)};
  std::exception_ptr failure;
  try {
    if (hooks.writerOperation) {
      // The hook takes the place of the pipeline but receives its path the same way, after
      // beforeWriterEntry has run.
      hooks.writerOperation(prepareWriterURL());
    } else {
      co_await VideoWriterPipeline::run(built.composition(), built.videoComposition(), built.audioMix(), settings,
                                        renderSize, staged.tmp(), flag, relay, prepareWriterURL, range);
    }
    // Inside the try block, so a failed check or commit is cleaned up just like a failed write.
    finishPublication(staged, toBuild, *flag, token, hooks.beforeCommit);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // Problems during clean-up are only logged, so the failure rethrown next is the one that
    // stopped the job.
    export_job::discardAfterFailure(staged, failure, "writer export", serviceLog());
    std::rethrow_exception(failure);
  }

  {
    std::lock_guard guard(state_->cancelLock);
    // Full progress is recorded only after the commit, so 1.0 from here means the movie is in
    // place.
    state_->writerProgress = std::max(state_->writerProgress, 1.0f);
  }
  if (progress) progress(1.0);
}


platform::Task<void> VideoExportService::exportUsingPreset(VideoProject project, ExportPreset preset,
                                                           std::filesystem::path to, ExportFileType fileType,
                                                           PublishPolicy publish, velka::ScopedParent* scopedParent,
                                                           std::optional<std::filesystem::path> projectDocumentURL,
                                                           std::optional<platform::CMTimeRange> range, Hooks hooks) {
  co_await platform::resumeOn(platform::WorkerPool::shared());
  // The session path doesn't repeat this check before building, so it has to be made here, ahead
  // of the branch.
  requireMusicBedPreflightIfUIExport();
  // The session cannot retime; the writer path can.
  if (!hooks.writerOperation && project.hasNonidentitySpeed()) {
    // No resolution is given, so the writer uses the project's size. The delivery target named
    // here doesn't last: exportUsingWriter overwrites it with the project's.
    ExportSettings settings{speedSafeWriterCodec(preset), std::nullopt, fileType, DeliveryTarget::sdrRec709};
    Hooks none;
    Progress noProgress;
    co_await exportUsingWriter(std::move(project), settings, std::move(to), publish, scopedParent,
                               std::move(projectDocumentURL), none, range, noProgress);
    co_return;
  }
  co_await exportUsingPresetSession(std::move(project), preset, std::move(to), fileType, publish, scopedParent,
                                    std::move(projectDocumentURL), range, std::move(hooks));
}

platform::Task<void> VideoExportService::exportUsingPresetSession(
    VideoProject project, ExportPreset preset, std::filesystem::path to, ExportFileType fileType,
    PublishPolicy publishPolicy, velka::ScopedParent* scopedParent,
    std::optional<std::filesystem::path> projectDocumentURL, std::optional<platform::CMTimeRange> range,
    Hooks hooks) {
  const auto token = co_await platform::currentCancellation();
  const auto flag = startJob();
  const auto isCancelled = export_job::cancellationTest(flag, token);

  assertNoSourceCollision(project, to, projectDocumentURL);
  // The identities are taken now, before the build, and stay with the validator until commit.
  auto validator = Job::collisionValidator(project, projectDocumentURL, sourceIdentities(project, projectDocumentURL));

  if (hooks.writerOperation) {
    if (flag->isCancelled()) throw ExportError(ExportError::Case::cancelled);
    // The music is checked before staging and once more in finishPublication, so a stale preflight
    // fails before the hook writes anything.
    revalidateMusicBedForCommit(project, isCancelled);
    auto staged = ExportPublish::begin(to, publishPolicy, scopedParent, std::move(validator));
    try {
      staged.withAbsentFileURLForWriter([&](const std::filesystem::path& url) { hooks.writerOperation(url); });
      finishPublication(staged, project, *flag, token, hooks.beforeCommit);
    } catch (...) {
      export_job::discardAfterFailure(staged, std::current_exception(), "preset test-writer", serviceLog());
      throw;
    }
    co_return;
  }

  const VideoProject toBuild = applyingProgressOverlay(project, range);
  const auto built = co_await buildComposition(toBuild, false, isCancelled);
  // Only the flag is asked here. A cancelled task is noticed at the latest in finishPublication.
  if (flag->isCancelled()) throw ExportError(ExportError::Case::cancelled);

  auto session = platform::AssetExportSession::make(built.composition(), avPreset(preset));
  if (!session) throw ExportError(ExportError::Case::noSession);
  const auto supported = session->supportedFileTypes();
  // The container must be one this session offers. The codec named in the error comes from the
  // writer's equivalent of the preset.
  if (std::find(supported.begin(), supported.end(), fileTypeIdentifier(fileType)) == supported.end()) {
    throw ExportError::incompatibleContainer(speedSafeWriterCodec(preset).description(), fileTypeIdentifier(fileType));
  }
  session->videoComposition = built.videoComposition();
  session->audioMix = built.audioMix();
  const platform::CMTimeRange whole{platform::kCMTimeZero, built.composition()->duration()};
  // A missing, invalid or empty range leaves the session's own time range untouched. For a 10 s
  // composition, a range from 8 s lasting 4 s is cut to 8 to 10 s, and one starting at 12 s has no
  // overlap and is ignored.
  if (range && range->isValid() && !range->isEmpty()) {
    const auto clipped = TimeMath::intersection(*range, whole);
    if (clipped.isValid() && !clipped.isEmpty()) {
      session->timeRange = clipped;
    }
  }

  auto staged = ExportPublish::begin(to, publishPolicy, scopedParent, std::move(validator));
  // After this, progress() falls back to the stored writer value and cancel() no longer reaches
  // the session. It may run twice, as resetting an empty pointer does nothing.
  const auto dropSession = [this] {
    std::lock_guard guard(state_->cancelLock);
    state_->session.reset();
  };
  std::exception_ptr failure;
  try {
    session->outputURL =
        staged.withAbsentFileURLForWriter([](const std::filesystem::path& url) { return url; });
    session->outputFileType = fileTypeIdentifier(fileType);
    {
      std::lock_guard guard(state_->cancelLock);
      // From here cancel() can stop the session directly. An earlier cancel() reached only the
      // flag, which is why the flag is read again after the wait.
      state_->session = session;
      state_->writerProgress = 0;
    }
    // A cancelled task cancels the session, which then ends its wait as cancelled.
    auto registration = token.onCancel([session] { session->cancelExport(); });
    SessionExport exporting(session);  // named: GCC 12 may destroy an awaited temporary twice
    co_await exporting;
    // The session has ended, so a later task cancellation shouldn't call it any more.
    registration.reset();
    dropSession();
    // A session stopped by the task's own cancellation also ends here, as ExportError cancelled.
    // If the task is cancelled only after the session completed, finishPublication throws the
    // plain cancellation error instead.
    if (session->status() == platform::AssetExportSessionStatus::cancelled || flag->isCancelled()) {
      throw ExportError(ExportError::Case::cancelled);
    }
    if (session->status() != platform::AssetExportSessionStatus::completed) {
      const auto error = session->error();
      serviceLog().error("preset export failed: {}", error ? error->what() : "unknown failure");
      throw ExportError(ExportError::Case::exportSessionFailed);
    }
    finishPublication(staged, toBuild, *flag, token, hooks.beforeCommit);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // Needed when the failure came before the normal drop above, for instance when the export
    // could not be started.
    dropSession();
    export_job::discardAfterFailure(staged, failure, "preset export", serviceLog());
    std::rethrow_exception(failure);
  }
}

}  // namespace tamrin

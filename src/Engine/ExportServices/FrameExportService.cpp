/*
 * Renders one frame of a project and publishes it as a PNG. The job starts on the shared pool,
 * checks the destination against the project's files, builds the composition, then moves to a
 * one-thread pool to generate the image. Only when the image exists is the output staged, written,
 * adopted and committed. Build, render and write failures become a FrameError, while cancellation
 * keeps its own type throughout.
 */
#include "Engine/ExportServices/FrameExportService.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "Engine/Composition/CompositionBuilder.h"
#include "Engine/Composition/ProgressOverlayApplication.h"
#include "Engine/Export/ExportError.h"
#include "Engine/ExportServices/ExportJobSupport.h"
#include "Engine/ExportServices/ExportPublish.h"
#include "Engine/ExportServices/VideoExportService.h"
#include "Localization/L10n.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/ImageIO/PNGWriter.h"
#include "Platform/Media/AssetImageGenerator.h"
#include "Platform/System/BundleIdentifier.h"
#include "Platform/System/FileDescriptor.h"
#include "Platform/System/Log.h"

namespace tamrin::FrameExportService {

namespace {

const platform::Log& frameLog() {
  static const platform::Log log("FrameExportService");
  return log;
}

// Where the frame is rendered from: it is composed on the shared pool while the export waits,
// so the wait never holds one of that pool's threads (with every thread waiting, nothing would
// compose and the pool would stop for good). A pool, not a queue, so the work still counts among
// every pool's outstanding jobs, which teardown waits for.
platform::WorkerPool& renderPool() {
  // Never destroyed, as the shared pool: an export may still be posted during exit.
  static auto* pool = new platform::WorkerPool(1, platform::bundleQueueLabel(".frame-export"));
  return *pool;
}

// The PNG into the writer file, which must not exist yet; nothing but the image goes in.
void writePNG(const std::filesystem::path& path, const platform::PixelBuffer& image) {
  std::vector<std::uint8_t> bytes;
  try {
    // Encoding is finished in memory before the file is created, so an image that can't be encoded
    // leaves no file behind.
    bytes = platform::PNGWriter::encode(image, platform::PNGWriter::BitDepth::eight);
  } catch (const std::exception& error) {
    frameLog().error("creating PNG destination failed: {} ({})", path.string(), error.what());
    throw FrameError(FrameError::Case::writeFailed);
  }
  // Created as a movie's writer creates its file (0666 less the umask): the staging folder keeps
  // it private until it is published, and the published PNG reads like the movies beside it.
  platform::FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  // O_EXCL makes the open fail when anything already has this name, and O_NOFOLLOW refuses a link
  // there.
  if (!file) {
    frameLog().error("creating PNG destination failed: {}", path.string());
    throw FrameError(FrameError::Case::writeFailed);
  }
  // A write may take fewer bytes than asked. With 100 bytes and a first write of 60, the next one
  // starts at offset 60 and asks for 40.
  std::size_t written = 0;
  while (written < bytes.size()) {
    const auto n = ::write(file.get(), bytes.data() + written, bytes.size() - written);
    // An interrupted call wrote nothing and is simply repeated. A result of zero counts as a
    // failure below, so the loop can't spin without progress.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      frameLog().error("finalizing PNG failed: {}", path.string());
      throw FrameError(FrameError::Case::writeFailed);
    }
    written += static_cast<std::size_t>(n);
  }
  // Closed by hand because a close can still report a write error. Ownership is released first, so
  // the wrapper doesn't close the descriptor a second time.
  if (::close(file.release()) != 0) {
    frameLog().error("finalizing PNG failed: {}", path.string());
    throw FrameError(FrameError::Case::writeFailed);
  }
}

}  // namespace

std::string FrameError::errorDescription() const {
  constexpr std::string_view comment = "Frame export error";
  switch (kind_) {
    case Case::preparationFailed:
      return L10n::tr("The project couldn't be prepared for frame export.", L10n::kDefaultTable, comment);
    case Case::noImage: return L10n::tr("The frame couldn't be rendered.", L10n::kDefaultTable, comment);
    case Case::writeFailed: return L10n::tr("The PNG file couldn't be written.", L10n::kDefaultTable, comment);
  }
  return {};
}

const char* FrameError::what() const noexcept {
  switch (kind_) {
    case Case::preparationFailed: return "preparationFailed";
    case Case::noImage: return "noImage";
    case Case::writeFailed: return "writeFailed";
  }
  return "frameError";
}

platform::CMTime clampedFrameTime(const platform::CMTime& requested, const platform::CMTime& duration,
                                  const platform::CMTime& frameDuration) {
  using namespace platform;
  // The last frame starts one frame duration before the end. For 10 s at 0.04 s a frame that is
  // 9.96 s: a request for 12 s gives 9.96 s and one for -1 s gives 0. A composition shorter than
  // one frame also gives 0.
  const CMTime lastStart = CMTimeMaximum(kCMTimeZero, CMTimeSubtract(duration, frameDuration));
  return CMTimeMaximum(kCMTimeZero, CMTimeMinimum(requested, lastStart));
}

platform::Task<void> exportFrame(VideoProject project, platform::CMTime at, std::filesystem::path to,
                                 PublishPolicy publish, velka::ScopedParent* scopedParent,
                                 std::optional<std::filesystem::path> projectDocumentURL,
                                 std::optional<platform::CMTimeRange> fillRange) {
  // Empty hooks select the normal path: the PNG is rendered and nothing runs between adoption and
  // commit.
  BeforeCommit noBeforeCommit;
  WriterOperation noWriterOperation;
  co_await exportFrame(std::move(project), at, std::move(to), publish, scopedParent, std::move(projectDocumentURL),
                       noBeforeCommit, noWriterOperation, fillRange);
}

platform::Task<void> exportFrame(VideoProject project, platform::CMTime at, std::filesystem::path to,
                                 PublishPolicy publish, velka::ScopedParent* scopedParent,
                                 std::optional<std::filesystem::path> projectDocumentURL, BeforeCommit beforeCommit,
                                 WriterOperation writerOperation, std::optional<platform::CMTimeRange> fillRange) {
  co_await platform::resumeOn(platform::WorkerPool::shared());
  const auto token = co_await platform::currentCancellation();
  token.throwIfCancelled();

  VideoExportService::assertNoSourceCollision(project, to, projectDocumentURL);
  // Taken before the build, so the commit can still recognise a source by the identity it had when
  // the job began.
  auto identities = VideoExportService::sourceIdentities(project, projectDocumentURL);

  const VideoProject toRender = applyingProgressOverlay(project, fillRange);
  std::optional<BuiltComposition> built;
  std::exception_ptr buildFailure;
  // Named, not temporaries of the awaited call: GCC 12 may destroy those twice.
  const CompositionBuilder::CancellationTest isCancelled = [token] { return token.isCancelled(); };
  const auto mode = MusicBedPreflightMode::autonomous();
  const std::optional<VideoProject> noPinValidation;
  try {
    built.emplace(co_await CompositionBuilder::build(toRender, false, noPinValidation, mode, isCancelled));
  } catch (...) {
    buildFailure = std::current_exception();
  }
  if (buildFailure) {
    try {
      // Sorts the saved failure: a cancelled build stays a cancellation, and anything else is
      // logged in detail and reported as preparationFailed.
      std::rethrow_exception(buildFailure);
    } catch (const platform::CancellationError&) {
      throw platform::CancellationError();
    } catch (...) {
      frameLog().error("frame export composition build failed: {}", export_job::describe(buildFailure));
      throw FrameError(FrameError::Case::preparationFailed);
    }
  }

  std::shared_ptr<platform::PixelBuffer> image;
  // With a writer hook no image is made and the pointer stays null; the staging step below then
  // calls the hook and never reads it.
  if (writerOperation) {
    token.throwIfCancelled();
  } else {
    const auto duration = built->composition()->duration();
    const bool hasVideo = !built->composition()->tracks(platform::kCMMediaType_Video).empty();
    // Without a numeric, positive duration there is no last frame to clamp to, and without a video
    // track there is nothing to draw.
    if (!platform::CMTimeIsNumeric(duration) || platform::CMTimeCompare(duration, platform::kCMTimeZero) <= 0 ||
        !hasVideo) {
      frameLog().error("refusing frame export without positive duration and a video track");
      throw FrameError(FrameError::Case::preparationFailed);
    }
    const auto time = clampedFrameTime(at, duration, project.frameDuration());
    // The rest of the job, staging and commit included, continues on this pool.
    co_await platform::resumeOn(renderPool());
    platform::AssetImageGenerator generator(built->composition(), built->videoComposition());
    // Zero tolerance on both sides asks for the frame at exactly this time, not a nearby one that
    // is quicker to decode.
    generator.requestedTimeToleranceBefore = platform::kCMTimeZero;
    generator.requestedTimeToleranceAfter = platform::kCMTimeZero;
    try {
      image = generator.copyImage(time);
    } catch (const platform::CancellationError&) {
      throw platform::CancellationError();
    } catch (const std::exception& error) {
      // A generator stopped by cancellation may fail with some other error, so the token decides
      // before the failure is called noImage.
      if (token.isCancelled()) throw platform::CancellationError();
      frameLog().error("frame rendering failed: {}", error.what());
      throw FrameError(FrameError::Case::noImage);
    }
    token.throwIfCancelled();
  }

  // The project, its document path and the identities are copied in, as commit calls this through
  // the staged output.
  auto validator = [project, projectDocumentURL, identities = std::move(identities)](
                       const velka::ScopedFileIdentity& identity) {
    VideoExportService::assertNoSourceCollision(project, identity, projectDocumentURL, identities);
  };
  // Staging starts after rendering, so a failed render leaves no folder beside the destination. An
  // existing file under failIfExists is therefore also reported only now.
  auto staged = ExportPublish::begin(to, publish, scopedParent, std::move(validator));
  try {
    staged.withAbsentFileURLForWriter([&](const std::filesystem::path& url) {
      if (writerOperation) {
        writerOperation(url);
      } else {
        writePNG(url, *image);
      }
    });
    staged.adoptWriterOutput();
    if (beforeCommit) beforeCommit();
    // The last look at the token. A cancellation after this line doesn't stop the commit.
    token.throwIfCancelled();
    staged.commit();
  } catch (...) {
    export_job::discardAfterFailure(staged, std::current_exception(), "frame export", frameLog());
    throw;
  }
}

}  // namespace tamrin::FrameExportService

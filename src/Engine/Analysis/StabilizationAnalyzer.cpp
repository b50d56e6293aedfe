#include "Engine/Analysis/StabilizationAnalyzer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <utility>
#include <vector>

#include "Engine/Analysis/ReaderCancellationHandle.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/Json/SaturatingCast.h"
#include "Platform/Media/AssetReaderTrackOutput.h"
#include "Platform/Media/FourCharCode.h"
#include "Platform/Media/GreyPixelFormat.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/System/Log.h"
#include "Platform/Vision/TranslationalImageRegistration.h"

namespace tamrin::StabilizationAnalyzer {

namespace fs = std::filesystem;
using platform::CMTime;
using platform::CMTimeRange;

// The pure rules of one analysis first, then the analysis that applies them.

std::optional<platform::CGSize> analysisDimensions(const platform::CGSize& stored, double downscaleMaxPixel) {
  if (!(stored.width > 0) || !(stored.height > 0)) return std::nullopt;
  const double scale = downscaleMaxPixel / std::max(stored.width, stored.height);
  if (!(scale < 1)) return stored;
  const auto side = [&](double length) {
    return static_cast<double>(std::max<std::int32_t>(1, platform::saturatingInt32(std::round(length * scale))));
  };
  return platform::CGSize{side(stored.width), side(stored.height)};
}

ShiftKind classifyShift(double tx, double ty, const platform::CGSize& downDim) {
  const double ratio = std::hypot(tx, ty) / std::max(1.0, std::min(downDim.width, downDim.height));
  if (ratio > sceneCutFraction) return ShiftKind::sceneCut;
  if (ratio > outlierFraction) return ShiftKind::outlier;
  return ShiftKind::motion;
}

double smoothingWidthFrames(float nominalFrameRate, double sigmaSeconds) {
  const double fps = nominalFrameRate > 0 ? static_cast<double>(nominalFrameRate) : 30.0;
  return std::max(std::min(fps, analysisFrameRateCap) * sigmaSeconds, 0.5);
}

bool readerStartFailureIsCancellation(bool taskIsCancelled, platform::AssetReaderStatus readerStatus) {
  return taskIsCancelled || readerStatus == platform::AssetReaderStatus::cancelled;
}

namespace {

const platform::Log& log() {
  static const platform::Log instance("StabilizationAnalyzer");
  return instance;
}

std::string fileName(const fs::path& url) { return url.filename().string(); }

// What one analysis was asked for.
struct Run {
  fs::path url;
  CMTimeRange sourceRange;
  bool tripod;
  double sigmaSeconds;
  double downscaleMaxPixel;
  Progress progress;
  MakeAsset makeAsset;
  std::uint64_t retryDelayNanoseconds;
  Sleep sleep;
  platform::CancellationToken token;
  std::shared_ptr<ReaderCancellationHandle> handle;
};

struct VideoSource {
  std::shared_ptr<platform::Asset> asset;
  std::shared_ptr<platform::AssetTrack> track;
};

std::optional<VideoSource> loadFirstVideoTrack(const fs::path& url, const MakeAsset& makeAsset) {
  auto asset = makeAsset(url);
  if (!asset) return std::nullopt;
  const auto tracks = asset->loadTracks(platform::kCMMediaType_Video);
  if (tracks.empty()) return std::nullopt;
  return VideoSource{std::move(asset), tracks.front()};
}

// The file's first video track, looked for a second time after a pause when the first look finds
// none.
VideoSource loadSource(const Run& run) {
  std::optional<VideoSource> source;
  try {
    source = retryOnceIfNil<VideoSource>(
        run.retryDelayNanoseconds, [&] { return loadFirstVideoTrack(run.url, run.makeAsset); }, run.sleep, run.token);
  } catch (const platform::CancellationError&) {
    throw;
  } catch (const std::exception& error) {
    log().error("loadTracks(.video) threw for {}: {}", fileName(run.url), error.what());
    throw AnalyzerError::failed(trackLoadFailedMessage());
  }
  if (!source) throw AnalyzerError::noVideoTrack();
  return std::move(*source);
}

// A range the controller could not map (invalid, or not a finite span) is no range to read.
void requireReadableRange(const CMTimeRange& range) {
  if (!platform::CMTimeRangeIsValid(range) || !std::isfinite(range.start.seconds()) ||
      !std::isfinite(range.duration.seconds())) {
    throw AnalyzerError::readerInitFailed();
  }
}

struct FrameReading {
  std::shared_ptr<platform::AssetReader> reader;
  std::shared_ptr<platform::AssetReaderTrackOutput> output;
};

// The source range's frames, started. Registration looks at grey levels alone, so the decoder's
// scaler makes only the luma plane, at the analysis size when the stored size is known; otherwise
// (or when frames come larger than announced) the frame is reduced when it is registered.
FrameReading startReading(const Run& run, const VideoSource& source) {
  FrameReading reading;
  try {
    reading.reader = platform::AssetReader::make(source.asset);
  } catch (const std::exception& error) {
    log().error("AVAssetReader(asset:) threw for {}: {}", fileName(run.url), error.what());
    throw AnalyzerError::readerInitFailed();
  }
  reading.reader->setTimeRange(run.sourceRange);
  platform::PixelBufferAttributes attributes{platform::kCVPixelFormatType_OneComponent8, {}, {}, {}};
  if (const auto size = analysisDimensions(source.track->naturalSize(), run.downscaleMaxPixel)) {
    attributes.width = platform::saturatingInt32(size->width);
    attributes.height = platform::saturatingInt32(size->height);
  }
  reading.output = platform::AssetReaderTrackOutput::make(source.track, attributes);
  if (!reading.output || !reading.reader->canAddOutput(*reading.output)) {
    if (run.token.isCancelled()) throw platform::CancellationError();
    throw AnalyzerError::readerInitFailed();
  }
  reading.output->alwaysCopiesSampleData = false;
  reading.reader->addOutput(reading.output);
  if (!reading.reader->startReading()) {
    if (readerStartFailureIsCancellation(run.token.isCancelled(), reading.reader->status())) {
      throw platform::CancellationError();
    }
    const auto error = reading.reader->error();
    log().error("startReading failed for {}: {}", fileName(run.url), error ? error->description() : "");
    throw AnalyzerError::failed(readStartFailedMessage());
  }
  return reading;
}

// Drops the reader's cancel action on every way out once reading has started.
struct ClearOnExit {
  ReaderCancellationHandle& handle;
  ~ClearOnExit() { handle.clear(); }
};

// Below this correlation peak two frames share no picture (a cut to another shot): the peak's
// place is noise, not a translation, so the registration counts as failed. Consecutive frames of
// one shot correlate far above it.
constexpr float minimumRegistrationConfidence = 0.2f;

Shift measuredShift(const platform::RegistrationFrame& previous, const platform::RegistrationFrame& current) {
  try {
    const auto observation = platform::registerTranslation(previous, current);
    if (observation && observation->confidence >= minimumRegistrationConfidence) {
      return {observation->tx, observation->ty};
    }
  } catch (const std::exception&) {
    // A frame that cannot be registered counts as no shift.
  }
  return {};
}

// One frame pair's registration, run by a worker or, when none has started it yet, by whoever
// needs its result: an analysis that itself runs on the worker pool never waits for a job queued
// behind it.
class PendingShift {
 public:
  PendingShift(std::optional<platform::RegistrationFrame> previous, std::optional<platform::RegistrationFrame> current)
      : previous_(std::move(previous)), current_(std::move(current)), result_(promise_.get_future()) {}
  void run() {
    if (claimed_.exchange(true)) return;
    promise_.set_value(previous_ && current_ ? measuredShift(*previous_, *current_) : Shift{});
    previous_.reset();
    current_.reset();
  }
  Shift take() {
    run();
    return result_.get();
  }

 private:
  std::optional<platform::RegistrationFrame> previous_, current_;
  std::atomic<bool> claimed_{false};
  std::promise<Shift> promise_;
  std::future<Shift> result_;
};

// The analysed frames' times, each frame's motion from the one before and where each shot starts.
// Registrations run on the worker pool while the next frames decode; their shifts are taken in
// frame order. A few in flight keep every core busy without holding many frames.
class FrameMotion {
 public:
  // `image` is nothing for a frame too small to register: it measures no shift, as a failed
  // registration. The first frame's size is the analysis size the shifts are judged against.
  void add(CMTime pts, std::optional<platform::RegistrationFrame> image, const platform::PixelBuffer& buffer) {
    if (downDim_.width == 0 && downDim_.height == 0) {
      downDim_ = image ? platform::CGSize{double(image->width()), double(image->height())}
                       : platform::CGSize{double(buffer.width()), double(buffer.height())};
    }
    times_.push_back(pts);
    auto job = std::make_shared<PendingShift>(previous_, image);
    pending_.push_back(job);
    platform::WorkerPool::shared().post([job] { job->run(); });
    if (pending_.size() - classified_ > maxInFlight) classifyNext();
    previous_ = std::move(image);
  }

  std::size_t frameCount() const { return times_.size(); }

  // Waits for the registrations still running.
  void finish() {
    while (classified_ < pending_.size()) classifyNext();
  }

  KeyframeTrack<StabilizationSample> correction(bool tripod, double sigmaFrames) const {
    return buildCorrection(times_, deltas_, segmentStart_, downDim_, tripod, sigmaFrames, 0.1);
  }

 private:
  static constexpr std::size_t maxInFlight = 8;

  void classifyNext() {
    const std::size_t index = classified_++;
    const Shift alignment = pending_[index]->take();
    if (index == 0) {  // the first analysed frame starts the first shot
      record({}, true);
      return;
    }
    switch (classifyShift(alignment.dx, alignment.dy, downDim_)) {
      case ShiftKind::sceneCut:
        record({}, true);
        break;
      case ShiftKind::outlier:
        record({}, false);
        break;
      case ShiftKind::motion:
        // The alignment moves this frame back onto the previous one; the content moved the other way.
        record({-alignment.dx, -alignment.dy}, false);
        break;
    }
  }

  void record(Shift delta, bool startsShot) {
    deltas_.push_back(delta);
    segmentStart_.push_back(startsShot);
  }

  std::vector<CMTime> times_;
  std::vector<Shift> deltas_;
  std::vector<bool> segmentStart_;
  platform::CGSize downDim_{0, 0};
  std::optional<platform::RegistrationFrame> previous_;
  std::vector<std::shared_ptr<PendingShift>> pending_;
  std::size_t classified_ = 0;
};

// The frame's grey levels at the analysis size (the reader has scaled it unless the stored size
// was unknown); nothing for a frame too small to register.
std::optional<platform::RegistrationFrame> registrationFrameOf(const platform::PixelBuffer& buffer,
                                                               double downscaleMaxPixel) {
  try {
    return platform::RegistrationFrame::make(buffer, downscaleMaxPixel);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void reportProgress(const Run& run, const CMTime& pts) {
  const double startSeconds = run.sourceRange.start.seconds();
  const double durationSeconds = std::max(run.sourceRange.duration.seconds(), 0.0001);
  const double fraction = (pts.seconds() - startSeconds) / durationSeconds;
  run.progress(fraction > 0 ? std::min(fraction, 1.0) : 0.0);
}

// Every frame read, at most 30 a second (a frame closer than 1/30 s to the last analysed one is
// skipped), with progress every eighth analysed frame.
void analyseFrames(const Run& run, const FrameReading& reading, FrameMotion& motion) {
  const CMTime minimumGap = platform::CMTimeMake(20, 600);
  CMTime lastAnalysed = platform::kCMTimeInvalid;
  while (reading.reader->status() == platform::AssetReaderStatus::reading) {
    const auto sample = reading.output->copyNextSampleBuffer();
    if (!sample) break;
    throwIfReaderTaskCancelled(run.token.isCancelled(), *run.handle);
    const auto& buffer = sample->imageBuffer();
    if (!buffer) continue;
    const CMTime pts = sample->presentationTimeStamp();
    if (platform::CMTimeIsValid(lastAnalysed) &&
        platform::CMTimeCompare(platform::CMTimeSubtract(pts, lastAnalysed), minimumGap) < 0) {
      continue;
    }
    motion.add(pts, registrationFrameOf(*buffer, run.downscaleMaxPixel), *buffer);
    if (motion.frameCount() % 8 == 0 && run.progress) reportProgress(run, pts);
    lastAnalysed = pts;
  }
}

// A reading that stopped before the range's end ends the analysis: cancelled, or failed.
void requireReadToTheEnd(const Run& run, platform::AssetReader& reader) {
  throwIfReaderTaskCancelled(run.token.isCancelled(), *run.handle);
  switch (reader.status()) {
    case platform::AssetReaderStatus::cancelled:
      throw platform::CancellationError();
    case platform::AssetReaderStatus::failed: {
      const auto error = reader.error();
      log().error("reader failed mid-analysis for {}: {}", fileName(run.url), error ? error->description() : "");
      throw AnalyzerError::failed(readInterruptedMessage());
    }
    default:
      break;
  }
}

ClipStabilization measure(const Run& run) {
  if (run.token.isCancelled()) throw platform::CancellationError();
  const VideoSource source = loadSource(run);
  const double sigmaFrames = smoothingWidthFrames(source.track->nominalFrameRate(), run.sigmaSeconds);
  requireReadableRange(run.sourceRange);
  const FrameReading reading = startReading(run, source);

  ReaderCancellationHandle& handle = *run.handle;
  handle.install([reader = reading.reader] { reader->cancelReading(); });
  const ClearOnExit clearOnExit{handle};
  throwIfReaderTaskCancelled(run.token.isCancelled(), handle);

  FrameMotion motion;
  analyseFrames(run, reading, motion);
  motion.finish();
  requireReadToTheEnd(run, *reading.reader);
  if (run.progress) run.progress(1.0);

  ClipStabilization result;
  result.enabled = true;
  result.tripod = run.tripod;
  result.strength = 1.0;
  result.correction = motion.correction(run.tripod, sigmaFrames);
  result.analyzedSourceRange = CodableCMTimeRange(run.sourceRange);
  return result;
}

platform::Task<ClipStabilization> measured(Run run) { co_return measure(run); }

}  // namespace

std::shared_ptr<platform::Asset> makeURLAsset(const fs::path& url) { return platform::Asset::make(url); }

void sleepUnlessCancelled(std::uint64_t nanoseconds, const platform::CancellationToken& token) {
  std::mutex mutex;
  std::condition_variable woken;
  bool cancelled = false;
  auto registration = token.onCancel([&] {
    std::lock_guard guard(mutex);
    cancelled = true;
    woken.notify_all();
  });
  std::unique_lock guard(mutex);
  woken.wait_for(guard, std::chrono::nanoseconds(platform::saturatingInt64(static_cast<double>(nanoseconds))),
                 [&] { return cancelled; });
  guard.unlock();
  registration.reset();
  if (token.isCancelled()) throw platform::CancellationError();
}

platform::Task<ClipStabilization> analyze(fs::path url, CMTimeRange sourceRange, bool tripod, double sigmaSeconds,
                                          double downscaleMaxPixel, Progress progress, MakeAsset makeAsset,
                                          std::uint64_t retryDelayNanoseconds, SourceReaderLeasing& readerLeases,
                                          Sleep sleep) {
  auto handle = std::make_shared<ReaderCancellationHandle>();
  const platform::CancellationToken token = co_await platform::currentCancellation();
  // The handler can fire on any thread; it reaches the reader only through the handle.
  const platform::CancellationRegistration registration = token.onCancel([handle] { handle->cancel(); });
  Run run{url,   sourceRange,           tripod,          sigmaSeconds, downscaleMaxPixel, std::move(progress),
          std::move(makeAsset), retryDelayNanoseconds, std::move(sleep), token, handle};
  co_return co_await readerLeases.withLease<ClipStabilization>(std::move(url), "stabilization-analysis",
                                                               measured(std::move(run)));
}

platform::Task<ClipStabilization> analyze(fs::path url, CMTimeRange sourceRange, bool tripod, double sigmaSeconds,
                                          double downscaleMaxPixel, Progress progress) {
  return analyze(std::move(url), sourceRange, tripod, sigmaSeconds, downscaleMaxPixel, std::move(progress),
                 makeURLAsset, 300'000'000, SourceReaderLeasePool::shared());
}

}  // namespace tamrin::StabilizationAnalyzer

namespace tamrin {

platform::Task<ClipStabilization> DefaultStabilizationAnalyzer::analyze(std::filesystem::path url,
                                                                        platform::CMTimeRange sourceRange, bool tripod,
                                                                        StabilizationAnalyzer::Progress progress) {
  return StabilizationAnalyzer::analyze(std::move(url), sourceRange, tripod, 0.5, 480, std::move(progress));
}

}  // namespace tamrin

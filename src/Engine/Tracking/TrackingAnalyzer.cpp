/*
 * Tracks a framed object through a video's frames and turns the observations into a path.
 * `analyze` checks the arguments, moves to the worker pool, ties cancellation to a shared handle
 * and awaits the run under a file lease. The run validates the anchor, starts a reader, feeds
 * frames to the tracker and passes each result after the anchor's to the path builder, which
 * decides whether the object is lost. Tracking lags one frame behind reading, so the pending frame
 * and its time are carried between steps.
 */
#include "Engine/Tracking/TrackingAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "Engine/Analysis/ReaderCancellationHandle.h"
#include "Engine/Tracking/SampleReadAhead.h"
#include "Engine/Tracking/TrackingCore.h"
#include "Engine/Tracking/TrackingSource.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/Json/SaturatingCast.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Media/SampleCursor.h"
#include "Platform/System/Log.h"
#include "Platform/Vision/ObjectTracker.h"

namespace tamrin {

namespace {

using platform::CMTime;
using Case = TrackingAnalyzerError::Case;
using Handle = StabilizationAnalyzer::ReaderCancellationHandle;

// Decoded frames held ahead of the tracker: enough to ride out a slow frame of either side.
constexpr std::size_t kReadAheadFrames = 4;

const platform::Log& log() {
  static const platform::Log instance("TrackingAnalyzer");
  return instance;
}

[[noreturn]] void fail(Case kind) { throw TrackingAnalyzerError(kind); }

struct Request {
  std::filesystem::path url;
  platform::CMTimeRange sourceRange;
  CMTime anchor;
  NormalizedSourceRect roi;
  double downscaleMaxPixel = TrackingAnalyzer::defaultDownscaleMaxPixel;
  TrackingAnalyzer::Progress progress;
  TrackingAnalyzer::MakeAsset makeAsset;
};

// The analysis image of a stored frame: scaled to `maxPixel` on its longer side, never enlarged.
platform::CGSize analysisSize(const platform::CGSize& raw, double maxPixel) {
  const double scale = maxPixel / std::max(raw.width, raw.height);
  // A 1920 by 1080 frame with a limit of 480 has scale 0.25 and becomes 480 by 270. Written as a
  // negation, the test also returns the raw size when the scale is not a number.
  if (!(scale < 1)) return raw;
  // The floor of 1 matters for extreme shapes: 4000 by 3 at a limit of 480 would otherwise round
  // to a height of 0.
  return {static_cast<double>(std::max<std::int64_t>(1, platform::saturatingInt64(std::round(raw.width * scale)))),
          static_cast<double>(std::max<std::int64_t>(1, platform::saturatingInt64(std::round(raw.height * scale))))};
}

// One analysis, run under the lease: the reader, the tracker and the builder belong to it.
class TrackingRun {
 public:
  TrackingRun(Request request, platform::CancellationToken token, std::shared_ptr<Handle> handle)
      : request_(std::move(request)), token_(std::move(token)), handle_(std::move(handle)),
        file_(TrackingSource::fileName(request_.url)) {}

  TrackedAnalysis run() {
    throwIfCancelled();
    report(0);
    open();
    // Whatever way the run ends once reading has started, the reader stops and the cancel
    // action goes.
    struct Stop {
      TrackingRun& run;
      ~Stop() {
        // The reader is still null if creating it threw. This guard stands before `startReader` so
        // that a throw after the cancel action is installed also clears it.
        if (run.reader_ && run.reader_->status() == platform::AssetReaderStatus::reading) run.reader_->cancelReading();
        run.handle_->clear();
      }
    } stop{*this};
    startReader();
    // A loss skips `endOfStream`, because `readFrames` has then cancelled the reader itself and
    // that status would be taken for a cancelled task.
    if (!readFrames()) endOfStream();
    return finish();
  }

 private:
  void throwIfCancelled() { StabilizationAnalyzer::throwIfReaderTaskCancelled(token_.isCancelled(), *handle_); }

  void report(double fraction) const {
    if (request_.progress) request_.progress(fraction);
  }

  void open() {
    asset_ = request_.makeAsset(request_.url);
    track_ = TrackingSource::firstVideoTrack(*asset_, log(), file_);
    if (!TrackingSource::providesPreciseTiming(*asset_)) {
      log().error("asset lacks precise timing for {} — refusing approximate anchor validation", file_);
      fail(Case::readerInitFailed);
    }
    if (!track_->canProvideSampleCursors()) fail(Case::staleAnchor);
    // The anchor must be the presentation time of a real sample, not a time between two.
    std::unique_ptr<platform::SampleCursor> cursor;
    try {
      cursor = track_->makeSampleCursor(request_.anchor);
    } catch (const platform::MediaError&) {
      fail(Case::staleAnchor);
    }
    // The cursor may land on a neighbouring sample, so its time is compared exactly. With samples
    // at 1.00 and 1.04 seconds, an anchor of 1.01 is refused.
    if (!cursor || cursor->presentationTimeStamp() != request_.anchor) fail(Case::staleAnchor);
  }

  void startReader() {
    try {
      reader_ = platform::AssetReader::make(asset_);
    } catch (const platform::MediaError& e) {
      log().error("AVAssetReader(asset:) threw for {}: {}", file_, e.errorDescription());
      fail(Case::readerInitFailed);
    }
    // Frames before the anchor are never read.
    reader_->setTimeRange(platform::CMTimeRangeFromTimeToTime(request_.anchor, request_.sourceRange.end()));
    const platform::CGSize raw = track_->naturalSize();
    // The negated comparisons also reject sizes that are not numbers, which would otherwise reach
    // the scaling.
    if (!(raw.width >= 1) || !(raw.height >= 1) || !std::isfinite(raw.width) || !std::isfinite(raw.height)) {
      log().error("no stored frame size for {}", file_);
      fail(Case::readerInitFailed);
    }
    rawSize_ = raw;
    // The decoder's scaler makes the analysis image: one pass from the decoded planes.
    analysisSize_ = analysisSize(raw, request_.downscaleMaxPixel);
    output_ = TrackingSource::addBGRAOutput(*reader_, track_, analysisSize_);
    // A missing output can be a side effect of cancelling, so the token is asked first; a
    // cancelled task must not be reported as a reader failure. The failed start below follows the
    // same rule.
    if (!output_) {
      if (token_.isCancelled()) throw platform::CancellationError();
      fail(Case::readerInitFailed);
    }
    if (!reader_->startReading()) {
      if (token_.isCancelled() || reader_->status() == platform::AssetReaderStatus::cancelled)
        throw platform::CancellationError();
      log().error("startReading failed for {}: {}", file_, TrackingSource::readerErrorText(*reader_));
      fail(Case::readFailed);
    }
    // The action holds its own reference to the reader, so it stays valid whichever thread
    // cancels. The check after it catches a cancel that arrived before there was an action to run.
    handle_->install([reader = reader_] { reader->cancelReading(); });
    throwIfCancelled();
  }

  // An empty result means the tracker found nothing, which is not an error here. Only a request
  // that didn't throw is counted.
  std::optional<platform::DetectedObjectObservation> perform(const platform::PixelBuffer& image, bool last) {
    tracker_->isLastFrame = last;
    std::optional<platform::DetectedObjectObservation> observation;
    try {
      observation = tracker_->perform(image);
    } catch (const platform::VisionError& e) {
      log().error("VNTrackObjectRequest failed for {}: {}", file_, e.errorDescription());
      fail(Case::trackingFailed);
    }
    ++visionRequestCount_;
    return observation;
  }

  // Tracks the pending frame and judges it; false once the object is lost.
  bool trackPending(bool last) {
    const auto observation = perform(*pending_, last);
    // The anchor already holds the seed sample: its result only carries the chain on.
    if (pendingPTS_ == request_.anchor) {
      if (observation) tracker_->inputObservation = *observation;
      return true;
    }
    // A frame without an observation still goes to the builder, with no box and confidence 0, so
    // the builder also judges the gaps.
    TrackingCore::RawObservation raw{pendingPTS_, std::nullopt, 0};
    if (observation) {
      raw.boundingBox = observation->boundingBox;
      raw.confidence = static_cast<double>(observation->confidence);
    }
    const auto verdict = builder_->ingest(raw);
    if (verdict.kind == TrackingCore::Verdict::Kind::lost) return false;
    // When the verdict doesn't allow chaining, the tracker keeps its earlier input observation, so
    // a doubtful box does not steer the next frame.
    if (verdict.chainForVision() && observation) tracker_->inputObservation = *observation;
    return true;
  }

  // Runs once, on the first frame with an image, which must be the anchor itself. The region is
  // measured on the scaled image: a width of 0.01 on 480 pixels is 4.8, under the minimum of 8,
  // and is refused.
  void seed(const CMTime& pts) {
    if (pts != request_.anchor) fail(Case::staleAnchor);
    const auto& roi = request_.roi;
    if (!(roi.width * analysisSize_.width >= TrackingAnalyzer::minimumROISidePixels) ||
        !(roi.height * analysisSize_.height >= TrackingAnalyzer::minimumROISidePixels))
      fail(Case::roiTooSmall);
    tracker_.emplace(platform::DetectedObjectObservation{platform::CGRectMake(roi.x, roi.y, roi.width, roi.height), 1});
    builder_.emplace(roi, pts, analysisSize_, TrackingCore::Thresholds::v1());
  }

  // The frame loop. The tracker runs one analysed frame behind, so the last frame of the stream
  // can be flagged as last. Returns true when the object was lost before the end.
  bool readFrames() {
    const CMTime minimumGap = platform::CMTimeMake(20, 600);  // 1/30 s
    const double anchorSeconds = request_.anchor.seconds();
    // The lower bound keeps the progress division below away from zero when the anchor lies at the
    // very end.
    const double span = std::max(request_.sourceRange.end().seconds() - anchorSeconds, 0.0001);
    CMTime lastAnalyzed = platform::kCMTimeInvalid;
    // The next frames decode while this one is tracked; what was read ahead is still analysed
    // after the reader has finished.
    SampleReadAhead ahead(reader_, output_, kReadAheadFrames);
    // Leaving this function destroys `ahead`, which joins its thread, so no decode is still
    // running when the reader's status is examined afterwards.
    while (const auto sample = ahead.next()) {
      throwIfCancelled();
      const auto& image = sample->imageBuffer();
      if (!image) continue;
      const CMTime pts = sample->presentationTimeStamp();
      // Gaps count from the last analysed frame: 60 fps is analysed on every second frame.
      if (lastAnalyzed.isValid() && platform::CMTimeCompare(pts - lastAnalyzed, minimumGap) < 0) continue;
      if (!builder_) seed(pts);
      ++analyzedFrameCount_;
      // For frames A, B and C, A only seeds, B's arrival tracks A, C's arrival tracks B, and
      // `endOfStream` tracks C. If B turns out lost, C has already been counted as analysed but is
      // never tracked, giving 3 frames and 2 requests.
      if (pending_ && !trackPending(false)) {
        reader_->cancelReading();
        pending_.reset();
        return true;
      }
      if (request_.progress && analyzedFrameCount_ % 8 == 0) {
        // With the anchor at 2 s and the range ending at 10 s, a frame at 4 s reports 2 / 8 =
        // 0.25. A value that is not a number is reported as 0.
        const double fraction = (pts.seconds() - anchorSeconds) / span;
        report(std::isnan(fraction) || fraction < 0 ? 0 : std::min(fraction, 1.0));
      }
      pending_ = image;
      pendingPTS_ = pts;
      lastAnalyzed = pts;
    }
    return false;
  }

  // The frame loop ends the same way for a finished, failed or cancelled reader, so the status is
  // what tells them apart. Cancellation and failure must be ruled out before the last frame is
  // tracked.
  void endOfStream() {
    throwIfCancelled();
    if (reader_->status() == platform::AssetReaderStatus::cancelled) throw platform::CancellationError();
    if (reader_->status() == platform::AssetReaderStatus::failed) {
      log().error("reader failed mid-tracking for {}: {}", file_, TrackingSource::readerErrorText(*reader_));
      fail(Case::readFailed);
    }
    if (pending_ && tracker_) (void)trackPending(true);  // tracking is over whatever it says
  }

  TrackedAnalysis finish() {
    report(1);
    // Without a builder no frame with an image arrived, so the anchor was never confirmed.
    if (!builder_) fail(Case::staleAnchor);
    std::optional<TrackedPath> path;
    try {
      path.emplace(builder_->finish(request_.sourceRange, TrackingAnalyzer::rdpTolerancePixels));
    } catch (const TrackedPath::ValidationError& e) {
      log().error("path build failed for {}: {}", file_, e.what());
      fail(Case::trackingFailed);
    }
    // Logged before the return because the path is moved out there.
    log().info("tracking analyzed {} frames, {} Vision requests, {} accepted, {} keys, lost={} for {}",
               analyzedFrameCount_, visionRequestCount_, builder_->acceptedCount(), path->offsets().count(),
               builder_->isLost(), file_);
    // The values are matched to the result's fields by position, so their order must follow the
    // struct. The size is the stored frame's, not that of the scaled image.
    return TrackedAnalysis{std::move(*path),
                           platform::saturatingInt64(std::round(rawSize_.width)),
                           platform::saturatingInt64(std::round(rawSize_.height)),
                           analyzedFrameCount_,
                           visionRequestCount_,
                           builder_->acceptedCount()};
  }

  // Must stay declared before `file_`, whose initialiser reads the URL from this member after the
  // argument has been moved into it.
  Request request_;
  platform::CancellationToken token_;
  std::shared_ptr<Handle> handle_;
  std::string file_;
  std::shared_ptr<platform::Asset> asset_;
  std::shared_ptr<platform::AssetTrack> track_;
  std::shared_ptr<platform::AssetReader> reader_;
  std::shared_ptr<platform::AssetReaderTrackOutput> output_;
  platform::CGSize rawSize_, analysisSize_;
  std::optional<platform::ObjectTracker> tracker_;
  std::optional<TrackingCore::PathBuilder> builder_;
  // The analysed frame still waiting to be tracked; `pendingPTS_` is its time and the two are set
  // together.
  std::shared_ptr<platform::PixelBuffer> pending_;
  CMTime pendingPTS_ = platform::kCMTimeInvalid;
  std::int64_t analyzedFrameCount_ = 0;
  std::int64_t visionRequestCount_ = 0;
};

// Parameters are taken by value so that they live in the coroutine's own frame, however late the
// lease lets it start.
platform::Task<TrackedAnalysis> leasedRun(Request request, platform::CancellationToken token,
                                          std::shared_ptr<Handle> handle) {
  TrackingRun run(std::move(request), std::move(token), std::move(handle));
  co_return run.run();
}

}  // namespace

// The lease provider is taken by reference, so the caller must keep it alive until the task has
// finished.
platform::Task<TrackedAnalysis> TrackingAnalyzer::analyze(std::filesystem::path url, platform::CMTimeRange sourceRange,
                                                          CMTime anchorFramePTS, NormalizedSourceRect roi,
                                                          double downscaleMaxPixel, Progress progress,
                                                          MakeAsset makeAsset, SourceReaderLeasing& readerLeases) {
  // Refusals that need no file come first.
  if (!roi.isValid()) fail(Case::invalidROI);
  if (!sourceRange.isValid() || !std::isfinite(sourceRange.duration.seconds())) fail(Case::staleAnchor);
  if (!sourceRange.containsTime(anchorFramePTS)) fail(Case::staleAnchor);
  co_await platform::resumeOn(platform::WorkerPool::shared());
  const auto token = co_await platform::currentCancellation();
  auto handle = std::make_shared<Handle>();
  // Kept in a named local so that the registration lasts until the leased run is over. The handle
  // is shared because both the callback and the run use it.
  const auto registration = token.onCancel([handle] { handle->cancel(); });
  Request request{std::move(url), sourceRange, anchorFramePTS, roi, downscaleMaxPixel, std::move(progress),
                  std::move(makeAsset)};
  // A separate copy is needed: the request is moved from in the same call, and the order in which
  // arguments are evaluated is not fixed.
  const std::filesystem::path leased = request.url;
  co_return co_await readerLeases.withLease<TrackedAnalysis>(leased, "title-tracking-analysis",
                                                            leasedRun(std::move(request), token, handle));
}

// Hands back the long form's task directly, so the checks, thread change and cancellation are the
// same for both forms.
platform::Task<TrackedAnalysis> TrackingAnalyzer::analyze(std::filesystem::path url, platform::CMTimeRange sourceRange,
                                                          CMTime anchorFramePTS, NormalizedSourceRect roi,
                                                          Progress progress) {
  return analyze(std::move(url), sourceRange, anchorFramePTS, roi, defaultDownscaleMaxPixel, std::move(progress),
                 &TrackingAnalyzer::makePreciseAsset, SourceReaderLeasePool::shared());
}

// Raises the same error that the run gives for an asset without precise timing.
void TrackingAnalyzer::validatePreciseTiming(bool providesPreciseTiming) {
  if (!providesPreciseTiming) fail(Case::readerInitFailed);
}

// `open` refuses an asset without precise timing, so the option is requested here; a replacement
// passed as `makeAsset` has to meet the same condition.
std::shared_ptr<platform::Asset> TrackingAnalyzer::makePreciseAsset(const std::filesystem::path& url) {
  return platform::Asset::make(url, platform::AssetOptions{true});
}

}  // namespace tamrin

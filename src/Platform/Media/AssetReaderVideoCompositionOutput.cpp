#include "Platform/Media/AssetReaderVideoCompositionOutput.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/Json/SaturatingCast.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/CompositionSourceFeeder.h"
#include "Platform/Media/ConverterPool.h"
#include "Platform/Media/FFmpegDecoder.h"
#include "Platform/Media/FrameGrid.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/RGBA64Conversion.h"
#include "Platform/Media/ScaledSourcePictures.h"

namespace platform {
namespace {

FourCharCode formatOr(const PixelBufferAttributes& attributes, FourCharCode fallback) {
  return attributes.pixelFormatType.value_or(fallback);
}

std::size_t bufferBytes(FourCharCode format, int width, int height) {
  const std::size_t pixels = std::size_t(width) * std::size_t(height);
  if (format == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange || format == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange)
    return pixels * 3 / 2;
  if (format == kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange) return pixels * 3;
  if (format == kCVPixelFormatType_64RGBALE || format == kCVPixelFormatType_64RGBAHalf) return pixels * 8;
  if (format == kCVPixelFormatType_128RGBAFloat) return pixels * 16;
  return pixels * 4;
}

std::string describe(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

// Behind the consumer's clock by this long (at its rate), the sources may skip ahead to a key
// frame; short of it, passing over frames catches up soon enough.
constexpr double kBehindBeforeSkippingAhead = 0.5;
// How long decoding anew from a key frame takes to its first frames, roughly (a phone's 4K with
// frame threads): a skip ahead aims that far past the clock.
constexpr double kSkipAheadLead = 0.2;

}  // namespace

struct AssetReaderVideoCompositionOutput::Pipeline : std::enable_shared_from_this<Pipeline> {
  std::shared_ptr<const VideoComposition> composition;
  std::shared_ptr<CustomVideoCompositor> compositor;
  std::shared_ptr<VideoCompositionRenderContext> context;
  std::shared_ptr<ReverseFrameBudget> reverseBudget;  // declared before the feeders, which use it
  std::map<std::int32_t, std::unique_ptr<CompositionSourceFeeder>> feeders;
  // Each track's pictures in the compositor's source format; 8-bit 4:2:0 ones, where the
  // compositor takes them, as decoded (the luma plane shared), so it converts only what it reads.
  struct SourceConverters {
    std::unique_ptr<ConverterPool> declared;
    std::unique_ptr<ConverterPool> videoRange420, fullRange420;
    // 8-bit 4:4:4 pictures (those kept scaled for reading backwards, or decoded so), handed on
    // as they are.
    std::unique_ptr<ConverterPool> videoRange444, fullRange444;

    std::shared_ptr<PixelBuffer> convert(const AVFrame* frame, const ColorTags& container) {
      if (videoRange420) {
        if (const auto format = VideoFrameConverter::sharedYCbCr420Format(frame, container))
          return (*format == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange ? fullRange420 : videoRange420)
              ->convert(frame, container);
        if (const auto format = VideoFrameConverter::sharedYCbCr444Format(frame, container))
          return (*format == kPixelFormat444YpCbCr8PlanarFullRange ? fullRange444 : videoRange444)
              ->convert(frame, container);
      }
      return declared->convert(frame, container);
    }
  };
  std::map<std::int32_t, SourceConverters> sourceConverters;
  std::shared_ptr<ScaledSourcePictures> scaledPictures;  // when sources come at their drawn size
  std::unique_ptr<ConverterPool> outputConverter;
  std::shared_ptr<PixelBufferPool> outputPool;  // for frames the row writers convert
  FourCharCode outputFormat = 0;
  std::shared_ptr<const FormatDescription> description;
  CMTime start, end, frameDuration;
  bool followsGrid = false;  // see followsFrameGrid
  std::function<AssetReaderVideoCompositionOutput::ConsumerClock()> consumerClock;  // unset backwards
  std::int64_t maxAhead = 8;
  const std::atomic<bool>* cancelled = nullptr;

  std::mutex mutex;
  std::condition_variable changed;
  // Composed frames by index; a frame passed over is there as nullptr.
  std::map<std::int64_t, std::shared_ptr<PixelBuffer>> results;
  std::int64_t issued = 0;
  std::int64_t delivered = 0;
  bool feedDone = false;
  bool stopping = false;
  int composing = 0;  // composing jobs under way on the pool
  std::deque<CMTimeRange> nextRanges;  // with random access: what follows the range being read
  bool final = true;
  std::optional<MediaError> failure;
  std::int64_t failureIndex = INT64_MAX;  // frames before it are still delivered, in order
  std::thread thread;

  void fail(MediaError error, std::int64_t index) {
    std::lock_guard lock(mutex);
    if (index < failureIndex) {
      failure = std::move(error);
      failureIndex = index;
    }
    changed.notify_all();
  }

  CMTime timeOf(std::int64_t k) const {
    if (!followsGrid || k == 0) return CMTimeAdd(start, CMTimeMultiply(frameDuration, static_cast<std::int32_t>(k)));
    // On from the grid frame that holds the start.
    return gridTime(frameIndexAt(start, frameDuration) + k, frameDuration);
  }

  // The frame whose time is the last at or before t.
  std::int64_t indexAt(const CMTime& t) const {
    if (!followsGrid) return frameIndexAt(CMTimeSubtract(t, start), frameDuration);
    return std::max<std::int64_t>(0, frameIndexAt(t, frameDuration) - frameIndexAt(start, frameDuration));
  }

  // Frames from..to-1 are not composed: they come out as passed over.
  void passOver(std::int64_t from, std::int64_t to) {
    std::lock_guard lock(mutex);
    for (std::int64_t k = from; k < to; ++k) results.emplace(k, nullptr);
    issued += to - from;
    changed.notify_all();
  }

  // Where decoding has fallen well behind the clock and a source's key frame lies well ahead of
  // its decoding on the way to the clock's frame, the sources that have one go on from it: the
  // frame from which the last of those key frames shows, past `k`; else `k`.
  std::int64_t skipAheadFrom(std::int64_t k, const AssetReaderVideoCompositionOutput::ConsumerClock& clock) {
    const double rate = std::max(clock.rate, 0.0);
    if (CMTimeGetSeconds(CMTimeSubtract(clock.time, timeOf(k))) < rate * kBehindBeforeSkippingAhead) return k;
    // Decoding anew takes a while before its first frame: a key frame just past the clock serves.
    const std::int64_t aim = indexAt(CMTimeAdd(clock.time, CMTimeMakeWithSeconds(rate * kSkipAheadLead, 90000)));
    if (aim <= k || CMTimeCompare(timeOf(aim), end) >= 0) return k;
    std::optional<CMTime> landing;
    for (const auto& [id, feeder] : feeders) {
      if (!feeder->skipsAheadFor(timeOf(aim))) continue;
      if (const auto shown = feeder->skipAhead(timeOf(aim)); shown && (!landing || CMTimeCompare(*shown, *landing) > 0))
        landing = shown;
    }
    if (!landing) return k;
    std::int64_t at = indexAt(*landing);
    if (CMTimeCompare(timeOf(at), *landing) < 0) ++at;
    return std::clamp(at, k + 1, aim);
  }

  void feed() {
    std::int64_t k = 0;
    try {
      for (;; ++k) {
        if (const CMTime at = timeOf(k); !CMTimeIsNumeric(at) || CMTimeCompare(at, end) >= 0) break;
        {
          std::unique_lock lock(mutex);
          changed.wait(lock, [&] { return stopping || failure || issued - delivered < maxAhead; });
          if (stopping || failure) break;
        }
        if (cancelled && cancelled->load()) break;
        // Well behind the consumer's clock, the sources go on from a key frame on the way to it.
        if (consumerClock && k > 0) {
          const std::int64_t at = skipAheadFrom(k, consumerClock());
          if (at > k) {
            passOver(k, at);
            k = at;
          }
        }
        const CMTime t = timeOf(k);
        for (const auto& [id, feeder] : feeders) feeder->reached(t);
        auto instruction = composition->instructionForTime(t);
        if (!instruction)
          throw MediaError(MediaError::Kind::invalidArgument,
                           "no composition instruction at " + CMTimeDescription(t));
        std::vector<std::int32_t> ids;
        if (instruction->requiredSourceTrackIDs) {
          ids = *instruction->requiredSourceTrackIDs;
        } else {
          for (const auto& [id, feeder] : feeders) ids.push_back(id);
        }
        std::vector<std::pair<std::int32_t, CompositionSourceFeeder::Frame>> sources;
        for (std::int32_t id : ids) {
          auto it = feeders.find(id);
          if (it == feeders.end()) continue;
          sources.emplace_back(id, it->second->frameAt(t));
        }
        {
          std::lock_guard lock(mutex);
          ++issued;
        }
        WorkerPool::shared().post([self = shared_from_this(), k, t, instruction, sources = std::move(sources)] {
          self->render(k, t, instruction, sources);
        });
      }
    } catch (const MediaError& error) {
      fail(error, k);
    } catch (const std::exception& error) {
      fail(MediaError(MediaError::Kind::decodeFailed, error.what()), k);
    }
    std::lock_guard lock(mutex);
    feedDone = true;
    changed.notify_all();
  }

  // What a track's picture of width × height is scaled to at t, where it is drawn smaller.
  std::optional<ScaledSourcePictures::Scaling> scaling(std::int32_t id, const CMTime& t,
                                                       const VideoCompositionInstruction& instruction, int width,
                                                       int height) const {
    const auto drawn = compositor->drawnSourceSize(instruction, id, t, CGSize{double(width), double(height)},
                                                   composition->renderSize, composition->renderScale);
    return drawn ? ScaledSourcePictures::scaling(*drawn, width, height) : std::nullopt;
  }

  void render(std::int64_t k, CMTime t, std::shared_ptr<const VideoCompositionInstruction> instruction,
              const std::vector<std::pair<std::int32_t, CompositionSourceFeeder::Frame>>& sources) {
    {
      std::lock_guard lock(mutex);
      if (k >= failureIndex || stopping) return;
      ++composing;
    }
    struct Composed {
      Pipeline& pipeline;
      ~Composed() {
        std::lock_guard lock(pipeline.mutex);
        --pipeline.composing;
        pipeline.changed.notify_all();
      }
    } composed{*this};
    std::map<std::int32_t, std::shared_ptr<PixelBuffer>> frames;
    std::map<std::int32_t, ScaledSourcePictures::Origin> scaledFrom;
    for (const auto& [id, source] : sources) {
      std::shared_ptr<PixelBuffer> buffer;
      if (const AVFrame* frame = source.frame.get()) {
        if (source.scaledFrom) {
          scaledFrom.emplace(id, *source.scaledFrom);  // scaled when it was kept ahead
        } else if (scaledPictures) {
          if (const auto scaled = scaling(id, t, *instruction, frame->width, frame->height))
            if ((buffer = scaledPictures->scaled(frame, source.container, *scaled)))
              scaledFrom.emplace(id, ScaledSourcePictures::Origin{CGSize{double(frame->width), double(frame->height)},
                                                                  scaledPictures->madeFrom(frame, source.container, *scaled)});
        }
        if (!buffer) buffer = sourceConverters.at(id).convert(frame, source.container);
        if (!buffer) {
          fail(MediaError(MediaError::Kind::decodeFailed, "a source frame could not be converted"), k);
          return;
        }
      }
      frames.emplace(id, std::move(buffer));
    }
    std::weak_ptr<Pipeline> weak = weak_from_this();
    auto request = std::make_shared<AsynchronousVideoCompositionRequest>(
        t, std::move(instruction), std::move(frames), context,
        [weak, k](std::shared_ptr<PixelBuffer> frame, std::exception_ptr error) {
          if (auto self = weak.lock()) self->finished(k, std::move(frame), error);
        });
    for (const auto& [id, origin] : scaledFrom) {
      request->setSourcePictureSize(id, origin.picture);
      request->setSourcePictureRegion(id, origin.region);
    }
    try {
      compositor->startRequest(request);
    } catch (...) {
      request->finishWithError(std::current_exception());
    }
  }

  void finished(std::int64_t k, std::shared_ptr<PixelBuffer> frame, std::exception_ptr error) {
    if (error) {
      fail(MediaError(MediaError::Kind::decodeFailed, "composing a frame failed: " + describe(error), error), k);
      return;
    }
    if (frame->pixelFormatType() != outputFormat) {
      auto converted = convertComposed(*frame);
      if (!converted) {
        fail(MediaError(MediaError::Kind::decodeFailed, "a composed frame could not be converted"), k);
        return;
      }
      frame = std::move(converted);
    }
    if (frame->isPlanar() && !frame->colorTags().yCbCrMatrix) {
      ColorTags matrix;
      matrix.yCbCrMatrix = defaultYCbCrMatrix(frame->height());
      frame->setColorTags(matrix);
    }
    std::lock_guard lock(mutex);
    results.emplace(k, std::move(frame));
    changed.notify_all();
  }

  // 16-bit frames go through the row writers; others through the general converter.
  std::shared_ptr<PixelBuffer> convertComposed(const PixelBuffer& frame) {
    std::shared_ptr<PixelBuffer> converted;
    if (frame.pixelFormatType() == kCVPixelFormatType_64RGBALE && rgba64::isTargetFormat(outputFormat)) {
      converted = outputPool ? outputPool->createPixelBuffer() : nullptr;
      if (!converted || converted->width() != frame.width() || converted->height() != frame.height())
        converted = PixelBuffer::create(outputFormat, frame.width(), frame.height());
      if (!converted) return nullptr;
      PixelBuffer::propagateAttachments(frame, *converted);
      if (!rgba64::convert(frame, *converted)) return nullptr;
      return converted;
    }
    converted = outputConverter->convert(frame.frame(), frame.colorTags());
    if (converted) PixelBuffer::propagateAttachments(frame, *converted);
    return converted;
  }

  void stop() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
      changed.notify_all();
    }
    if (thread.joinable()) thread.join();
    // Jobs still queued on the pool may keep the pipeline past its reader, but none composes
    // once it has stopped: a compositor at work past its reader would outlive what it draws
    // with (at exit, the image layer's own tables). The decoding threads of the backward caches
    // must not outlive the reader's cancel flag they read.
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return composing == 0; });
    }
    for (auto& entry : feeders) entry.second->stopReadingBackwards();
  }

  // Frames on the grid from the start of `range` while before its end (or the instructions').
  void setRange(const CMTimeRange& range) {
    start = CMTimeIsNumeric(range.start) ? CMTimeMaximum(range.start, kCMTimeZero) : kCMTimeZero;
    const CMTime rangeEnd = CMTimeRangeGetEnd(range);
    end = CMTimeIsNumeric(rangeEnd) ? rangeEnd : composition->instructionsEnd();
  }

  // Under the lock, once every frame of the range so far was delivered: the feeding thread has
  // ended, and the decoders carry on from where they stand.
  void startNextRangeLocked(std::unique_lock<std::mutex>& lock) {
    const CMTimeRange range = nextRanges.front();
    nextRanges.pop_front();
    lock.unlock();
    if (thread.joinable()) thread.join();
    lock.lock();
    setRange(range);
    issued = delivered = 0;
    feedDone = false;
    thread = std::thread([self = shared_from_this()] { self->feed(); });
  }
};

std::shared_ptr<AssetReaderVideoCompositionOutput> AssetReaderVideoCompositionOutput::make(
    std::vector<std::shared_ptr<MutableCompositionTrack>> videoTracks, PixelBufferAttributes videoSettings) {
  if (videoTracks.empty()) return nullptr;
  for (const auto& track : videoTracks)
    if (!track || track->mediaType() != kCMMediaType_Video) return nullptr;
  const FourCharCode format = formatOr(videoSettings, kCVPixelFormatType_32BGRA);
  if (format != kCVPixelFormatType_64RGBALE && !rgba64::isTargetFormat(format)) return nullptr;
  return std::shared_ptr<AssetReaderVideoCompositionOutput>(
      new AssetReaderVideoCompositionOutput(std::move(videoTracks), std::move(videoSettings)));
}

AssetReaderVideoCompositionOutput::AssetReaderVideoCompositionOutput(
    std::vector<std::shared_ptr<MutableCompositionTrack>> tracks, PixelBufferAttributes settings)
    : tracks_(std::move(tracks)), settings_(std::move(settings)) {}

AssetReaderVideoCompositionOutput::~AssetReaderVideoCompositionOutput() {
  if (pipeline_) pipeline_->stop();
}

bool AssetReaderVideoCompositionOutput::belongsTo(const AssetReader& reader) const {
  const auto& composition = reader.composition();
  if (!composition) return false;
  return std::all_of(tracks_.begin(), tracks_.end(), [&](const auto& track) {
    return composition->track(track->trackID()) == track;
  });
}

void AssetReaderVideoCompositionOutput::start(AssetReader& reader) {
  reader_ = reader.weak_from_this();
  if (!videoComposition || !videoComposition->customVideoCompositorClass ||
      !videoComposition->customVideoCompositorClass->make)
    throw MediaError(MediaError::Kind::invalidArgument, "a video composition with a custom compositor is required");
  if (!CMTimeIsNumeric(videoComposition->frameDuration) ||
      CMTimeCompare(videoComposition->frameDuration, kCMTimeZero) <= 0 ||
      !(videoComposition->renderSize.width >= 1) || !(videoComposition->renderSize.height >= 1))
    throw MediaError(MediaError::Kind::invalidArgument, "the video composition has no frame duration or render size");

  auto pipeline = std::make_shared<Pipeline>();
  pipeline->composition = videoComposition;
  pipeline->compositor = videoComposition->customVideoCompositorClass->make();
  if (!pipeline->compositor) throw MediaError(MediaError::Kind::invalidArgument, "the compositor could not be made");
  auto renderAttributes = pipeline->compositor->requiredPixelBufferAttributesForRenderContext();
  pipeline->outputFormat = formatOr(settings_, kCVPixelFormatType_32BGRA);
  if (formatOr(renderAttributes, kCVPixelFormatType_32BGRA) != pipeline->outputFormat &&
      pipeline->compositor->canRenderDirectlyInto(pipeline->outputFormat))
    renderAttributes.pixelFormatType = pipeline->outputFormat;
  pipeline->context = std::make_shared<VideoCompositionRenderContext>(videoComposition->renderSize,
                                                                      videoComposition->renderScale, renderAttributes);
  if (!pipeline->context->newPixelBuffer())
    throw MediaError(MediaError::Kind::invalidArgument, "the render context cannot make buffers of this size");
  pipeline->compositor->renderContextChanged(*pipeline->context);
  const FourCharCode sourceFormat =
      formatOr(pipeline->compositor->sourcePixelBufferAttributes(), kCVPixelFormatType_32BGRA);
  const bool takes420 = pipeline->compositor->takesYCbCr420SourceFrames();
  pipeline->cancelled = &reader.cancelFlag();
  // Each frame in flight holds one converted picture per track, at its largest source's size
  // (counted in the declared format, the larger).
  std::size_t sourceBytes = 0;
  for (const auto& track : tracks_) {
    std::size_t largest = 0;
    for (const auto& segment : track->segments()) {
      if (segment.isEmpty()) continue;
      const CGSize size = segment.sourceTrack->naturalSize();
      largest = std::max(largest, bufferBytes(sourceFormat, saturatingInt32(size.width), saturatingInt32(size.height)));
    }
    sourceBytes += largest;
    pipeline->feeders[track->trackID()] =
        std::make_unique<CompositionSourceFeeder>(track->segments(), pipeline->cancelled);
    auto& converters = pipeline->sourceConverters[track->trackID()];
    converters.declared = std::make_unique<ConverterPool>(sourceFormat);
    if (takes420) {
      const auto share = VideoFrameConverter::PlaneSharing::share;
      converters.videoRange420 =
          std::make_unique<ConverterPool>(kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, std::nullopt, std::nullopt, share);
      converters.fullRange420 =
          std::make_unique<ConverterPool>(kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, std::nullopt, std::nullopt, share);
      converters.videoRange444 =
          std::make_unique<ConverterPool>(kPixelFormat444YpCbCr8PlanarVideoRange, std::nullopt, std::nullopt, share);
      converters.fullRange444 =
          std::make_unique<ConverterPool>(kPixelFormat444YpCbCr8PlanarFullRange, std::nullopt, std::nullopt, share);
    }
  }
  // A compositor that takes no 4:2:0 pictures (the HDR one) has every picture converted into its
  // own format at the size it draws it, rather than whole and sampled down there; one that takes
  // them has its other pictures so.
  if (scalesSourcesToDrawnSize)
    pipeline->scaledPictures = std::make_shared<ScaledSourcePictures>(
        takes420 ? std::nullopt : std::optional<FourCharCode>(sourceFormat),
        takes420 ? std::optional<FourCharCode>(sourceFormat) : std::nullopt);
  if (supportsRandomAccess && readsBackwardsThrough) {
    pipeline->reverseBudget = std::make_shared<ReverseFrameBudget>(reverseSourceBudgetBytes);
    for (const auto& [id, feeder] : pipeline->feeders) {
      ReverseFrameScaling scaling;
      if (pipeline->scaledPictures) {
        scaling.pictures = pipeline->scaledPictures;
        // The caches go before the pipeline does (stop), so they may ask it.
        scaling.sizeAt = [p = pipeline.get(), id = id](const CMTime& t, int width, int height) {
          const auto instruction = p->composition->instructionForTime(t);
          return instruction ? p->scaling(id, t, *instruction, width, height) : std::nullopt;
        };
      }
      feeder->readBackwards(*readsBackwardsThrough, videoComposition->frameDuration, pipeline->reverseBudget,
                            std::move(scaling));
      if (standsByBackwards) feeder->standBy(true);
    }
  }
  pipeline->outputConverter = std::make_unique<ConverterPool>(pipeline->outputFormat);
  const int width = *pipeline->context->pixelBufferAttributes().width;
  const int height = *pipeline->context->pixelBufferAttributes().height;
  const FourCharCode renderFormat = formatOr(pipeline->context->pixelBufferAttributes(), kCVPixelFormatType_32BGRA);
  std::size_t frameBytes = bufferBytes(renderFormat, width, height) + sourceBytes;
  if (renderFormat != pipeline->outputFormat) {
    frameBytes += bufferBytes(pipeline->outputFormat, width, height);
    pipeline->outputPool = PixelBufferPool::create({pipeline->outputFormat, width, height, {}});
  }
  auto description = std::make_shared<FormatDescription>();
  description->mediaType = kCMMediaType_Video;
  description->mediaSubType = pipeline->outputFormat;
  description->dimensions = {*pipeline->context->pixelBufferAttributes().width,
                             *pipeline->context->pixelBufferAttributes().height};
  pipeline->description = std::move(description);

  pipeline->setRange(reader.timeRange());
  pipeline->final = !supportsRandomAccess;
  pipeline->frameDuration = videoComposition->frameDuration;
  pipeline->followsGrid = followsFrameGrid;
  if (!pipeline->reverseBudget) pipeline->consumerClock = consumerClock;
  pipeline->maxAhead = maximumFramesInFlight > 0
                           ? maximumFramesInFlight
                           : std::max<std::int64_t>(2, static_cast<std::int64_t>(composedFrameBudgetBytes / frameBytes));
  pipeline_ = pipeline;
  pipeline->thread = std::thread([pipeline] { pipeline->feed(); });
}

void AssetReaderVideoCompositionOutput::resetForReadingTimeRanges(const std::vector<CMTimeRange>& ranges) {
  if (!supportsRandomAccess || !pipeline_ || ranges.empty())
    throw MediaError(MediaError::Kind::invalidArgument, "this output cannot read other ranges now");
  auto& p = *pipeline_;
  std::lock_guard lock(p.mutex);
  if (p.final || !p.feedDone || p.delivered != p.issued || !p.nextRanges.empty())
    throw MediaError(MediaError::Kind::invalidArgument, "the ranges read so far have not ended");
  p.nextRanges.assign(ranges.begin(), ranges.end());
  if (readsBackwardsThrough) {
    CMTime start = ranges.front().start, end = kCMTimeZero;
    for (const auto& range : ranges) {
      start = CMTimeMinimum(start, range.start);
      end = CMTimeMaximum(end, CMTimeRangeGetEnd(range));
    }
    for (const auto& [id, feeder] : p.feeders) feeder->readingNext({start, end - start});
  }
}

std::int64_t AssetReaderVideoCompositionOutput::sourceSeeks() const {
  std::int64_t seeks = 0;
  if (pipeline_)
    for (const auto& [id, feeder] : pipeline_->feeders) seeks += feeder->seeks();
  return seeks;
}

void AssetReaderVideoCompositionOutput::decodeBackwardsAhead() {
  if (!pipeline_) return;
  for (const auto& [id, feeder] : pipeline_->feeders) feeder->standBy(false);
}

std::int64_t AssetReaderVideoCompositionOutput::reverseFramesPerRead() const {
  return pipeline_ && pipeline_->reverseBudget ? pipeline_->reverseBudget->framesPerRead() : 0;
}

std::optional<CMTime> AssetReaderVideoCompositionOutput::reverseDecodedInOnePassFrom(const CMTime& t) const {
  if (!pipeline_ || !pipeline_->reverseBudget) return std::nullopt;
  return pipeline_->reverseBudget->decodedInOnePassFrom(t);
}

bool AssetReaderVideoCompositionOutput::reverseHolds(const CMTime& t) const {
  if (!pipeline_ || pipeline_->feeders.empty()) return false;
  return std::all_of(pipeline_->feeders.begin(), pipeline_->feeders.end(),
                     [&](const auto& entry) { return entry.second->holdsBackwards(t); });
}

AssetReaderVideoCompositionOutput::ReverseSourceAccounting AssetReaderVideoCompositionOutput::reverseSourceAccounting()
    const {
  if (!pipeline_ || !pipeline_->reverseBudget) return {};
  const auto& budget = *pipeline_->reverseBudget;
  return {budget.bytes(), budget.held(), budget.mostHeld(), budget.framesDecodedTwice()};
}

void AssetReaderVideoCompositionOutput::markConfigurationAsFinal() {
  if (!pipeline_) {
    supportsRandomAccess = false;
    return;
  }
  std::lock_guard lock(pipeline_->mutex);
  pipeline_->final = true;
}

std::shared_ptr<SampleBuffer> AssetReaderVideoCompositionOutput::copyNextSampleBuffer() {
  auto reader = reader_.lock();
  if (!reader || !pipeline_ || reader->status() != AssetReaderStatus::reading) return nullptr;
  auto& p = *pipeline_;
  std::unique_lock lock(p.mutex);
  for (;;) {
    if (p.failure && p.delivered >= p.failureIndex) {
      auto error = *p.failure;
      lock.unlock();
      reader->outputFailed(error);
      return nullptr;
    }
    if (p.cancelled->load()) return nullptr;
    auto it = p.results.find(p.delivered);
    if (it != p.results.end() && !it->second) {  // passed over
      p.results.erase(it);
      ++p.delivered;
      p.changed.notify_all();
      continue;
    }
    if (it != p.results.end()) {
      auto frame = std::move(it->second);
      p.results.erase(it);
      const CMTime t = p.timeOf(p.delivered);
      const CMTime duration = CMTimeSubtract(p.timeOf(p.delivered + 1), t);
      ++p.delivered;
      p.changed.notify_all();
      lock.unlock();
      return SampleBuffer::makeWithImage(std::move(frame), p.description,
                                         CMSampleTimingInfo{duration, t, kCMTimeInvalid});
    }
    if (p.feedDone && p.delivered == p.issued) {
      if (!p.nextRanges.empty()) {
        p.startNextRangeLocked(lock);
        continue;
      }
      if (!p.final) return nullptr;
      lock.unlock();
      reader->outputFinished(*this);
      return nullptr;
    }
    // A cancel sets the reader's flag without a notification: look again shortly.
    p.changed.wait_for(lock, std::chrono::milliseconds(20));
  }
}

}  // namespace platform

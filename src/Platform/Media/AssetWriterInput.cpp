/*
 * Moves samples from producers to a worker thread per input, through a queue guarded by mutex_.
 * Both append() and the pixel buffer adaptor end in appendItem(), which queues an item and wakes
 * run(); run() feeds the one stage chosen by the settings and drains the encoder once the input is
 * marked finished. Producers can ask whether the input is ready, or register a block that
 * schedule() posts to their executor. Items are accepted only while the writer's status is
 * writing, and stop() ends the loop without draining.
 */
#include "Platform/Media/AssetWriter.h"

#include <algorithm>
#include <optional>

#include "Platform/Media/AssetWriter+Stages.h"

namespace platform {
namespace {

bool isVideoSettings(const AssetWriterOutputSettings& s) { return std::holds_alternative<VideoOutputSettings>(s); }
bool isAudioSettings(const AssetWriterOutputSettings& s) { return std::holds_alternative<AudioEncoderSettings>(s); }

}  // namespace

// Returns nullptr for settings that do not fit the media type; empty settings fit both video and
// audio.
std::shared_ptr<AssetWriterInput> AssetWriterInput::make(FourCharCode mediaType, AssetWriterOutputSettings outputSettings,
                                                         std::shared_ptr<const FormatDescription> sourceFormatHint) {
  if (mediaType != kCMMediaType_Video && mediaType != kCMMediaType_Audio) return nullptr;
  if (mediaType == kCMMediaType_Video && isAudioSettings(outputSettings)) return nullptr;
  if (mediaType == kCMMediaType_Audio && isVideoSettings(outputSettings)) return nullptr;
  if (const auto* audio = std::get_if<AudioEncoderSettings>(&outputSettings)) {
    if (audio->formatID != kAudioFormatMPEG4AAC) return nullptr;
    // The defaults serve this check only: absent values stay absent in the settings that are
    // stored.
    const int channels = audio->numberOfChannels.value_or(2);
    const double rate = audio->sampleRate.value_or(48000);
    // The rate test is a negated range so that NaN is rejected too.
    if (channels < 1 || channels > 8 || !(rate >= 8000 && rate <= 96000)) return nullptr;
  }
  return std::shared_ptr<AssetWriterInput>(
      new AssetWriterInput(mediaType, std::move(outputSettings), std::move(sourceFormatHint)));
}

AssetWriterInput::AssetWriterInput(FourCharCode mediaType, AssetWriterOutputSettings settings,
                                   std::shared_ptr<const FormatDescription> hint)
    : mediaType_(mediaType), settings_(std::move(settings)), hint_(std::move(hint)), track_(std::make_unique<Track>()) {
  // The queue length at which the input stops reporting ready: 3 for video, 8 for encoded audio,
  // 32 for passthrough. It must read settings_, since the parameter has been moved from.
  capacity_ = isVideoSettings(settings_) ? 3 : isAudioSettings(settings_) ? 8 : 32;
  track_->packet = makePacket();
}

// The thread, once started, belongs to the writer, which joins it before letting go of its inputs.
AssetWriterInput::~AssetWriterInput() = default;

void AssetWriterInput::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  wake_.notify_all();
}

bool AssetWriterInput::isStopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

bool AssetWriterInput::isReadyForMoreMediaData() const {
  auto writer = writer_.lock();
  if (!writer || writer->status() != AssetWriterStatus::writing) return false;
  double last = 0;
  {
    std::lock_guard lock(mutex_);
    if (finished_ || stopped_ || queue_.size() >= capacity_) return false;
    // Copied out so that the writer is asked with mutex_ released. With 2.5 s here and the slowest
    // input at 1.75 s, the lead of 0.75 s is ready; with the slowest at 1.5 s, the lead is exactly
    // 1.0 and it is not.
    last = lastSeconds_;
  }
  // An input far ahead of the slowest one waits, so the movie interleaves; the slowest is
  // always ready, or drains feeding each other would stall.
  return last - writer->slowestOpenInputSeconds(this) < 1.0;
}

void AssetWriterInput::requestMediaDataWhenReady(std::shared_ptr<Executor> queue, std::function<void()> block) {
  {
    std::lock_guard lock(mutex_);
    requestQueue_ = std::move(queue);
    requestBlock_ = std::move(block);
  }
  // Called outside the block above because schedule() takes mutex_ itself.
  schedule();
}

// Keeps at most one request waiting in the executor: requestScheduled_ turns further calls away
// until the posted task has started.
void AssetWriterInput::schedule() {
  std::shared_ptr<Executor> queue;
  {
    std::lock_guard lock(mutex_);
    if (!requestQueue_ || !requestBlock_ || requestScheduled_ || finished_ || stopped_) return;
    requestScheduled_ = true;
    queue = requestQueue_;
  }
  // Weak, so that a task still waiting in the executor does not keep the input alive.
  std::weak_ptr<AssetWriterInput> weak = weak_from_this();
  queue->post([weak] {
    auto self = weak.lock();
    if (!self) return;
    std::function<void()> block;
    {
      std::lock_guard lock(self->mutex_);
      // Cleared before the block runs, so a schedule() call made meanwhile can post again instead
      // of being lost.
      self->requestScheduled_ = false;
      if (self->finished_ || self->stopped_) return;
      // Copied so that it runs without mutex_, which an append() from inside the block needs.
      block = self->requestBlock_;
    }
    if (self->isReadyForMoreMediaData()) block();
    // Posts a new task rather than looping, which hands control back to the executor between
    // blocks. When the input is not ready the chain ends here, and another schedule() call has to
    // restart it.
    if (self->isReadyForMoreMediaData()) self->schedule();
  });
}

bool AssetWriterInput::append(const std::shared_ptr<SampleBuffer>& sample) {
  if (!sample) return false;
  return appendItem(sample, sample->imageBuffer(), sample->presentationTimeStamp());
}

bool AssetWriterInput::appendItem(std::shared_ptr<SampleBuffer> sample, std::shared_ptr<PixelBuffer> image, CMTime pts) {
  auto writer = writer_.lock();
  if (!writer || writer->status() != AssetWriterStatus::writing) return false;
  // Each kind of settings has its own demand: video needs an image, encoded audio needs linear PCM
  // with a stream description, passthrough needs a sample with data. The adaptor sends no sample,
  // so it gets through only on an input with video settings.
  if (isVideoSettings(settings_) && !image) return false;
  if (isAudioSettings(settings_) && (!sample || !sample->formatDescription() ||
                                      !sample->formatDescription()->audioStreamBasicDescription ||
                                      sample->formatDescription()->mediaSubType != kAudioFormatLinearPCM))
    return false;
  if (std::holds_alternative<std::monostate>(settings_) && (!sample || sample->dataBuffer().empty())) return false;
  double end = CMTimeGetSeconds(pts);
  // The end of the sample counts, not its start: a sample at 2.0 s lasting 0.5 s gives 2.5.
  // Without a numeric duration the start is used.
  if (sample && CMTimeIsNumeric(sample->duration())) end += CMTimeGetSeconds(sample->duration());
  {
    std::lock_guard lock(mutex_);
    if (finished_ || stopped_) return false;
    // The capacity is not checked here; it only steers isReadyForMoreMediaData().
    queue_.push_back(Item{std::move(sample), std::move(image), pts});
    // std::max keeps the mark from moving back when times arrive out of order, and with this
    // argument order a NaN end leaves it unchanged.
    lastSeconds_ = std::max(lastSeconds_, end);
    wake_.notify_all();
  }
  writer->inputProgressed();
  return true;
}

void AssetWriterInput::markAsFinished() {
  {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    // Items already queued are still processed: run() leaves its loop only once the queue is
    // empty.
    finished_ = true;
    wake_.notify_all();
  }
  if (auto writer = writer_.lock()) writer->inputProgressed();
}

// ---- The input's thread ----

void AssetWriterInput::run() {
  // The writer joins this thread before it goes away; a strong reference here would keep a
  // writer that was dropped unfinished alive forever.
  AssetWriter* writer = nullptr;
  {
    auto owner = writer_.lock();
    if (!owner) return;
    writer = owner.get();
  }
  // The stages get the session through a callback that reads it under the writer's mutex at each
  // call, so they see a start or end set after this thread began. A start that is not numeric
  // counts as zero.
  StageContext context{*track_, *writer->muxer_,
                       [writer] {
                         std::lock_guard lock(writer->mutex_);
                         return WriterSession{CMTimeIsNumeric(writer->sessionStart_) ? writer->sessionStart_ : kCMTimeZero,
                                              writer->sessionEnd_};
                       },
                       [this] { return isStopped(); }};
  // The stages live inside the try block, so they are destroyed before a handler reports to the
  // writer. A stop ends the thread quietly; the other errors caught here fail the whole writer.
  try {
    std::optional<VideoStage> video;
    std::optional<AudioStage> audio;
    std::optional<PassthroughStage> passthrough;
    if (const auto* settings = std::get_if<VideoOutputSettings>(&settings_)) video.emplace(context, *settings, mediaTimeScale, transform);
    else if (isAudioSettings(settings_)) audio.emplace(context);
    else passthrough.emplace(context, mediaType_, hint_, mediaTimeScale, transform);

    for (;;) {
      std::optional<Item> next;
      {
        std::unique_lock lock(mutex_);
        // Converted frames waiting for the encoder are work too: wait for samples only without them.
        const bool encodable = video && video->canEncode();
        if (!encodable) wake_.wait(lock, [&] { return stopped_ || finished_ || !queue_.empty(); });
        if (stopped_) return;
        // A video stage that wants no more leaves the item queued, and the loop encodes a frame
        // instead. The break below relies on the stage wanting more whenever it cannot encode, or
        // queued items would be left behind.
        if (!queue_.empty() && (!video || video->wantsMore())) {
          next = std::move(queue_.front());
          queue_.pop_front();
        } else if (!encodable) {
          break;  // finished and drained
        }
      }
      if (!next) {
        // Encoding happens after the lock is released, so producers can append meanwhile. Reaching
        // this without an item implies a video stage that can encode.
        video->encodeOldest();
        continue;
      }
      // Taking an item has freed a place in the queue, so the writer is told before the stage
      // starts its work.
      writer->inputProgressed();
      if (video) video->take(std::move(*next));
      else if (audio) audio->take(*next);
      else passthrough->take(*next);
    }
    // Finished: drain what the encoders hold.
    if (video) video->finish();
    if (audio) audio->finish();
  } catch (const WriterInputStopped&) {
  } catch (const MediaError& error) {
    writer->fail(error);
  } catch (const std::exception& error) {
    writer->fail(MediaError(MediaError::Kind::decodeFailed, error.what()));
  }
}

// ---- Adaptor ----

std::shared_ptr<AssetWriterInputPixelBufferAdaptor> AssetWriterInputPixelBufferAdaptor::make(
    std::shared_ptr<AssetWriterInput> input, PixelBufferAttributes sourcePixelBufferAttributes) {
  if (!input || input->mediaType() != kCMMediaType_Video) return nullptr;
  return std::shared_ptr<AssetWriterInputPixelBufferAdaptor>(
      new AssetWriterInputPixelBufferAdaptor(std::move(input), std::move(sourcePixelBufferAttributes)));
}

std::shared_ptr<PixelBufferPool> AssetWriterInputPixelBufferAdaptor::pixelBufferPool() {
  auto writer = input_->writer_.lock();
  if (!writer || writer->status() != AssetWriterStatus::writing) return nullptr;
  std::lock_guard lock(mutex_);
  // Created on the first request made while writing, then shared by later calls.
  if (!pool_) pool_ = PixelBufferPool::create(attributes_);
  return pool_;
}

bool AssetWriterInputPixelBufferAdaptor::appendPixelBuffer(const std::shared_ptr<PixelBuffer>& buffer,
                                                           const CMTime& presentationTime) {
  // The time is checked here because appendItem() does not reject a time that is not numeric.
  if (!buffer || !CMTimeIsNumeric(presentationTime)) return false;
  return input_->appendItem(nullptr, buffer, presentationTime);
}

}  // namespace platform

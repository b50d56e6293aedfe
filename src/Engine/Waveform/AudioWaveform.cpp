/*
 * Turns a file's first audio track into a normalised peak envelope. extract moves to the shared
 * worker pool, where planTrack reads the track's time range, channel count and bucket size; a file
 * with nothing to show ends there with the empty envelope. Otherwise DecodeAwaiter suspends the
 * caller and runs decode on the separate decode pool, which feeds each sample buffer to a
 * PeakAccumulator. The result or exception travels back through a shared state block that also
 * carries the cancel flag, and the caller resumes on the shared pool.
 */
#include "Engine/Waveform/AudioWaveform.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <coroutine>
#include <cstring>
#include <memory>
#include <optional>

#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/Json/SaturatingCast.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetReaderTrackOutput.h"
#include "Platform/Media/FormatDescription.h"

namespace tamrin::AudioWaveform {

namespace {

using platform::CMTime;
using platform::CMTimeRange;

// At most three decodes in the process at once; the others wait their turn in the pool's queue.
platform::WorkerPool& decodePool() {
  static auto* pool = new platform::WorkerPool(3);
  return *pool;
}

// Everything decode needs, settled before it is queued. buckets and framesPerBucket are at least
// 1, which PeakAccumulator relies on when it divides and when it indexes the last bucket.
struct TrackPlan {
  std::shared_ptr<platform::Asset> asset;
  std::shared_ptr<platform::AssetTrack> track;
  CMTimeRange timeRange;
  int channels = 1;
  std::int64_t buckets = 1;
  std::int64_t framesPerBucket = 1;
};

// Keeps the loudest mono-mix magnitude per bucket; frames past the estimate land in the last.
class PeakAccumulator {
 public:
  PeakAccumulator(std::int64_t buckets, std::int64_t framesPerBucket, int channels)
      : peaks_(static_cast<std::size_t>(buckets), 0.0f), framesPerBucket_(framesPerBucket), channels_(channels) {}

  // frameIndex_ carries the position across calls, so a buffer may end anywhere inside a bucket.
  // Each pass handles the run of frames that shares one bucket: with 100 frames per bucket,
  // frameIndex_ at 250 and 120 new frames, 50 go to bucket 2 and 70 to bucket 3. The last bucket
  // takes whatever remains.
  void add(const float* samples, std::int64_t frameCount) {
    const auto lastBucket = static_cast<std::int64_t>(peaks_.size()) - 1;
    std::int64_t frame = 0;
    while (frame < frameCount) {
      const std::int64_t bucket = std::min(frameIndex_ / framesPerBucket_, lastBucket);
      std::int64_t run = frameCount - frame;
      if (bucket < lastBucket) run = std::min(run, (bucket + 1) * framesPerBucket_ - frameIndex_);
      float& peak = peaks_[static_cast<std::size_t>(bucket)];
      const float* first = samples + frame * channels_;
      peak = channels_ == 2 ? loudestStereo(first, run, peak) : loudest(first, run, peak);
      frame += run;
      frameIndex_ += run;
    }
  }

  // Consumes the accumulator. A silent track keeps its zeros, since dividing by a loudest value of
  // 0 would yield NaN.
  std::vector<float> normalized() && {
    const float loudest = peaks_.empty() ? 0.0f : *std::max_element(peaks_.begin(), peaks_.end());
    if (loudest > 0) {
      for (auto& peak : peaks_) peak /= loudest;
    }
    return std::move(peaks_);
  }

 private:
  // |mean of the channels| of each frame; a NaN never replaces the peak.
  float loudest(const float* samples, std::int64_t frames, float peak) const {
    const float divisor = static_cast<float>(channels_);
    for (std::int64_t k = 0; k < frames; ++k, samples += channels_) {
      float sum = 0;
      for (int c = 0; c < channels_; ++c) sum += samples[c];
      const float value = std::fabs(sum / divisor);
      if (peak < value) peak = value;
    }
    return peak;
  }
  // Same result as loudest for two channels, with stride and divisor fixed. Samples -0.6 and 0.2
  // give 0.2, while 0.5 and -0.5 cancel to 0.
  static float loudestStereo(const float* samples, std::int64_t frames, float peak) {
    for (std::int64_t k = 0; k < frames; ++k, samples += 2) {
      const float value = std::fabs((samples[0] + samples[1]) / 2.0f);
      if (peak < value) peak = value;
    }
    return peak;
  }

  std::vector<float> peaks_;
  std::int64_t framesPerBucket_;
  int channels_;
  std::int64_t frameIndex_ = 0;
};

}  // namespace

namespace {

// What the loads find out about the first audio track; nothing when the envelope is empty.
std::optional<TrackPlan> planTrack(const std::filesystem::path& url, std::int64_t requestedBuckets) {
  auto asset = platform::Asset::make(url);
  const auto tracks = asset->loadTracks(platform::kCMMediaType_Audio);
  if (tracks.empty()) return std::nullopt;
  TrackPlan plan;
  plan.asset = asset;
  plan.track = tracks.front();
  plan.timeRange = plan.track->timeRange();
  const double seconds = platform::CMTimeGetSeconds(plan.timeRange.duration);
  if (!(seconds > 0) || !std::isfinite(seconds)) return std::nullopt;
  // The rate only feeds the frame estimate, so the fallback affects how frames spread over the
  // buckets and not how they are decoded.
  double sampleRate = 48000;
  const auto& descriptions = plan.track->formatDescriptions();
  if (!descriptions.empty() && descriptions.front() && descriptions.front()->audioStreamBasicDescription) {
    const auto& stream = *descriptions.front()->audioStreamBasicDescription;
    if (stream.mSampleRate > 0) sampleRate = stream.mSampleRate;
    if (stream.mChannelsPerFrame > 1) plan.channels = static_cast<int>(stream.mChannelsPerFrame);
  }
  plan.buckets = requestedBuckets > 1 ? requestedBuckets : 1;
  plan.framesPerBucket = framesPerBucket(frameEstimate(sampleRate, seconds), plan.buckets);
  return plan;
}

std::string readerErrorText(const platform::AssetReader& reader, const char* fallback) {
  const auto error = reader.error();
  return error ? error->errorDescription() : std::string(fallback);
}

WaveformEnvelope decode(const TrackPlan& plan, const std::atomic<bool>& cancelled) {
  // The plan may have waited in the pool's queue, so a cancellation from that time is caught
  // before a reader is opened.
  if (cancelled.load()) throw platform::CancellationError();
  const auto reader = platform::AssetReader::make(plan.asset);
  reader->setTimeRange(plan.timeRange);
  auto settings = platform::AudioOutputSettings::interleavedFloat32();
  auto output = platform::AssetReaderTrackOutput::make(plan.track, settings);
  if (!output || !reader->canAddOutput(*output)) throw WaveformError::readerInitFailed();
  output->alwaysCopiesSampleData = false;
  reader->addOutput(output);
  if (!reader->startReading()) throw WaveformError::failed(readerErrorText(*reader, "couldn't start reading"));

  PeakAccumulator peaks(plan.buckets, plan.framesPerBucket, plan.channels);
  std::vector<float> samples;
  while (reader->status() == platform::AssetReaderStatus::reading) {
    const auto buffer = output->copyNextSampleBuffer();
    if (!buffer) break;
    if (cancelled.load()) {
      reader->cancelReading();
      throw platform::CancellationError();
    }
    const auto& bytes = buffer->dataBuffer();
    const std::size_t floatCount = bytes.size() / sizeof(float);
    if (floatCount > 0) {
      samples.resize(floatCount);
      std::memcpy(samples.data(), bytes.data(), floatCount * sizeof(float));
      peaks.add(samples.data(), static_cast<std::int64_t>(floatCount) / plan.channels);
    }
    if (reader->status() != platform::AssetReaderStatus::reading) break;
  }
  // The loop ends the same way at the end of the track and on an error. The status tells them
  // apart, so a failure is thrown and not returned as a partial envelope.
  if (reader->status() == platform::AssetReaderStatus::failed) {
    throw WaveformError::failed(readerErrorText(*reader, "reader failed"));
  }
  // The constructor takes duration before start; both are CMTime, so swapping them would still
  // compile.
  return WaveformEnvelope(std::move(peaks).normalized(), plan.timeRange.duration, plan.timeRange.start);
}

// Suspends the caller while the decode runs on the decode pool; reports exactly once.
class DecodeAwaiter {
 public:
  DecodeAwaiter(TrackPlan plan, platform::CancellationToken cancellation)
      : state_(std::make_shared<Shared>()), cancellation_(std::move(cancellation)) {
    state_->plan = std::move(plan);
  }
  bool await_ready() const noexcept { return false; }
  // Registers the cancel callback before posting, because once the job is queued the coroutine can
  // resume on another thread and destroy this awaiter. For the same reason the job captures state_
  // by value and not this.
  void await_suspend(std::coroutine_handle<> awaiting) {
    registration_ = cancellation_.onCancel([state = state_] { state->cancelled.store(true); });
    decodePool().post([state = state_, awaiting] {
      try {
        state->envelope = decode(state->plan, state->cancelled);
      } catch (...) {
        state->error = std::current_exception();
      }
      // Resuming on the shared pool keeps the caller's further work off the decode threads.
      platform::WorkerPool::shared().post([awaiting] { awaiting.resume(); });
    });
  }
  WaveformEnvelope await_resume() {
    registration_.reset();
    // envelope is set only when decode returned, so the error has to be checked before it is
    // dereferenced.
    if (state_->error) std::rethrow_exception(state_->error);
    return std::move(*state_->envelope);
  }

 private:
  struct Shared {
    TrackPlan plan;
    std::atomic<bool> cancelled{false};
    std::optional<WaveformEnvelope> envelope;
    std::exception_ptr error;
  };
  std::shared_ptr<Shared> state_;
  platform::CancellationToken cancellation_;
  platform::CancellationRegistration registration_;
};

}  // namespace

platform::Task<WaveformEnvelope> extract(std::filesystem::path url, std::int64_t buckets) {
  co_await platform::resumeOn(platform::WorkerPool::shared());  // the loads read the file
  auto plan = planTrack(url, buckets);
  if (!plan) co_return WaveformEnvelope::empty();
  const auto cancellation = co_await platform::currentCancellation();
  DecodeAwaiter decoding(std::move(*plan), cancellation);
  co_return co_await decoding;
}

std::int64_t frameEstimate(double sampleRate, double durationSeconds) {
  return platform::saturatingInt64(std::round(sampleRate * durationSeconds));
}

// Rounds down, with 1 as the floor: 1003 frames over 10 buckets give 100, and the three left over
// land in the last bucket; 5 frames over 10 buckets give 1, and the last five buckets stay 0.
std::int64_t framesPerBucket(std::int64_t estimate, std::int64_t buckets) {
  if (estimate < 1) return 1;
  return std::max<std::int64_t>(1, estimate / std::max<std::int64_t>(1, buckets));
}

}  // namespace tamrin::AudioWaveform

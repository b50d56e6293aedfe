/*
 * Renders the audio tracks of a composition into one stream of float buffers. start builds a
 * renderer for each track and turns the reader's range into sample positions; copyNextSampleBuffer
 * then has the renderers in turn add their next chunk to a zeroed mix. A renderer walks its
 * segments and pulls source audio through decoding, conversion and, for scaled segments,
 * stretching into a queue, from which it takes the samples asked for. Positions must be requested
 * in rising order without gaps, since an open segment carries on from its queue.
 */
#include "Platform/Media/AssetReaderAudioMixOutput.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/Media/Asset.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AudioTimeStretch.h"
#include "Platform/Media/FFmpegDecoder.h"
#include "Platform/Media/FFmpegTime.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/TrackDecoder.h"

namespace platform {
namespace {

// Frames in a full buffer; the last one may be shorter, so 10000 frames come out as 4096, 4096 and
// 1808.
constexpr std::int64_t kChunkFrames = 4096;

// Rounds a time to the nearest sample. Segment bounds and the output range pass through here, so
// the end of one segment and the equal start of the next give the same sample, with no gap or
// overlap: 1001/30000 s at 48000 Hz is 1601.6 and becomes 1602.
std::int64_t sampleAt(const CMTime& t, int rate) {
  return CMTimeConvertScale(t, rate, CMTimeRoundingMethod::RoundHalfAwayFromZero).value;
}

// Samples decoded before the first one that must come out right, dropped by time afterwards: an
// AAC frame overlaps the one before it (the packet a seek would skip, the encoder's priming at
// the start), Opus states its own.
std::int64_t preRollSamples(const AVCodecParameters& codec) {
  if (codec.codec_id == AV_CODEC_ID_AAC) return 2048;
  return std::max(0, codec.seek_preroll);
}

// One composition track rendered to the output rate and layout, sample by sample in order.
class TrackRenderer {
 public:
  // The cancel flag is borrowed, so its owner must outlive the decoding done here.
  TrackRenderer(std::vector<CompositionTrackSegment> segments, std::shared_ptr<const AudioMixInputParameters> parameters,
                std::string algorithm, int rate, int channels, const std::atomic<bool>* cancelled)
      : segments_(std::move(segments)),
        parameters_(std::move(parameters)),
        algorithm_(std::move(algorithm)),
        rate_(rate),
        channels_(channels),
        cancelled_(cancelled) {}

  // Adds `count` frames starting at timeline sample `position`, with the track's gains, to `mix`.
  void mixInto(std::int64_t position, std::size_t count, float* mix) {
    // render skips over silent stretches without writing, so the scratch must be zeroed each time
    // or the previous chunk would sound there.
    scratch_.assign(count * channels_, 0.0f);
    render(position, count, scratch_.data());
    gains_.resize(count);
    // One gain for each frame, shared by its channels; a track without parameters plays at 1.
    if (parameters_) {
      parameters_->volumes(CMTimeMake(position, rate_), rate_, count, gains_.data());
    } else {
      std::fill(gains_.begin(), gains_.end(), 1.0f);
    }
    for (std::size_t i = 0; i < count; ++i)
      for (int c = 0; c < channels_; ++c) mix[i * channels_ + c] += scratch_[i * channels_ + c] * gains_[i];
  }

 private:
  // Splits a request at segment ends. With a segment ending at sample 5000, 4096 frames from
  // position 4096 take 904 from it and 3192 from what follows.
  void render(std::int64_t position, std::size_t count, float* out) {
    while (count > 0) {
      const auto index = segmentAt(position);
      if (!index) return;  // past the track's end: silence
      const auto& segment = segments_[*index];
      const std::int64_t end = sampleAt(CMTimeRangeGetEnd(segment.target), rate_);
      const auto n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), end - position));
      if (!segment.isEmpty()) {
        // A segment is opened only on entry, since opening seeks and empties the queue. The
        // position may already lie inside it when the range starts late.
        if (current_ != index) open(*index, position);
        fill(n, out);
      }
      out += n * channels_;
      count -= n;
      position += static_cast<std::int64_t>(n);
    }
  }

  // The end sample belongs to the next segment. A segment that rounds to no samples never matches,
  // so n in render is above zero and its loop moves on.
  std::optional<std::size_t> segmentAt(std::int64_t position) const {
    for (std::size_t i = 0; i < segments_.size(); ++i) {
      const std::int64_t start = sampleAt(segments_[i].target.start, rate_);
      const std::int64_t end = sampleAt(CMTimeRangeGetEnd(segments_[i].target), rate_);
      if (position >= start && position < end) return i;
    }
    return std::nullopt;
  }

  // Sets up a new decoder and converter, and a stretcher if needed, with the source placed where
  // this timeline position falls.
  void open(std::size_t index, std::int64_t position) {
    const auto& segment = segments_[index];
    auto asset = segment.sourceAsset ? segment.sourceAsset : segment.sourceTrack->asset();
    if (!asset) throw MediaError(MediaError::Kind::noSuchTrack, "the source asset is gone");
    decoder_ = std::make_unique<TrackDecoder>(asset->file(), segment.sourceTrack->streamIndex(), cancelled_);
    converter_ = std::make_unique<AudioFrameConverter>(rate_, channels_);
    const AVRational base = decoder_->stream()->time_base;
    // A time base of 1/n gives a whole number of ticks per second to pass on; for others, such as
    // 1001/30000, the output rate stands in.
    sourceStart_ = segment.sourceTime(CMTimeMake(position, rate_), base.num == 1 ? base.den : rate_);
    const AVCodecParameters& codec = *decoder_->stream()->codecpar;
    // Pre-roll is counted in source samples and must become stream ticks before the seek: 2048
    // samples at 44100 Hz are 4180 ticks of 1/90000 s. decodeMore cuts the early audio off again.
    const std::int64_t preRoll =
        codec.sample_rate > 0 ? av_rescale_q(preRollSamples(codec), AVRational{1, codec.sample_rate}, base) : 0;
    decoder_->seek(streamTimeFromCMTime(sourceStart_, base) - preRoll);
    // Source seconds used per output second: 2 s of source in a 1 s target gives 2.
    const double tempo = CMTimeGetSeconds(segment.source.duration) / CMTimeGetSeconds(segment.target.duration);
    stretch_.reset();
    // The tolerance keeps rounding noise in the division from sending an unscaled segment through
    // the stretcher.
    if (std::abs(tempo - 1.0) > 1e-9) {
      const std::string& algorithm =
          parameters_ && !parameters_->audioTimePitchAlgorithm().empty() ? parameters_->audioTimePitchAlgorithm() : algorithm_;
      stretch_ = std::make_unique<AudioTimeStretch>(tempo, rate_, channels_, algorithm);
    }
    pending_.clear();
    offset_ = 0;
    started_ = false;
    sourceDone_ = false;
    current_ = index;
  }

  // Takes n frames from the queue, decoding until it holds enough or the source ends. If the
  // source runs short, the rest of out keeps the zeros from mixInto.
  void fill(std::size_t n, float* out) {
    while (pending_.size() - offset_ < n * channels_ && !sourceDone_) decodeMore();
    const std::size_t available = std::min(n * channels_, pending_.size() - offset_);
    std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(offset_), available, out);
    offset_ += available;
    // Used samples are erased only after more than 65536 floats, because an erase moves all that
    // remain to the front.
    if (offset_ > (1u << 16)) {
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(offset_));
      offset_ = 0;
    }
  }

  // Handles one decoded frame, or the end of the source. It may add nothing to the queue, for
  // example when the whole frame is skipped, which is why fill calls it in a loop.
  void decodeMore() {
    // outputFailed turns an error of this kind into the cancelled status instead of failed.
    if (cancelled_ && cancelled_->load()) throw MediaError(MediaError::Kind::cancelled, "cancelled");
    if (!frame_) frame_ = makeFrame();
    converted_.clear();
    if (decoder_->next(frame_.get())) {
      const bool ok = converter_->convert(frame_.get(), converted_);
      if (!ok) throw MediaError(MediaError::Kind::decodeFailed, "audio conversion failed");
      // Only the first frame after a seek is placed by its timestamp; later ones are taken to
      // follow on directly.
      if (!started_) {
        started_ = true;
        const std::int64_t pts = frame_->pts != AV_NOPTS_VALUE ? frame_->pts : frame_->best_effort_timestamp;
        const CMTime first = cmTimeFromStream(pts, decoder_->stream()->time_base);
        // Output frames between the first decoded sample and the wanted one. Wanted 1.00 s and got
        // 0.95 s at 48000 Hz gives 2400: with converted frames of 1024, two are dropped whole and
        // 352 samples per channel go from the third. Without a usable timestamp nothing is
        // skipped.
        const std::int64_t skip = CMTimeIsNumeric(first)
                                      ? static_cast<std::int64_t>(std::llround(CMTimeGetSeconds(sourceStart_ - first) * rate_))
                                      : 0;
        if (skip > 0) {
          const auto drop = std::min(converted_.size(), static_cast<std::size_t>(skip) * channels_);
          converted_.erase(converted_.begin(), converted_.begin() + static_cast<std::ptrdiff_t>(drop));
          pendingSkip_ = skip - static_cast<std::int64_t>(drop / channels_);
        } else if (skip < 0) {
          // The source begins later than wanted, so silence fills the distance and the audio stays
          // in time.
          converted_.insert(converted_.begin(), static_cast<std::size_t>(-skip) * channels_, 0.0f);
        }
      } else if (pendingSkip_ > 0) {
        const auto drop = std::min(converted_.size(), static_cast<std::size_t>(pendingSkip_) * channels_);
        converted_.erase(converted_.begin(), converted_.begin() + static_cast<std::ptrdiff_t>(drop));
        pendingSkip_ -= static_cast<std::int64_t>(drop / channels_);
      }
      av_frame_unref(frame_.get());
    } else {
      // A null frame asks the converter for the samples it still holds, so the source's tail is
      // not lost.
      converter_->convert(nullptr, converted_);
      sourceDone_ = true;
    }
    if (stretch_) {
      stretched_.clear();
      if (!converted_.empty()) stretch_->process(converted_.data(), converted_.size() / channels_, stretched_);
      // Drained only after the converter's last samples have gone in, or they would miss the
      // output.
      if (sourceDone_) stretch_->drain(stretched_);
      pending_.insert(pending_.end(), stretched_.begin(), stretched_.end());
    } else {
      pending_.insert(pending_.end(), converted_.begin(), converted_.end());
    }
  }

  std::vector<CompositionTrackSegment> segments_;
  std::shared_ptr<const AudioMixInputParameters> parameters_;
  std::string algorithm_;
  int rate_, channels_;
  const std::atomic<bool>* cancelled_;
  // The segment that the decoder and queue belong to; unset until a non-empty one is opened.
  std::optional<std::size_t> current_;
  std::unique_ptr<TrackDecoder> decoder_;
  std::unique_ptr<AudioFrameConverter> converter_;
  std::unique_ptr<AudioTimeStretch> stretch_;
  FramePtr frame_;
  CMTime sourceStart_ = kCMTimeZero;
  // All interleaved. pending_ is the queue and keeps its content between calls; the others are
  // refilled on use.
  std::vector<float> pending_, converted_, stretched_, scratch_;
  std::vector<float> gains_;
  // Counts floats, not frames: a stereo frame moves it by two.
  std::size_t offset_ = 0;
  std::int64_t pendingSkip_ = 0;
  bool started_ = false, sourceDone_ = false;
};

}  // namespace

// State of one read, built by start. position is the next timeline sample to deliver and end the
// first one not to.
struct AssetReaderAudioMixOutput::Pipeline {
  std::vector<std::unique_ptr<TrackRenderer>> tracks;
  std::shared_ptr<const FormatDescription> description;
  std::int64_t position = 0, end = 0;
};

std::shared_ptr<AssetReaderAudioMixOutput> AssetReaderAudioMixOutput::make(
    std::vector<std::shared_ptr<MutableCompositionTrack>> audioTracks, AudioOutputSettings settings) {
  if (audioTracks.empty()) return nullptr;
  for (const auto& track : audioTracks)
    if (!track || track->mediaType() != kCMMediaType_Audio) return nullptr;
  if (settings.formatID && *settings.formatID != kAudioFormatLinearPCM) return nullptr;
  if ((settings.linearPCMBitDepth && *settings.linearPCMBitDepth != 32) ||
      (settings.linearPCMIsFloat && !*settings.linearPCMIsFloat) ||
      (settings.linearPCMIsBigEndian && *settings.linearPCMIsBigEndian) ||
      (settings.linearPCMIsNonInterleaved && *settings.linearPCMIsNonInterleaved))
    return nullptr;
  const double rate = settings.sampleRate.value_or(48000);
  const int channels = settings.numberOfChannels.value_or(2);
  // The rate is kept as an int, so 44100.5 is refused. The negated range test also refuses NaN,
  // for which both comparisons are false.
  if (!(rate >= 8000 && rate <= 192000) || rate != std::floor(rate) || channels < 1 || channels > 8) return nullptr;
  return std::shared_ptr<AssetReaderAudioMixOutput>(
      new AssetReaderAudioMixOutput(std::move(audioTracks), static_cast<int>(rate), channels));
}

AssetReaderAudioMixOutput::AssetReaderAudioMixOutput(std::vector<std::shared_ptr<MutableCompositionTrack>> tracks,
                                                     int rate, int channels)
    : tracks_(std::move(tracks)), rate_(rate), channels_(channels) {}

AssetReaderAudioMixOutput::~AssetReaderAudioMixOutput() = default;

bool AssetReaderAudioMixOutput::belongsTo(const AssetReader& reader) const {
  const auto& composition = reader.composition();
  if (!composition) return false;
  // Compares the track objects as well as their IDs, so another composition's track with an equal
  // ID does not pass.
  return std::all_of(tracks_.begin(), tracks_.end(),
                     [&](const auto& track) { return composition->track(track->trackID()) == track; });
}

// audioMix and audioTimePitchAlgorithm are read here, so assigning them later does not change a
// read under way.
void AssetReaderAudioMixOutput::start(AssetReader& reader) {
  // Weak because the reader owns its outputs; a strong pointer back would keep both alive for
  // good.
  reader_ = reader.weak_from_this();
  auto pipeline = std::make_unique<Pipeline>();
  for (const auto& track : tracks_) {
    pipeline->tracks.push_back(std::make_unique<TrackRenderer>(
        track->segments(), audioMix ? audioMix->parameters(track->trackID()) : nullptr, audioTimePitchAlgorithm, rate_,
        channels_, &reader.cancelFlag()));
  }
  const CMTimeRange range = reader.timeRange();
  // A start before zero is cut to zero without moving the end: 3 s from -1 s reads 0 to 2 s. An
  // infinite end, as in the reader's default range, becomes the composition's duration, while a
  // finite end beyond the last segment yields silence.
  const CMTime start = CMTimeIsNumeric(range.start) ? CMTimeMaximum(range.start, kCMTimeZero) : kCMTimeZero;
  const CMTime rangeEnd = CMTimeRangeGetEnd(range);
  const CMTime end = CMTimeIsNumeric(rangeEnd) ? rangeEnd : reader.composition()->duration();
  pipeline->position = sampleAt(start, rate_);
  pipeline->end = sampleAt(end, rate_);
  auto description = std::make_shared<FormatDescription>();
  description->mediaType = kCMMediaType_Audio;
  description->mediaSubType = kAudioFormatLinearPCM;
  AudioStreamBasicDescription asbd;
  asbd.mSampleRate = rate_;
  asbd.mFormatID = kAudioFormatLinearPCM;
  asbd.mFormatFlags = 1u | 8u;  // float, packed
  // Interleaved, so a frame holds one float for each channel: 8 bytes in stereo.
  asbd.mBytesPerPacket = asbd.mBytesPerFrame = static_cast<std::uint32_t>(4 * channels_);
  asbd.mFramesPerPacket = 1;
  asbd.mChannelsPerFrame = static_cast<std::uint32_t>(channels_);
  asbd.mBitsPerChannel = 32;
  description->audioStreamBasicDescription = asbd;
  pipeline->description = std::move(description);
  pipeline_ = std::move(pipeline);
}

std::shared_ptr<SampleBuffer> AssetReaderAudioMixOutput::copyNextSampleBuffer() {
  // Holding the reader for the whole call also keeps alive the cancel flag the renderers point at.
  auto reader = reader_.lock();
  if (!reader || !pipeline_ || reader->status() != AssetReaderStatus::reading) return nullptr;
  auto& p = *pipeline_;
  // The end is reported by the call after the last buffer, so a caller must read until nullptr for
  // the reader to complete.
  if (p.position >= p.end) {
    reader->outputFinished(*this);
    return nullptr;
  }
  const auto count = static_cast<std::size_t>(std::min(kChunkFrames, p.end - p.position));
  // Must start at zero, because each track adds to it.
  std::vector<float> mix(count * channels_, 0.0f);
  try {
    for (auto& track : p.tracks) track->mixInto(p.position, count, mix.data());
  } catch (const MediaError& error) {
    reader->outputFailed(error);
    return nullptr;
  }
  std::vector<std::uint8_t> bytes(mix.size() * sizeof(float));
  std::memcpy(bytes.data(), mix.data(), bytes.size());
  // The timestamp is the place on the composition's timeline, not the time since the range start:
  // a range from 1 s at 48000 Hz begins at 48000/48000.
  const CMSampleTimingInfo timing{CMTimeMake(static_cast<std::int64_t>(count), rate_), CMTimeMake(p.position, rate_), kCMTimeInvalid};
  p.position += static_cast<std::int64_t>(count);
  return SampleBuffer::makeWithData(std::move(bytes), p.description, static_cast<std::int64_t>(count), timing);
}

}  // namespace platform

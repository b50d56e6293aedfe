/*
 * Reads one track of an asset and hands out its samples one at a time, as converted pictures,
 * float PCM or the compressed packets, depending on which alternative the settings hold. make
 * checks the settings against the track, start builds a Pipeline for one of the three paths and
 * seeks, and copyNextSampleBuffer pulls from the decoder or demuxer until a sample is queued.
 * start has to come first, since without a pipeline no samples come out. The Pipeline carries the
 * state between calls: the range in stream ticks or sample indices, the queue, and whether the
 * track has ended. The outcome goes back to the reader through outputFinished or outputFailed.
 */
#include "Platform/Media/AssetReaderTrackOutput.h"

#include <cstring>
#include <deque>
#include <limits>

extern "C" {
#include <libavformat/avformat.h>
}

#include "Platform/Media/Asset.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/FFmpegColor.h"
#include "Platform/Media/FFmpegDecoder.h"
#include "Platform/Media/FFmpegTime.h"
#include "Platform/Media/TrackDecoder.h"

namespace platform {
namespace {

// Stands for no end: as every end test is of the form "position >= end", a real timestamp or
// sample index does not reach it.
constexpr std::int64_t kUnbounded = std::numeric_limits<std::int64_t>::max();

// Gives the range start in stream ticks, or the lowest value when the range has no numeric start,
// so that nothing counts as before it. With a time base of 1/1000, a start of 1/30 s is 33.3 ticks
// and becomes 33, which still matches a frame stored at tick 33.
std::int64_t rangeStart(const CMTimeRange& range, AVRational timeBase) {
  if (!CMTimeIsNumeric(range.start)) return std::numeric_limits<std::int64_t>::min();
  // Round down: the frame whose interval holds the start begins at or before it, and a tick is
  // the finest time a frame can begin at.
  return av_rescale_q_rnd(range.start.value, AVRational{1, range.start.timescale}, timeBase,
                          static_cast<AVRounding>(AV_ROUND_DOWN | AV_ROUND_PASS_MINMAX));
}

// Rounds up because the end is exclusive: 1/30 s at a time base of 1/1000 becomes 34, so a frame
// at tick 33, which begins before the end, is kept.
std::int64_t rangeEnd(const CMTimeRange& range, AVRational timeBase) {
  const CMTime end = CMTimeRangeGetEnd(range);
  if (!CMTimeIsNumeric(end)) return kUnbounded;
  return av_rescale_q_rnd(end.value, AVRational{1, end.timescale}, timeBase,
                          static_cast<AVRounding>(AV_ROUND_UP | AV_ROUND_PASS_MINMAX));
}

// How far before a start audio decoding begins: the codec's own seek pre-roll, and at least a few
// frames of the longest common codecs (AAC's transform overlaps 2048 samples).
std::int64_t audioPrerollTicks(const AVStream& stream) {
  constexpr std::int64_t kMinimumSamples = 8192;
  const int rate = stream.codecpar->sample_rate > 0 ? stream.codecpar->sample_rate : 48000;
  const std::int64_t samples = std::max<std::int64_t>(kMinimumSamples, stream.codecpar->seek_preroll);
  // Rounded up so that the pre-roll is not cut short: 8192 samples at 48000 Hz in a 1/1000 time
  // base are 170.7 ticks, giving 171.
  return av_rescale_q_rnd(samples, AVRational{1, rate}, stream.time_base, AV_ROUND_UP);
}

// Sample index at `rate` of a time, rounded down (floor) or up.
std::int64_t sampleIndex(const CMTime& time, int rate, bool up) {
  // At 44100 Hz a time of 1/600 s is sample 73.5: 73 when used as a start, 74 as an end, so a
  // partly covered sample is included at both edges. The time must be numeric; the callers check
  // that first.
  return av_rescale_rnd(time.value, rate, time.timescale, up ? AV_ROUND_UP : AV_ROUND_DOWN);
}

}  // namespace

// State of one read. Exactly one path is set up by start: decoder with video, decoder with audio,
// or demuxer with packet. copyNextSampleBuffer picks its branch by testing video, then audio, and
// takes passthrough otherwise.
struct AssetReaderTrackOutput::Pipeline {
  std::unique_ptr<TrackDecoder> decoder;
  AVStream* stream = nullptr;
  FramePtr frame = makeFrame();
  bool finished = false;
  // In ticks of the stream's time base, end exclusive. The video path sets startTs to the lowest
  // value once the first picture is settled, which turns the search for it off.
  std::int64_t startTs = 0, endTs = kUnbounded;
  // Samples made but not yet handed out. One pass of the video path can add two, the held
  // candidate and the frame after it, so the second waits here for the next call.
  std::deque<std::shared_ptr<SampleBuffer>> ready;

  // Video.
  std::unique_ptr<VideoFrameConverter> video;
  ColorTags container;
  FramePtr candidate;  // the latest frame at or before the range start
  std::shared_ptr<const FormatDescription> imageDescription;

  // Audio.
  std::unique_ptr<AudioFrameConverter> audio;
  std::shared_ptr<const FormatDescription> pcmDescription;
  // Index, at the output rate, of the next sample to come from the converter; the lowest value
  // means no frame has set it yet.
  std::int64_t nextIndex = std::numeric_limits<std::int64_t>::min();
  // The range in samples at the output rate, end exclusive. Audio is cut by these and not by
  // startTs and endTs, whose ticks may be coarser than a sample.
  std::int64_t startIndex = 0, endIndex = kUnbounded;

  // Passthrough.
  std::unique_ptr<Demuxer> demuxer;
  PacketPtr packet;
  bool firstPacket = true;
};

std::shared_ptr<AssetReaderTrackOutput> AssetReaderTrackOutput::make(std::shared_ptr<AssetTrack> track, Settings settings) {
  if (!track) return nullptr;
  const bool video = track->mediaType() == kCMMediaType_Video;
  if (const auto* pixels = std::get_if<PixelBufferAttributes>(&settings)) {
    if (!video) return nullptr;
    if (pixels->pixelFormatType && !isSupportedPixelFormat(*pixels->pixelFormatType)) return nullptr;
    // Width and height come as a pair; start relies on this when it fills in the dimensions,
    // taking each from the settings or from the stream.
    if (pixels->width.has_value() != pixels->height.has_value()) return nullptr;
    if (pixels->width && (*pixels->width <= 0 || *pixels->height <= 0 || *pixels->width > 16384 || *pixels->height > 16384))
      return nullptr;
  }
  if (const auto* sound = std::get_if<AudioOutputSettings>(&settings)) {
    if (video) return nullptr;
    if (sound->formatID && *sound->formatID != kAudioFormatLinearPCM) return nullptr;
    if (sound->numberOfChannels && (*sound->numberOfChannels < 1 || *sound->numberOfChannels > 8)) return nullptr;
    // One PCM layout is produced: 32-bit float, little-endian, interleaved. Fields left unset
    // count as agreeing with it, so only an explicit request for something else is refused.
    if (sound->linearPCMBitDepth.value_or(32) != 32 || !sound->linearPCMIsFloat.value_or(true) ||
        sound->linearPCMIsBigEndian.value_or(false) || sound->linearPCMIsNonInterleaved.value_or(false))
      return nullptr;
    if (sound->sampleRate && (*sound->sampleRate < 8000 || *sound->sampleRate > 384000)) return nullptr;
  }
  return std::shared_ptr<AssetReaderTrackOutput>(new AssetReaderTrackOutput(std::move(track), std::move(settings)));
}

AssetReaderTrackOutput::AssetReaderTrackOutput(std::shared_ptr<AssetTrack> track, Settings settings)
    : track_(std::move(track)), settings_(std::move(settings)) {}

AssetReaderTrackOutput::~AssetReaderTrackOutput() = default;

bool AssetReaderTrackOutput::belongsTo(const AssetReader& reader) const {
  return track_->asset() == reader.asset();
}

void AssetReaderTrackOutput::start(AssetReader& reader) {
  // Held weakly, so the output does not keep its reader alive; once the reader is gone,
  // copyNextSampleBuffer returns nullptr.
  reader_ = reader.weak_from_this();
  auto pipeline = std::make_unique<Pipeline>();
  const auto file = reader.asset()->file();
  const CMTimeRange range = reader.timeRange();
  const bool decoding = !std::holds_alternative<std::monostate>(settings_);

  if (!decoding) {
    pipeline->demuxer = std::make_unique<Demuxer>(file, &reader.cancelFlag());
    pipeline->demuxer->selectStream(track_->streamIndex());
    pipeline->stream = pipeline->demuxer->stream(track_->streamIndex());
    pipeline->packet = makePacket();
  } else {
    pipeline->decoder = std::make_unique<TrackDecoder>(file, track_->streamIndex(), &reader.cancelFlag());
    pipeline->stream = pipeline->decoder->stream();
  }
  AVStream* stream = pipeline->stream;
  pipeline->startTs = rangeStart(range, stream->time_base);
  pipeline->endTs = rangeEnd(range, stream->time_base);
  const CMTime trackStart = track_->timeRange().start;
  // A start at or before the track's own start needs no seek: reading begins at the first packet
  // and nothing is searched for or dropped by startTs.
  const bool needsSeek = CMTimeIsNumeric(range.start) && CMTimeCompare(range.start, trackStart) > 0;
  if (!needsSeek) pipeline->startTs = std::numeric_limits<std::int64_t>::min();  // keep priming packets
  if (needsSeek) {
    if (std::holds_alternative<AudioOutputSettings>(settings_)) {
      // Audio decoders need the packets before a start to rebuild their state (overlapping
      // transforms, priming): decode from earlier and drop the samples before the start.
      pipeline->decoder->seek(pipeline->startTs - audioPrerollTicks(*stream));
    } else if (decoding) {
      pipeline->decoder->seek(pipeline->startTs);
      // Of the pictures before the start only the last is given: the others are not decoded
      // where nothing refers to them.
      pipeline->decoder->skipUnreferencedOnTheWayTo(pipeline->startTs);
    } else {
      pipeline->demuxer->seek(track_->streamIndex(), pipeline->startTs);
    }
  }

  if (const auto* pixels = std::get_if<PixelBufferAttributes>(&settings_)) {
    const FourCharCode format = pixels->pixelFormatType.value_or(kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
    pipeline->video = std::make_unique<VideoFrameConverter>(format, pixels->width, pixels->height);
    pipeline->container = track_->formatDescriptions().empty() ? ColorTags{} : track_->formatDescriptions()[0]->colorTags();
    auto description = std::make_shared<FormatDescription>();
    description->mediaType = kCMMediaType_Video;
    description->mediaSubType = format;
    description->dimensions = {pixels->width.value_or(stream->codecpar->width), pixels->height.value_or(stream->codecpar->height)};
    pipeline->imageDescription = std::move(description);
  } else if (const auto* sound = std::get_if<AudioOutputSettings>(&settings_)) {
    const int rate = sound->sampleRate ? static_cast<int>(*sound->sampleRate) : stream->codecpar->sample_rate;
    // A stream that reports 0 channels counts as one, which keeps the frame size below from being
    // zero.
    const int channels = sound->numberOfChannels.value_or(std::max(1, stream->codecpar->ch_layout.nb_channels));
    if (rate <= 0) throw MediaError(MediaError::Kind::decodeFailed, "audio without a sample rate");
    pipeline->audio = std::make_unique<AudioFrameConverter>(rate, channels);
    auto description = std::make_shared<FormatDescription>();
    description->mediaType = kCMMediaType_Audio;
    description->mediaSubType = kAudioFormatLinearPCM;
    AudioStreamBasicDescription asbd;
    asbd.mSampleRate = rate;
    asbd.mFormatID = kAudioFormatLinearPCM;
    asbd.mFormatFlags = 1u | 8u;  // float, packed
    // One sample for each channel at 4 bytes: stereo gives 8 bytes a frame, and a PCM packet is a
    // single frame.
    asbd.mBytesPerPacket = asbd.mBytesPerFrame = static_cast<std::uint32_t>(4 * channels);
    asbd.mFramesPerPacket = 1;
    asbd.mChannelsPerFrame = static_cast<std::uint32_t>(channels);
    asbd.mBitsPerChannel = 32;
    description->audioStreamBasicDescription = asbd;
    pipeline->pcmDescription = std::move(description);
    // Not below 0, so samples with a negative index are cut off even when the range starts at
    // zero.
    if (CMTimeIsNumeric(range.start)) pipeline->startIndex = std::max<std::int64_t>(0, sampleIndex(range.start, rate, false));
    // Encoder padding after the presented range is not audio.
    const CMTime end = CMTimeMinimum(CMTimeRangeGetEnd(range), CMTimeRangeGetEnd(track_->timeRange()));
    if (CMTimeIsNumeric(end)) pipeline->endIndex = sampleIndex(end, rate, true);
  }
  // Stored last: if a step above throws, no half-built pipeline is left for copyNextSampleBuffer
  // to use.
  pipeline_ = std::move(pipeline);
}

std::shared_ptr<SampleBuffer> AssetReaderTrackOutput::copyNextSampleBuffer() {
  auto reader = reader_.lock();
  if (!reader || !pipeline_ || reader->status() != AssetReaderStatus::reading) return nullptr;
  Pipeline& p = *pipeline_;
  try {
    // Leftovers go out before anything more is read, also after finished is set, so the last
    // queued samples are not lost.
    if (!p.ready.empty()) {
      auto sample = std::move(p.ready.front());
      p.ready.pop_front();
      return sample;
    }
    const AVRational timeBase = p.stream->time_base;

    auto imageSample = [&](AVFrame* frame) {
      auto buffer = p.video->convert(frame, p.container);
      if (!buffer) throw MediaError(MediaError::Kind::decodeFailed, "cannot convert a frame");
      const std::int64_t pts = frame->best_effort_timestamp;
      CMSampleTimingInfo timing;
      timing.presentationTimeStamp = cmTimeFromStream(pts, timeBase);
      // An unknown duration is passed on as invalid instead of as zero.
      timing.duration = frame->pkt_duration > 0 ? cmTimeFromStream(frame->pkt_duration, timeBase) : kCMTimeInvalid;
      return SampleBuffer::makeWithImage(std::move(buffer), p.imageDescription, timing);
    };

    // One pass may yield nothing (a frame before the start, a converter that gives no samples
    // yet), so it repeats until something is queued or the track ends.
    while (!p.finished && p.ready.empty()) {
      // Checked on each pass, because many frames may be dropped before one is returned. The throw
      // ends in the catch below, so a cancel reaches the reader as a MediaError of kind cancelled.
      if (reader->cancelFlag().load()) throw MediaError(MediaError::Kind::cancelled, "");
      if (p.video) {
        if (!p.decoder->next(p.frame.get())) {
          p.finished = true;
          // The track ended before a frame past the start came, so the last picture held is the
          // one showing at the start.
          if (p.candidate) p.ready.push_back(imageSample(p.candidate.get()));
          p.candidate.reset();
          break;
        }
        const std::int64_t pts = p.frame->best_effort_timestamp;
        // Without a timestamp a frame cannot be placed against the range, so it is dropped.
        if (pts == AV_NOPTS_VALUE) continue;
        // Holds back each frame up to the start, the later replacing the earlier. With frames at
        // 0, 10 and 20 and startTs 15, 10 replaces 0, then 20 releases 10 and follows it. With
        // startTs 10, the frame at 10 is an exact match and goes out at once.
        if (pts <= p.startTs) {
          if (!p.candidate) p.candidate = makeFrame();
          // av_frame_move_ref overwrites its target without freeing it, so the picture held before
          // must be released first or its buffers leak.
          av_frame_unref(p.candidate.get());
          av_frame_move_ref(p.candidate.get(), p.frame.get());
          if (pts == p.startTs) {
            p.ready.push_back(imageSample(p.candidate.get()));
            p.candidate.reset();
            p.startTs = std::numeric_limits<std::int64_t>::min();
          }
          continue;
        }
        // Comes before the end test on purpose: for a range of 15 to 18 and frames at 10 and 20,
        // the frame at 10 covers the whole range and must still go out, though 20 ends the
        // reading.
        if (p.candidate) {
          p.ready.push_back(imageSample(p.candidate.get()));
          p.candidate.reset();
        }
        p.startTs = std::numeric_limits<std::int64_t>::min();
        if (pts >= p.endTs) {
          p.finished = true;
          break;
        }
        p.ready.push_back(imageSample(p.frame.get()));
        av_frame_unref(p.frame.get());
      } else if (p.audio) {
        std::vector<float> samples;
        const bool more = p.decoder->next(p.frame.get());
        if (more) {
          // Only the first decoded frame's timestamp places the audio; after that the position
          // advances by the samples converted, so rounding does not add up from frame to frame. A
          // first pts of 1024 at 1/44100 becomes index 1115 at 48000 Hz.
          if (p.nextIndex == std::numeric_limits<std::int64_t>::min()) {
            const std::int64_t pts = p.frame->best_effort_timestamp == AV_NOPTS_VALUE ? 0 : p.frame->best_effort_timestamp;
            p.nextIndex = av_rescale_q(pts, timeBase, AVRational{1, p.audio->outputRate()});
          }
          if (!p.audio->convert(p.frame.get(), samples)) throw MediaError(MediaError::Kind::decodeFailed, "cannot convert audio");
          av_frame_unref(p.frame.get());
        } else {
          p.finished = true;
          // At the end of the track a null frame is passed instead, and any samples this yields
          // are cut and queued like the others.
          p.audio->convert(nullptr, samples);
        }
        const int channels = p.audio->outputChannels();
        const std::int64_t count = static_cast<std::int64_t>(samples.size()) / channels;
        const std::int64_t first = p.nextIndex == std::numeric_limits<std::int64_t>::min() ? 0 : p.nextIndex;
        p.nextIndex = first + count;
        // Cuts the block to the range. With first 23552, count 1024 and startIndex 24000, from is
        // 24000 and to is 24576: the copy skips 448 frames and keeps 576, which in stereo is 4608
        // bytes.
        const std::int64_t from = std::max(first, p.startIndex);
        const std::int64_t to = std::min(first + count, p.endIndex);
        if (first >= p.endIndex) p.finished = true;
        // Covers blocks wholly outside the range as well as empty ones, for which begin below
        // could not be dereferenced. If finished was set, the loop ends here.
        if (to <= from) continue;
        const auto begin = samples.begin() + (from - first) * channels;
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(to - from) * channels * sizeof(float));
        std::memcpy(bytes.data(), &*begin, bytes.size());
        CMSampleTimingInfo timing;
        timing.presentationTimeStamp = CMTimeMake(from, p.audio->outputRate());
        timing.duration = CMTimeMake(to - from, p.audio->outputRate());
        p.ready.push_back(SampleBuffer::makeWithData(std::move(bytes), p.pcmDescription, to - from, timing));
        // The end was reached within this block, so the next call need not decode another one to
        // find out.
        if (to >= p.endIndex) p.finished = true;
      } else {
        if (!p.demuxer->readPacket(p.packet.get())) {
          // readPacket returns false both at the regular end and when the file breaks off; the
          // latter must be reported as damage and not pass for a complete track.
          if (p.demuxer->truncated())
            throw MediaError(MediaError::Kind::damaged, p.demuxer->file()->path().filename().string() + ": truncated");
          p.finished = true;
          break;
        }
        AVPacket* packet = p.packet.get();
        const bool video = track_->mediaType() == kCMMediaType_Video;
        const std::int64_t pts = packet->pts;
        // True only if the packet ends at or before the start: with startTs 1024, a packet at 0
        // lasting 1024 is before it, while one at 1000 reaches into the range and stays.
        const bool beforeStart = pts != AV_NOPTS_VALUE && pts + packet->duration <= p.startTs;
        // Video packets come in decode order, where a pts may be past the end while a later packet
        // still shows before it. The dts does not run backwards, so it decides for video; other
        // tracks use the pts.
        const bool pastEnd = video ? packet->dts != AV_NOPTS_VALUE && packet->dts >= p.endTs
                                   : pts != AV_NOPTS_VALUE && pts >= p.endTs;
        if (pastEnd) {
          p.finished = true;
          av_packet_unref(packet);
          break;
        }
        // Video packets before the start are kept, since later pictures may refer to them and
        // could not be decoded without them.
        if (beforeStart && !video) {
          av_packet_unref(packet);
          continue;
        }
        CMSampleTimingInfo timing;
        timing.presentationTimeStamp = cmTimeFromStream(pts, timeBase);
        timing.decodeTimeStamp = cmTimeFromStream(packet->dts, timeBase);
        timing.duration = packet->duration > 0 ? cmTimeFromStream(packet->duration, timeBase) : kCMTimeInvalid;
        // The bytes are copied because the packet is released below and then reused for the next
        // read.
        auto sample = SampleBuffer::makeWithData(std::vector<std::uint8_t>(packet->data, packet->data + packet->size),
                                                 track_->formatDescriptions().empty() ? nullptr : track_->formatDescriptions()[0],
                                                 1, timing);
        if (!(packet->flags & AV_PKT_FLAG_KEY)) (*sample->sampleAttachments(true))[kCMSampleAttachmentKey_NotSync] = true;
        std::size_t sideSize = 0;
        // The first four bytes are the number of samples to skip at the start, little-endian: 0x40
        // 0x08 0x00 0x00 is 2112. Passthrough drops nothing itself but hands the count on as a
        // trim duration.
        if (const auto* skip = av_packet_get_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, &sideSize); skip && sideSize >= 4) {
          const std::uint32_t frames = skip[0] | (skip[1] << 8) | (skip[2] << 16) | (static_cast<std::uint32_t>(skip[3]) << 24);
          if (frames > 0 && p.stream->codecpar->sample_rate > 0)
            sample->setTrimDurationAtStart(CMTimeMake(frames, p.stream->codecpar->sample_rate));
        }
        p.firstPacket = false;
        av_packet_unref(packet);
        p.ready.push_back(std::move(sample));
      }
    }
    // Reached with an empty queue only when the track has ended, so this is where the reader
    // learns that the output is done.
    if (p.ready.empty()) {
      reader->outputFinished(*this);
      return nullptr;
    }
    auto sample = std::move(p.ready.front());
    p.ready.pop_front();
    return sample;
  } catch (const MediaError& error) {
    // Failures from decoding, converting, truncation and cancelling all arrive here as MediaError;
    // an exception of another type goes on to the caller.
    reader->outputFailed(error);
    return nullptr;
  }
}

}  // namespace platform

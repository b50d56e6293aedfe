#include "Engine/Remux/TranscodeToCFRRemux.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Engine/Document/VideoProject.h"
#include "Engine/Remux/CFRConform.h"
#include "Engine/Remux/HEVCVFRDecoder.h"
#include "Engine/Remux/KeptFrameBudget.h"
#include "Engine/Remux/MatroskaDemuxer.h"
#include "Engine/Remux/MatroskaMP4Remux.h"
#include "Engine/Remux/VFRVideoDecoder.h"
#include "Engine/Remux/VP9VFRDecoder.h"

namespace tamrin::TranscodeToCFRRemux {

// --- resampling -------------------------------------------------------------------------------

namespace {

// Products of tick counts and timescales stay far inside 128 bits.
__extension__ typedef __int128 Wide;

// A frame's time in source ticks, to the nearest tick; nothing when it is not a number.
std::optional<std::int64_t> ticksOf(const platform::CMTime& pts, std::int64_t ticksPerSecond) {
  if (!pts.isNumeric()) return std::nullopt;
  const platform::CMTime ticks = platform::CMTimeConvertScale(pts, static_cast<platform::CMTimeScale>(ticksPerSecond),
                                                              platform::CMTimeRoundingMethod::RoundHalfAwayFromZero);
  if (!ticks.isNumeric()) return std::nullopt;
  return ticks.value;
}

// Whether a frame `offsetTicks` after the first lies more than half a tick beyond the instant of
// `slot`, so that the slot is settled without it:
//   offset − ½ tick > slot × frameDuration / timescale   (seconds, both sides × 2 × ticks/s × timescale)
bool isPastSlot(Wide offsetTicks, std::int64_t slot, const OutputClock& clock, std::int64_t ticksPerSecond) {
  const Wide frameSide = (2 * offsetTicks - 1) * clock.timescale;
  const Wide slotSide = Wide{2} * slot * clock.frameDuration * ticksPerSecond;
  return frameSide > slotSide;
}

}  // namespace

ResampleDriver::ResampleDriver(std::int64_t outputCount, OutputClock clock, std::int64_t firstPTS,
                               std::int64_t ticksPerSecond, Encode encode, EncoderInputMutator mutator)
    : outputCount_(outputCount),
      clock_(clock),
      firstPTS_(firstPTS),
      ticksPerSecond_(ticksPerSecond),
      encode_(std::move(encode)),
      mutator_(std::move(mutator)) {}

bool ResampleDriver::encodeSlot(const Image& image) {
  Image input = mutator_ ? mutator_(image, slot_) : image;
  if (!input || !encode_(std::move(input), slot_)) {
    failed_ = true;
    return false;
  }
  ++slot_;
  return true;
}

void ResampleDriver::accept(Image image, platform::CMTime pts) {
  std::lock_guard guard(lock_);
  if (failed_) return;
  const auto ticks = ticksOf(pts, ticksPerSecond_);
  if (!ticks) {
    failed_ = true;
    return;
  }
  const Wide offset = Wide{*ticks} - firstPTS_;
  // A slot is filled once a frame past its instant arrives; a frame on the instant is held, and
  // so fills that slot.
  while (slot_ < outputCount_ && isPastSlot(offset, slot_, clock_, ticksPerSecond_)) {
    if (!encodeSlot(held_ ? held_ : image)) return;
  }
  held_ = std::move(image);
}

bool ResampleDriver::finishSlots() {
  std::lock_guard guard(lock_);
  if (failed_ || !held_) {
    if (slot_ < outputCount_) failed_ = true;
    return !failed_;
  }
  while (slot_ < outputCount_)
    if (!encodeSlot(held_)) break;
  return !failed_;
}

bool ResampleDriver::failed() const {
  std::lock_guard guard(lock_);
  return failed_;
}

std::int64_t ResampleDriver::encodedSlots() const {
  std::lock_guard guard(lock_);
  return slot_;
}

// --- conforming -------------------------------------------------------------------------------

DecodedFrameConformingSink::DecodedFrameConformingSink(const MatroskaDecodedFrameRenderer& renderer,
                                                       ResampleDriver& driver, ImageObserver imageObserver)
    : renderer_(renderer),
      rangeConformer_(static_cast<int>(renderer.width()), static_cast<int>(renderer.height())),
      driver_(driver),
      imageObserver_(std::move(imageObserver)) {}

void DecodedFrameConformingSink::acceptCoded(Image image, platform::CMTime pts) {
  conformAndResample(std::move(image), pts, true);
}

void DecodedFrameConformingSink::acceptRendered(Image image, platform::CMTime pts) {
  conformAndResample(std::move(image), pts, false);
}

void DecodedFrameConformingSink::conformAndResample(Image image, platform::CMTime pts, bool render) {
  std::lock_guard guard(lock_);
  if (failed_) return;
  if (imageObserver_) imageObserver_(image, "decoder");
  if (render) image = renderer_.render(std::move(image), std::nullopt);
  Image conformed = image ? rangeConformer_.conformRangeCodes(image) : nullptr;
  if (!conformed) {
    failed_ = true;
    return;
  }
  if (imageObserver_) imageObserver_(conformed, "preEncoder");
  driver_.accept(std::move(conformed), pts);
}

bool DecodedFrameConformingSink::failed() const {
  std::lock_guard guard(lock_);
  return failed_;
}

// --- the frame clock --------------------------------------------------------------------------

std::optional<OutputClock> outputClock(std::span<const std::int64_t> ptsTicks,
                                       std::optional<std::uint64_t> defaultDurationNs, std::int64_t ticksPerSec) {
  const auto rate = VideoProject::frameRate(CFRConform::measuredRate(ptsTicks, defaultDurationNs, ticksPerSec));
  OutputClock clock;
  clock.fps = rate.ntsc ? rate.fps * 1000.0 / 1001.0 : static_cast<double>(rate.fps);
  const std::int64_t timescale = rate.ntsc ? std::int64_t{rate.fps} * 1000 : rate.fps;
  if (!(clock.fps > 0) || !std::isfinite(clock.fps) || timescale <= 0 ||
      timescale > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  clock.timescale = static_cast<std::int32_t>(timescale);
  clock.frameDuration = rate.ntsc ? 1001 : 1;
  return clock;
}

std::optional<std::int64_t> outputFrameCount(std::span<const std::int64_t> ptsTicks, const OutputClock& clock,
                                             std::int64_t ticksPerSec) {
  if (ptsTicks.empty() || ticksPerSec < 1 || clock.timescale < 1 || clock.frameDuration < 1) return std::nullopt;
  const auto [smallest, largest] = std::minmax_element(ptsTicks.begin(), ptsTicks.end());
  // frames = span × timescale / (frameDuration × ticks per second), halves away from zero.
  const Wide span = Wide{*largest} - *smallest;
  const Wide ticksPerFrame = Wide{clock.frameDuration} * ticksPerSec;
  const Wide frames = (2 * span * clock.timescale + ticksPerFrame) / (2 * ticksPerFrame);
  if (frames >= CFRConform::maxOutputFrames) return std::nullopt;
  return static_cast<std::int64_t>(frames) + 1;
}

// --- the transcode ----------------------------------------------------------------------------

namespace {

enum class VideoCodec { avc, hevc, vp9 };

std::optional<VideoCodec> videoCodecOf(const std::string& codecID) {
  if (MatroskaMP4Remux::codecMatches(codecID, VFRVideoDecoder::h264CodecID)) return VideoCodec::avc;
  if (MatroskaMP4Remux::codecMatches(codecID, HEVCVFRDecoder::hevcCodecID)) return VideoCodec::hevc;
  if (MatroskaMP4Remux::codecMatches(codecID, VP9VFRDecoder::vp9CodecID)) return VideoCodec::vp9;
  return std::nullopt;
}

// The HDR transfer a Colour element declares (PQ 16, HLG 18), if any.
std::optional<HDRToneMap> declaredHDR(const MatroskaTrack& video) {
  if (!video.video || !video.video->colour || !video.video->colour->transferCharacteristics) return std::nullopt;
  switch (*video.video->colour->transferCharacteristics) {
    case 16: return HDRToneMap::pq();
    case 18: return HDRToneMap::hlg();
    default: return std::nullopt;
  }
}

// What the transcode reads of a file: its model, and the frames of its first video track and
// its first audio track in file order, each copied once.
struct SourceFrames {
  MatroskaFile file;
  std::vector<MatroskaPacket> video;  // none empty
  std::vector<MatroskaPacket> audio;
};

// Empty frames carry nothing, yet a hostile file laces millions of them into a few bytes each:
// they are not kept. Only the audio track's first one stays, at its place, because the audio
// routes refuse a track that lost a packet. Nothing when the file does not demux, holds more
// frames than a stream copy would take, or frames that would take more memory than its size
// allows. Two passes, as the Tracks may follow the first Cluster.
std::optional<SourceFrames> collectFrames(std::span<const std::uint8_t> source) {
  SourceFrames out;
  KeptFrameBudget budget(source.size());
  try {
    out.file = MatroskaDemuxer::model(source);
    const MatroskaTrack* video = out.file.firstVideoTrack();
    if (!video) return std::nullopt;
    const MatroskaTrack* audio = out.file.firstAudioTrack();
    const std::uint64_t videoNumber = video->number;
    const std::optional<std::uint64_t> audioNumber = audio ? std::optional(audio->number) : std::nullopt;
    bool audioLostOne = false;
    std::size_t kept = 0;
    MatroskaDemuxer::demuxFrames(source, [&](MatroskaPacket&& packet, std::span<const std::uint8_t> frame) {
      const bool isVideo = packet.trackNumber == videoNumber;
      if (!isVideo && packet.trackNumber != audioNumber) return;
      if (frame.empty()) {
        if (isVideo || audioLostOne) return;
        audioLostOne = true;
      } else if (++kept > MatroskaMP4Remux::maxPackets) {
        throw RemuxError::finishFailed("more than " + std::to_string(MatroskaMP4Remux::maxPackets) + " frames");
      }
      if (!budget.keep(sizeof(MatroskaPacket) + frame.size()))
        throw RemuxError::finishFailed("frames beyond the source's size");
      packet.data.assign(frame.begin(), frame.end());
      (isVideo ? out.video : out.audio).push_back(std::move(packet));
    });
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return out;
}

// Every shown frame costs a decode, a render and a conform, yet no output clock runs faster than
// maxFramesPerSecond: frames packed more densely over the source's span (a hostile file laces
// millions of them at one time) would all be decoded only to be dropped.
bool withinFrameRate(std::span<const std::int64_t> ptsTicks, std::int64_t ticksPerSec) {
  const auto [smallest, largest] = std::minmax_element(ptsTicks.begin(), ptsTicks.end());
  // frames ≤ maxFramesPerSecond × (span + 1 s), in ticks on both sides.
  const Wide allowed = (Wide{*largest} - *smallest + ticksPerSec) * maxFramesPerSecond;
  return Wide(ptsTicks.size()) * ticksPerSec <= allowed;
}

std::optional<MP4AudioTrack> buildAudio(const PreparedAudio& prepared, std::int64_t firstVideoPTS,
                                        std::uint64_t tickNanoseconds, bool& failed) {
  failed = false;
  std::optional<MP4AudioTrack> track;
  if (const auto* copy = std::get_if<AACPassthroughPlan>(&prepared)) {
    track = buildAudioTrack(*copy);
  } else if (const auto* reencode = std::get_if<AACReencodePlan>(&prepared)) {
    track = buildAACReencodedAudioTrack(*reencode);
    failed = !track;
  } else if (const auto* compressed = std::get_if<CompressedAudioPlan>(&prepared)) {
    track = buildCompressedAudioTrack(compressed->track, compressed->routePlan, firstVideoPTS, tickNanoseconds);
    failed = !track;
  }
  return track;
}

}  // namespace

std::optional<Bytes> remux(std::span<const std::uint8_t> source, Quality quality) {
  return remuxImpl(source, quality, Hooks{});
}

std::optional<Bytes> remuxImpl(std::span<const std::uint8_t> source, Quality quality, const Hooks& hooks) {
  auto frames = collectFrames(source);
  if (!frames) return std::nullopt;
  const MatroskaFile& file = frames->file;
  const MatroskaTrack video = *file.firstVideoTrack();

  // Decoded pictures are taken as video range; a source whose container and codec disagree
  // about the range cannot be told apart from a damaged one.
  try {
    if (MatroskaMP4Remux::classifyRange(source).range == VideoRangeClassification::contradictory) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }

  const std::uint64_t tickNs = file.timecodeScaleNs;
  if (tickNs == 0 || tickNs > 1'000'000'000 || 1'000'000'000 % tickNs != 0) return std::nullopt;
  const auto ticksPerSec = static_cast<std::int64_t>(1'000'000'000 / tickNs);

  const auto codec = videoCodecOf(video.codecID);
  if (!codec) return std::nullopt;
  if (*codec != VideoCodec::vp9 && (!video.codecPrivate || video.codecPrivate->empty())) return std::nullopt;
  const std::optional<HDRToneMap> hdr = declaredHDR(video);
  if (hdr && *codec != VideoCodec::hevc) return std::nullopt;

  // Opus and Vorbis are placed against the video's own timecodes, which must then be the file's.
  if (const MatroskaTrack* audio = file.firstAudioTrack();
      audio && (audio->codecID == "A_OPUS" || audio->codecID == "A_VORBIS")) {
    if (!std::isfinite(video.trackTimestampScale) || video.trackTimestampScale != 1.0 || video.trackOffsetNs != 0)
      return std::nullopt;
  }

  const std::vector<MatroskaPacket>& packets = frames->video;
  if (packets.empty()) return std::nullopt;
  std::vector<std::int64_t> timestamps;
  if (*codec == VideoCodec::vp9) {
    auto visible = VP9VFRDecoder::visiblePTSTicks(packets);
    if (!visible || visible->empty()) return std::nullopt;
    timestamps = std::move(*visible);
  } else {
    timestamps.reserve(packets.size());
    for (const auto& packet : packets) timestamps.push_back(packet.timecode);
  }

  if (!withinFrameRate(timestamps, ticksPerSec)) return std::nullopt;

  const auto clock = outputClock(timestamps, video.defaultDurationNs, ticksPerSec);
  if (!clock) return std::nullopt;
  const auto outputCount = outputFrameCount(timestamps, *clock, ticksPerSec);
  if (!outputCount) return std::nullopt;
  const std::int64_t firstPTS = *std::min_element(timestamps.begin(), timestamps.end());

  const auto audioPlan = prepareAudio(file, frames->audio, firstPTS, tickNs);
  if (!audioPlan) return std::nullopt;
  if (hooks.beforeDecoderWork) hooks.beforeDecoderWork();

  if (!video.video) return std::nullopt;
  const auto renderer = MatroskaDecodedFrameRenderer::make(*video.video);
  if (!renderer) return std::nullopt;
  const auto encoder = HEVCEncoder::make(renderer->width(), renderer->height(), clock->timescale, clock->frameDuration,
                                         value(quality), hooks.formatObserver);
  if (!encoder) return std::nullopt;
  ResampleDriver driver(
      *outputCount, *clock, firstPTS, ticksPerSec,
      [&encoder](Image image, std::int64_t slot) { return encoder->encode(std::move(image), slot); },
      hooks.encoderInputMutator);
  DecodedFrameConformingSink sink(*renderer, driver, hooks.imageObserver);

  const auto tickTimescale = static_cast<std::int32_t>(ticksPerSec);
  const std::vector<std::uint8_t> noPrivate;
  const std::span<const std::uint8_t> codecPrivate = video.codecPrivate ? *video.codecPrivate : noPrivate;
  const auto coded = [&sink](Image image, platform::CMTime t) { sink.acceptCoded(std::move(image), t); };
  std::optional<std::int64_t> decoded;
  switch (*codec) {
    case VideoCodec::avc:
      decoded = VFRVideoDecoder::decode(video.codecID, codecPrivate, packets, tickTimescale, coded);
      break;
    case VideoCodec::hevc: {
      HEVCVFRDecoder::NativeImageObserver native;
      if (hooks.nativeImageObserver)
        native = [&hooks](const Image& image) { hooks.nativeImageObserver(image, "nativeDecoded"); };
      decoded = HEVCVFRDecoder::decode(video.codecID, codecPrivate, *video.video, packets, tickTimescale, hdr, native,
                                       [&sink](Image image, platform::CMTime t) { sink.acceptRendered(std::move(image), t); });
      break;
    }
    case VideoCodec::vp9:
      decoded = VP9VFRDecoder::decode(video.codecID, video.codecPrivate, video.video->colour, video.video->pixelWidth,
                                      video.video->pixelHeight, packets, tickTimescale, coded);
      break;
  }
  if (!decoded || sink.failed()) return std::nullopt;
  if (!driver.finishSlots()) return std::nullopt;
  auto samples = encoder->finish();
  const auto config = encoder->config();
  if (!samples || static_cast<std::int64_t>(samples->size()) != *outputCount || !config) return std::nullopt;

  bool audioFailed = false;
  const auto audio = buildAudio(*audioPlan, firstPTS, tickNs, audioFailed);
  if (audioFailed) return std::nullopt;

  MP4VideoTrack track;
  track.codec = MP4VideoTrack::Codec::hevc;
  track.configRecord = *config;
  track.width = static_cast<int>(renderer->width());
  track.height = static_cast<int>(renderer->height());
  track.timescale = clock->timescale;
  track.rotationDegrees = video.video->rotationDegrees.value_or(0);
  track.editMediaTime = 0;
  track.colorDescription = MP4ColorDescription{1, 1, 1, false};
  track.samples = std::move(*samples);
  Bytes movie = MP4Muxer::write(track, audio);
  if (movie.empty()) return std::nullopt;
  return movie;
}

}  // namespace tamrin::TranscodeToCFRRemux

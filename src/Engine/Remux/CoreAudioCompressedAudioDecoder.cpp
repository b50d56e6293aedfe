/*
 * Decodes a whole run of Opus or Vorbis packets to interleaved float PCM through a platform
 * converter, and builds the error texts for that work. decode() validates the track and packets,
 * checks that a decoder exists, then repeatedly pulls blocks from the converter. The converter in
 * turn pulls packets from ConverterInputContext through a callback, while PCMEmitter trims, scales
 * and forwards each block. The frame totals are checked only after the last block, so the consumer
 * may already have received PCM when decode() throws; its output counts only once decode()
 * returns.
 */
#include "Engine/Remux/CoreAudioCompressedAudioDecoder.h"

#include <algorithm>
#include <cstring>

#include "Platform/Codec/AudioConverter.h"

namespace tamrin {

using DecoderError = CoreAudioCompressedAudioDecoderError;

std::string_view rawValue(CoreAudioCompressedAudioCodec codec) noexcept {
  return codec == CoreAudioCompressedAudioCodec::opus ? "A_OPUS" : "A_VORBIS";
}

// The match is exact and case-sensitive; any other identifier gives no codec.
std::optional<CoreAudioCompressedAudioCodec> coreAudioCompressedAudioCodecFromRawValue(std::string_view raw) noexcept {
  if (raw == "A_OPUS") return CoreAudioCompressedAudioCodec::opus;
  if (raw == "A_VORBIS") return CoreAudioCompressedAudioCodec::vorbis;
  return std::nullopt;
}

namespace {

// The enum value indexes this table directly, so the names must follow the order of the Kind
// enumerators, and a new kind needs its name at the same position.
const char* kindName(DecoderError::Kind kind) {
  static const char* const names[] = {
      "unsupportedCodec", "unsupportedChannelCount", "invalidSamplingFrequency", "invalidCodecPrivate",
      "codecPrivateTooLarge", "codecPrivateByteLimitExceeded", "compressedPacketCountLimitExceeded",
      "compressedPacketByteLimitExceeded", "compressedInputByteLimitExceeded", "emptyPacket", "packetTooLarge",
      "malformedOpusPacket", "opusPacketDurationTooLong", "nonMonotonicTimecode", "misplacedDiscardPadding",
      "excessiveDiscardPadding", "unsupportedOpusPreSkip", "invalidExpectedPresentationFrames",
      "seekOrDiscontinuityRequiresPreroll", "codecUnavailable", "converterCreationFailed", "cookieRejected",
      "converterFailed", "prematureEndOfStream", "outputFrameLimitExceeded", "opusDecoderFrameCountMismatch",
      "trimExceedsDecodedAudio", "presentationFrameCountMismatch", "invalidTrackType", "missingCodecPrivate",
      "missingAudioMetadata", "trimOverflow", "outputBoundOverflow", "noDecodedAudio", "consumerRejectedPCM",
  };
  return names[static_cast<int>(kind)];
}

// How many signed values each case carries in a, b, c.
int signedValueCount(DecoderError::Kind kind) {
  using K = DecoderError::Kind;
  switch (kind) {
    case K::unsupportedChannelCount:
    case K::codecPrivateTooLarge:
    case K::codecPrivateByteLimitExceeded:
    case K::compressedPacketCountLimitExceeded:
    case K::compressedInputByteLimitExceeded:
    case K::emptyPacket:
    case K::malformedOpusPacket:
    case K::invalidExpectedPresentationFrames:
    case K::converterCreationFailed:
    case K::cookieRejected:
    case K::converterFailed:
    case K::outputFrameLimitExceeded: return 1;
    case K::compressedPacketByteLimitExceeded:
    case K::packetTooLarge:
    case K::opusPacketDurationTooLong:
    case K::nonMonotonicTimecode:
    case K::misplacedDiscardPadding:
    case K::prematureEndOfStream:
    case K::opusDecoderFrameCountMismatch:
    case K::presentationFrameCountMismatch: return 2;
    case K::trimExceedsDecodedAudio: return 3;
    // Kinds that land here either carry nothing or keep their payload in other members, which
    // describe() adds itself.
    default: return 0;
  }
}

}  // namespace

DecoderError::CoreAudioCompressedAudioDecoderError(Kind kind, std::int64_t a, std::int64_t b, std::int64_t c)
    : kind_(kind), a_(a), b_(b), c_(c) {
  // The text is built eagerly, so the factories below, which fill further members after
  // construction, must call describe() again or their payload would be absent from the message.
  describe();
}

DecoderError DecoderError::unsupportedCodec(std::string codecID) {
  DecoderError e(Kind::unsupportedCodec);
  e.payloadText_ = std::move(codecID);
  e.describe();
  return e;
}

DecoderError DecoderError::invalidSamplingFrequency(double frequency) {
  DecoderError e(Kind::invalidSamplingFrequency);
  e.frequency_ = frequency;
  e.describe();
  return e;
}

DecoderError DecoderError::invalidCodecPrivate(const MatroskaAudioCodecPrivateError& error) {
  DecoderError e(Kind::invalidCodecPrivate);
  e.codecPrivateError_ = error;
  e.describe();
  return e;
}

DecoderError DecoderError::excessiveDiscardPadding(std::uint64_t frames, std::uint64_t maximum) {
  DecoderError e(Kind::excessiveDiscardPadding);
  e.ua_ = frames;
  e.ub_ = maximum;
  e.describe();
  return e;
}

DecoderError DecoderError::unsupportedOpusPreSkip(std::uint16_t preSkip) {
  DecoderError e(Kind::unsupportedOpusPreSkip);
  e.ua_ = preSkip;
  e.describe();
  return e;
}

DecoderError DecoderError::seekOrDiscontinuityRequiresPreroll(std::uint64_t seekPreRollNs) {
  DecoderError e(Kind::seekOrDiscontinuityRequiresPreroll);
  e.ua_ = seekPreRollNs;
  e.describe();
  return e;
}

DecoderError DecoderError::codecUnavailable(const CoreAudioCompressedAudioCapability& capability) {
  DecoderError e(Kind::codecUnavailable);
  e.capability_ = capability;
  e.describe();
  return e;
}

// Rebuilds the text from scratch, so repeated calls replace it rather than append. The signed
// values come first, then the payload particular to the kind; with no values the parentheses are
// left out.
void DecoderError::describe() {
  description_ = std::string("compressed audio decoder: ") + kindName(kind_);
  std::vector<std::string> values;
  const std::int64_t signedValues[] = {a_, b_, c_};
  for (int i = 0; i < signedValueCount(kind_); ++i) values.push_back(std::to_string(signedValues[i]));
  switch (kind_) {
    case Kind::unsupportedCodec: values.push_back(payloadText_); break;
    case Kind::invalidSamplingFrequency: values.push_back(std::to_string(frequency_)); break;
    case Kind::invalidCodecPrivate:
      if (codecPrivateError_) values.emplace_back(codecPrivateError_->what());
      break;
    // The maximum is added first, then the shared case below inserts the frame count in front of
    // it. With 500 frames and a maximum of 312 the text ends in "excessiveDiscardPadding(500,
    // 312)".
    case Kind::excessiveDiscardPadding: values.push_back(std::to_string(ub_)); [[fallthrough]];
    case Kind::unsupportedOpusPreSkip:
    case Kind::seekOrDiscontinuityRequiresPreroll: values.insert(values.begin(), std::to_string(ua_)); break;
    case Kind::codecUnavailable:
      if (capability_) {
        values = {std::to_string(capability_->formatID), std::to_string(capability_->listStatus),
                  std::to_string(capability_->decoderCount), std::to_string(capability_->converterStatus)};
      }
      break;
    default: break;
  }
  if (values.empty()) return;
  description_ += "(";
  for (std::size_t i = 0; i < values.size(); ++i) description_ += (i ? ", " : "") + values[i];
  description_ += ")";
}

namespace CoreAudioCompressedAudioDecoder {
namespace {

using K = DecoderError::Kind;

// Sets only what the stream header determines. Frame and byte counts vary per packet and reach the
// converter through the packet descriptions from ConverterInputContext::supply.
CompressedAudioStreamDescription inputDescription(std::uint32_t formatID, std::uint32_t sampleRate, int channels) {
  CompressedAudioStreamDescription d;
  d.mSampleRate = sampleRate;
  d.mFormatID = formatID;
  d.mChannelsPerFrame = static_cast<std::uint32_t>(channels);
  return d;
}

// Packed, interleaved 32-bit float: a stereo frame takes 8 bytes. One frame per packet makes the
// converter's output packet count equal to a frame count, which the decode loop depends on.
CompressedAudioStreamDescription outputDescription(std::uint32_t sampleRate, int channels) {
  CompressedAudioStreamDescription d;
  d.mSampleRate = sampleRate;
  d.mFormatID = platform::kAudioFormatLinearPCM;
  d.mFormatFlags = platform::kAudioFormatFlagIsFloat | platform::kAudioFormatFlagIsPacked;
  d.mBytesPerPacket = 4 * static_cast<std::uint32_t>(channels);
  d.mFramesPerPacket = 1;
  d.mBytesPerFrame = 4 * static_cast<std::uint32_t>(channels);
  d.mChannelsPerFrame = static_cast<std::uint32_t>(channels);
  d.mBitsPerChannel = 32;
  return d;
}

// Tries to create a converter even when no decoder is listed, so that the report carries both
// statuses. The trial converter is released on return, and a count from a failed list query is
// reported as 0.
CoreAudioCompressedAudioCapability inspectCapability(std::uint32_t formatID, const CompressedAudioStreamDescription& input,
                                                     const CompressedAudioStreamDescription& output,
                                                     const CompressedAudioPlatform& platform) {
  const auto list = platform.decoderList(formatID);
  std::unique_ptr<CompressedAudioConverter> converter;
  const std::int32_t status = platform.newConverter(input, output, list.status == 0 && list.count > 0, converter);
  return {formatID, list.status, list.status == 0 ? list.count : 0, status};
}

// The decoder list must be non-empty before creation is tried. Without a decoder the error carries
// the full capability report; a failed creation, or success without an object, carries only the
// status.
std::unique_ptr<CompressedAudioConverter> makeConverter(std::uint32_t formatID,
                                                        const CompressedAudioStreamDescription& input,
                                                        const CompressedAudioStreamDescription& output,
                                                        const CompressedAudioPlatform& platform) {
  const auto list = platform.decoderList(formatID);
  if (list.status != 0 || list.count <= 0)
    throw DecoderError::codecUnavailable(inspectCapability(formatID, input, output, platform));
  std::unique_ptr<CompressedAudioConverter> converter;
  const std::int32_t status = platform.newConverter(input, output, true, converter);
  if (status != 0 || !converter) throw DecoderError(K::converterCreationFailed, status);
  return converter;
}

struct ConverterInputPacket {
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  std::uint32_t byteCount = 0;
  std::uint32_t frames = 0;
};

// Hands the packets out one per callback; owns their bytes until the decode ends.
struct ConverterInputContext {
  std::vector<ConverterInputPacket> packets;
  std::uint32_t channels = 0;
  std::int64_t consumedPacketCount = 0;
  // A member rather than a local, because supply() hands out its address and the converter reads
  // it after the callback returns. The next packet overwrites it.
  CompressedAudioPacketDescription description;

  // Ignores how many packets were asked for and supplies one, which the callback protocol permits.
  // The count in packetCount is therefore always overwritten, with 1 or 0.
  std::int32_t supply(std::uint32_t& packetCount, CompressedAudioInputBuffer& buffer,
                      const CompressedAudioPacketDescription** packetDescription) {
    buffer.channels = channels;
    // Zero packets together with status 0 tells the converter that the input has ended, so it can
    // flush what it still holds. An error status here would make the fill call fail instead.
    if (consumedPacketCount >= static_cast<std::int64_t>(packets.size())) {
      packetCount = 0;
      buffer.byteSize = 0;
      buffer.data = nullptr;
      return 0;
    }
    const ConverterInputPacket& packet = packets[static_cast<std::size_t>(consumedPacketCount++)];
    // The start offset is 0 because each packet has its own buffer.
    description = {0, packet.frames, packet.byteCount};
    buffer.data = packet.bytes->data();
    buffer.byteSize = packet.byteCount;
    if (packetDescription) *packetDescription = &description;
    packetCount = 1;
    return 0;
  }
};

// Drops the leading trim, scales by the gain, and holds the trailing trim back so that it never
// reaches the consumer.
class PCMEmitter {
 public:
  // The consumer is kept by reference and must outlive the emitter. The reservation covers the
  // held-back tail plus one full output block, the most tail_ contains before consume() drains it.
  PCMEmitter(int channels, std::int64_t leading, std::int64_t trailing, float gain, const PCMConsumer& consumer)
      : channels_(channels), requestedLeadingFrames_(leading), requestedTrailingFrames_(trailing), gain_(gain),
        consumer_(consumer), leadingFramesRemaining_(leading) {
    tail_.reserve(static_cast<std::size_t>(channels) * static_cast<std::size_t>(trailing + outputFramesPerCall));
  }

  // Takes one decoded block, of which only the first frameCount frames are valid. For example,
  // with a leading trim of 312 and a trailing trim of 100, a first block of 1024 frames loses 312,
  // puts 712 into tail_, passes 612 on and keeps 100.
  void consume(std::span<const float> samples, std::int64_t frameCount) {
    // A leading trim longer than the block uses up the whole block and continues in the next one.
    const std::int64_t skip = std::min(frameCount, leadingFramesRemaining_);
    leadingFramesRemaining_ -= skip;
    if (skip == frameCount) return;
    const auto from = samples.begin() + skip * channels_;
    const auto to = samples.begin() + frameCount * channels_;
    if (gain_ == 1.0f) {
      tail_.insert(tail_.end(), from, to);
    } else {
      for (auto it = from; it != to; ++it) tail_.push_back(*it * gain_);
    }
    // The end of the stream is not known yet, so the newest frames, as many as the trailing trim,
    // must stay back: any of them may turn out to be the last.
    const auto held = static_cast<std::size_t>(requestedTrailingFrames_ * channels_);
    if (tail_.size() <= held) return;
    const auto excess = static_cast<std::ptrdiff_t>(tail_.size() - held);
    std::vector<float> block(tail_.begin(), tail_.begin() + excess);
    tail_.erase(tail_.begin(), tail_.begin() + excess);
    if (!consumer_(block)) throw DecoderError(K::consumerRejectedPCM);
    // Counted only after the consumer has accepted the block.
    emittedFrames_ += static_cast<std::int64_t>(block.size()) / channels_;
  }

  // Call once, after the last block. tail_ never exceeds the trailing trim between calls, so a
  // mismatch means too little audio: 960 decoded frames with trims of 312 and 700 leave 648 in
  // tail_, and this throws. Otherwise the held frames are discarded and the emitted total is
  // returned.
  std::int64_t finish(std::int64_t decodedFrames) {
    if (leadingFramesRemaining_ != 0 ||
        static_cast<std::int64_t>(tail_.size()) != requestedTrailingFrames_ * channels_)
      throw DecoderError(K::trimExceedsDecodedAudio, decodedFrames, requestedLeadingFrames_, requestedTrailingFrames_);
    tail_.clear();
    return emittedFrames_;
  }

 private:
  int channels_;
  std::int64_t requestedLeadingFrames_;
  std::int64_t requestedTrailingFrames_;
  float gain_;
  const PCMConsumer& consumer_;
  std::int64_t leadingFramesRemaining_;
  std::vector<float> tail_;
  std::int64_t emittedFrames_ = 0;
};

}  // namespace

CoreAudioCompressedAudioCapability capability(std::uint32_t formatID, std::uint32_t sampleRate, int channels,
                                              const CompressedAudioPlatform& platform) {
  // Only mono and stereo with a non-zero rate are put to the platform; other shapes get a
  // parameter error in both statuses.
  if (sampleRate == 0 || (channels != 1 && channels != 2)) return {formatID, platform::kAudio_ParamError, 0, platform::kAudio_ParamError};
  return inspectCapability(formatID, inputDescription(formatID, sampleRate, channels),
                           outputDescription(sampleRate, channels), platform);
}

CoreAudioCompressedAudioCapability capability(CoreAudioCompressedAudioCodec codec, std::uint32_t sampleRate, int channels,
                                              const CompressedAudioPlatform& platform) {
  return capability(codec == CoreAudioCompressedAudioCodec::vorbis ? vorbisFormatID : opusFormatID, sampleRate,
                    channels, platform);
}

// Throws on the first violation. The checks that need no converter come first, so input they
// refuse never reaches onPCM.
CoreAudioCompressedAudioDecodeStats decode(const MatroskaTrack& track, std::span<const MatroskaPacket> packets,
                                           const CoreAudioCompressedAudioSegmentContract& contract,
                                           const PCMConsumer& onPCM, const CompressedAudioPlatform& platform) {
  // Decoding from the middle of a stream is refused outright. The error reports the track's seek
  // pre-roll, or 0 when the track gives none.
  if (contract.boundary == CoreAudioCompressedAudioBoundary::seekOrDiscontinuity)
    throw DecoderError::seekOrDiscontinuityRequiresPreroll(track.seekPreRollNs.value_or(0));
  if (contract.expectedPresentationFrames <= 0)
    throw DecoderError(K::invalidExpectedPresentationFrames, contract.expectedPresentationFrames);
  const PreparedTrack preparedTrack = prepareTrack(track);
  validateCompressedInputBudgets(packets, track.number);

  const bool isOpus = preparedTrack.codec == CoreAudioCompressedAudioCodec::opus;
  // Opus is always decoded at 48 kHz, whereas the Vorbis rate comes from its own header. The
  // dereferences rely on prepareTrack having filled the member that matches the codec.
  const std::uint32_t headerRate = isOpus ? 48000 : preparedTrack.vorbis->sampleRate;
  const int headerChannels = isOpus ? preparedTrack.opus->channelCount : preparedTrack.vorbis->channelCount;
  const auto available = capability(preparedTrack.codec, headerRate, headerChannels, platform);
  if (!available.isAvailable()) throw DecoderError::codecUnavailable(available);

  PreparedDecode prepared = prepare(track, preparedTrack, packets);
  const int channels = prepared.channels;
  auto converter = makeConverter(prepared.formatID, inputDescription(prepared.formatID, prepared.sampleRate, channels),
                                 outputDescription(prepared.sampleRate, channels), platform);
  // The cookie carries the codec setup, so it has to be in place before the first fill call.
  if (prepared.cookie) {
    const std::int32_t status = converter->setDecompressionMagicCookie(*prepared.cookie);
    if (status != 0) throw DecoderError(K::cookieRejected, status);
  }

  // Must outlive the fill loop, since the callback refers to it and the converter reads the packet
  // bytes in place. The bytes are moved out of prepared.packets, which must not be used for them
  // afterwards.
  ConverterInputContext input;
  input.channels = static_cast<std::uint32_t>(channels);
  input.packets.reserve(prepared.packets.size());
  for (auto& packet : prepared.packets)
    input.packets.push_back({std::make_shared<const std::vector<std::uint8_t>>(std::move(packet.bytes)),
                             packet.byteCount, packet.frames});
  PCMEmitter emitter(channels, prepared.leadingTrimFrames, prepared.trailingTrimFrames, prepared.linearGain, onPCM);
  const CompressedAudioInputProc inputProc = [&input](std::uint32_t& count, CompressedAudioInputBuffer& buffer,
                                                      const CompressedAudioPacketDescription** description) {
    return input.supply(count, buffer, description);
  };

  std::vector<float> output(static_cast<std::size_t>(outputFramesPerCall * channels), 0.0f);
  std::int64_t decoded = 0;
  for (;;) {
    // In and out value: the capacity in frames going in, the frames produced coming out. It has to
    // be reset on each pass, or a short block would shrink the following requests.
    auto frames = static_cast<std::uint32_t>(outputFramesPerCall);
    const std::int32_t status = converter->fillComplexBuffer(inputProc, frames, output);
    if (status != 0) throw DecoderError(K::converterFailed, status);
    // Success without frames is the only normal way out of the loop; a merely short block
    // continues it.
    if (frames == 0) break;
    // Checked before the block is used, because output has room for just outputFramesPerCall
    // frames and the emitter would otherwise read past its end.
    if (frames > outputFramesPerCall) throw DecoderError(K::outputBoundOverflow);
    if (__builtin_add_overflow(decoded, std::int64_t{frames}, &decoded)) throw DecoderError(K::outputBoundOverflow);
    // The limit is tested before consume(), so nothing of a block that crosses it reaches the
    // consumer.
    if (decoded > prepared.maximumDecodedFrames)
      throw DecoderError(K::outputFrameLimitExceeded, prepared.maximumDecodedFrames);
    emitter.consume(output, frames);
  }

  const auto packetCount = static_cast<std::int64_t>(input.packets.size());
  // The converter may report its end before it has asked for every packet; that would silently
  // shorten the audio, so it is an error.
  if (input.consumedPacketCount != packetCount)
    throw DecoderError(K::prematureEndOfStream, input.consumedPacketCount, packetCount);
  // Applies only when prepare() could state the exact decoded length; the comparison is made
  // before any trimming is taken into account.
  if (prepared.expectedDecodedFrames && decoded != *prepared.expectedDecodedFrames)
    throw DecoderError(K::opusDecoderFrameCountMismatch, *prepared.expectedDecodedFrames, decoded);
  const std::int64_t emitted = emitter.finish(decoded);
  if (decoded < 1 || emitted < 1) throw DecoderError(K::noDecodedAudio);
  // The trimmed length must match the contract exactly. Three packets of 960 frames decode to
  // 2880; with trims of 312 and 648 the emitter passes on 1920, and an expectation of 1919 or 1921
  // fails.
  if (emitted != contract.expectedPresentationFrames)
    throw DecoderError(K::presentationFrameCountMismatch, contract.expectedPresentationFrames, emitted);
  // The result is filled by position, so the order here must follow the member order of the stats
  // type; several neighbours are integers that could be swapped unnoticed.
  return {prepared.codec,     prepared.sampleRate, channels,         packetCount,
          input.consumedPacketCount, decoded,      prepared.leadingTrimFrames, prepared.trailingTrimFrames,
          emitted};
}

}  // namespace CoreAudioCompressedAudioDecoder

}  // namespace tamrin

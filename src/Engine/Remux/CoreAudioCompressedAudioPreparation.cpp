// The decode's preparation: the track check, the packet budgets, Opus frame counts (the TOC rules
// of RFC 6716 section 3.1), the trims and the gain, all decided before the converter starts.

#include <cmath>
#include <limits>

#include "Engine/Remux/CoreAudioCompressedAudioDecoder.h"

namespace tamrin::CoreAudioCompressedAudioDecoder {
namespace {

using Error = CoreAudioCompressedAudioDecoderError;
using K = Error::Kind;

// Used twice: as the ceiling on one packet's duration in opusFrames, and in prepare as the most
// that a single Opus start or end padding may trim.
constexpr std::int64_t kOpusMaximumPacketFrames = 5760;  // 120 ms at 48 kHz
// Opus timing is counted at 48 kHz whatever rate the source was recorded at, so the track's own
// sampling frequency plays no part in the Opus frame arithmetic below.
constexpr std::uint32_t kOpusSampleRate = 48000;

// Keeps the caller's order and returns pointers into the caller's span, so the result must not
// outlive it. Packet indexes reported in errors by prepare are positions in this filtered list,
// not in the full span.
std::vector<const MatroskaPacket*> packetsOfTrack(std::span<const MatroskaPacket> packets, std::uint64_t trackNumber) {
  std::vector<const MatroskaPacket*> out;
  for (const auto& packet : packets)
    if (packet.trackNumber == trackNumber) out.push_back(&packet);
  return out;
}

// Counts packets and bytes against the three budgets, one packet at a time.
class BudgetCounter {
 public:
  BudgetCounter(std::int64_t countLimit, std::int64_t packetByteLimit, std::int64_t totalByteLimit)
      : countLimit_(countLimit), packetByteLimit_(packetByteLimit), totalByteLimit_(totalByteLimit) {}

  // Because count_ goes up last, it doubles as the zero-based index of the packet being checked,
  // which is what the errors report. The count check comes first: with a limit of 2, a third
  // packet is refused for the count even if it is also empty or oversized. A counter that has
  // thrown must not be used again, as total_ may already hold the refused size.
  void add(std::int64_t size) {
    if (count_ >= countLimit_) throw Error(K::compressedPacketCountLimitExceeded, countLimit_);
    if (size < 0) throw Error(K::outputBoundOverflow);
    if (size == 0) throw Error(K::emptyPacket, count_);
    if (size > packetByteLimit_) throw Error(K::compressedPacketByteLimitExceeded, count_, packetByteLimit_);
    if (__builtin_add_overflow(total_, size, &total_)) throw Error(K::outputBoundOverflow);
    if (total_ > totalByteLimit_) throw Error(K::compressedInputByteLimitExceeded, totalByteLimit_);
    ++count_;
  }
  std::int64_t count() const { return count_; }
  std::int64_t total() const { return total_; }

 private:
  std::int64_t countLimit_, packetByteLimit_, totalByteLimit_;
  std::int64_t count_ = 0, total_ = 0;
};

std::uint32_t exactSampleRate(double frequency) {
  if (!std::isfinite(frequency) || frequency <= 0 || frequency > 4'294'967'295.0 || std::floor(frequency) != frequency)
    throw Error::invalidSamplingFrequency(frequency);
  return static_cast<std::uint32_t>(frequency);
}

// Nanoseconds to frames, halves rounding up.
std::int64_t roundedFrames(std::uint64_t nanoseconds, std::uint32_t sampleRate) {
  // The product is formed in 128 bits because a large nanosecond value times the rate can pass 64
  // bits. Example: 6,500,000 ns at 48000 gives 312,000,000,000,000, which divides to exactly 312
  // frames.
  const unsigned __int128 product = static_cast<unsigned __int128>(nanoseconds) * sampleRate;
  // Past this check the quotient is at most about 1.8e10, so the signed cast at the end cannot
  // overflow.
  if (product > std::numeric_limits<std::uint64_t>::max()) throw Error(K::trimOverflow);
  const auto p = static_cast<std::uint64_t>(product);
  std::uint64_t frames = p / 1'000'000'000u;
  // At 48000, 10,416 ns leaves a remainder of 499,968,000 and gives 0 frames, while 10,417 ns
  // leaves 500,016,000 and gives 1.
  if (p % 1'000'000'000u > 499'999'999u) ++frames;
  return static_cast<std::int64_t>(frames);
}

// Equal neighbouring timecodes pass; only a step backwards is refused. A list of one packet has
// nothing to compare.
void validateMonotonicTimecodes(const std::vector<const MatroskaPacket*>& packets) {
  for (std::size_t i = 1; i < packets.size(); ++i)
    if (packets[i]->timecode < packets[i - 1]->timecode)
      throw Error(K::nonMonotonicTimecode, packets[i - 1]->timecode, packets[i]->timecode);
}

// Both are non-negative frame counts at the rate given to discardPadding; the sign of the padding
// has by then been turned into the choice of field.
struct Trims {
  std::int64_t leading = 0, trailing = 0;
};

// Only a negative value on the first packet (start trim) and a positive one on the last (end
// trim) can be honoured by a decode from the stream start.
Trims discardPadding(const std::vector<const MatroskaPacket*>& packets, std::uint32_t sampleRate,
                     std::int64_t maximumFrames) {
  Trims trims;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    const auto value = packets[i]->discardPaddingNs;
    if (!value || *value == 0) continue;
    // Negation is done in unsigned arithmetic because the most negative 64-bit value has no
    // positive signed counterpart.
    const std::uint64_t magnitude =
        *value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(*value) : static_cast<std::uint64_t>(*value);
    // A lone packet is both first and last, so its sign decides the side: negative trims the
    // start, positive the end. With more packets, a positive value on the first or a negative one
    // on the last falls through to the error.
    if (i == 0 && *value < 0) {
      trims.leading = roundedFrames(magnitude, sampleRate);
    } else if (i + 1 == packets.size() && *value > 0) {
      trims.trailing = roundedFrames(magnitude, sampleRate);
    } else {
      throw Error(K::misplacedDiscardPadding, static_cast<std::int64_t>(i), *value);
    }
  }
  // A trim equal to the maximum is accepted. Whether both trims together leave any audio is
  // checked later, in prepare.
  if (trims.leading > maximumFrames)
    throw Error::excessiveDiscardPadding(static_cast<std::uint64_t>(trims.leading), static_cast<std::uint64_t>(maximumFrames));
  if (trims.trailing > maximumFrames)
    throw Error::excessiveDiscardPadding(static_cast<std::uint64_t>(trims.trailing), static_cast<std::uint64_t>(maximumFrames));
  return trims;
}

// Copies the payload, so the prepared decode does not depend on the caller's packets staying
// alive. The size must fit 32 bits because the converter's buffer and packet description carry it
// in that width.
PreparedInputPacket preparedPacket(const MatroskaPacket& packet, std::int64_t index, std::uint32_t frames) {
  if (packet.data.size() > std::numeric_limits<std::uint32_t>::max())
    throw Error(K::packetTooLarge, index, static_cast<std::int64_t>(packet.data.size()));
  return {packet.data, static_cast<std::uint32_t>(packet.data.size()), frames};
}

bool isMonoOrStereo(std::int64_t channels) { return channels == 1 || channels == 2; }

}  // namespace

// Reads the duration from the first byte, plus the second when the frame count is stored there;
// the compressed payload is not examined. The top five bits select the frame size and the low two
// the count. Example: 0xFC gives configuration 31, so 960 frames, and count code 0, so one frame:
// 960 in total.
std::int64_t opusFrames(std::span<const std::uint8_t> packet, std::int64_t packetIndex) {
  if (packet.empty()) throw Error(K::emptyPacket, packetIndex);
  const std::uint8_t toc = packet[0];
  const int configuration = toc >> 3;
  std::int64_t frameSize = 0;
  if (configuration < 12) {
    static constexpr std::int64_t silk[] = {480, 960, 1920, 2880};
    frameSize = silk[configuration % 4];
  } else if (configuration < 16) {
    // The hybrid configurations 12 to 15 alternate between 10 ms and 20 ms frames.
    frameSize = configuration % 2 == 0 ? 480 : 960;
  } else {
    static constexpr std::int64_t celt[] = {120, 240, 480, 960};
    frameSize = celt[configuration % 4];
  }
  std::int64_t count = 0;
  switch (toc & 3) {
    case 0: count = 1; break;
    // Codes 1 and 2 differ in whether the two frames have equal compressed sizes, which does not
    // affect duration.
    case 1:
    case 2: count = 2; break;
    default:
      if (packet.size() < 2) throw Error(K::malformedOpusPacket, packetIndex);
      // The low six bits hold the count; the two above are flags and must be masked off. Example:
      // 0x83 means 3 frames.
      count = packet[1] & 0x3F;
      if (count == 0) throw Error(K::malformedOpusPacket, packetIndex);
  }
  const std::int64_t frames = frameSize * count;
  // Two 60 ms frames give 2880 × 2 = 5760 and pass; three give 8640 and throw.
  if (frames > kOpusMaximumPacketFrames) throw Error(K::opusPacketDurationTooLong, packetIndex, frames);
  return frames;
}

// The caller's limit is tested before the 32-bit range, so codecPrivateTooLarge can arise only
// when the limit itself exceeds 32 bits.
std::uint32_t checkedCodecPrivateByteCount(std::int64_t byteCount, std::int64_t limit) {
  if (byteCount < 0) throw Error(K::outputBoundOverflow);
  if (byteCount > limit) throw Error(K::codecPrivateByteLimitExceeded, limit);
  if (byteCount > std::int64_t{std::numeric_limits<std::uint32_t>::max()}) throw Error(K::codecPrivateTooLarge, byteCount);
  return static_cast<std::uint32_t>(byteCount);
}

std::int64_t checkedCompressedPacketBudgets(std::span<const std::int64_t> packetSizes, std::int64_t packetCountLimit,
                                            std::int64_t packetByteLimit, std::int64_t totalByteLimit) {
  // Negative limits are reported as the matching limit error before any packet is looked at; the
  // per-packet one uses index 0 for want of a real packet.
  if (packetCountLimit < 0) throw Error(K::compressedPacketCountLimitExceeded, packetCountLimit);
  if (packetByteLimit < 0) throw Error(K::compressedPacketByteLimitExceeded, 0, packetByteLimit);
  if (totalByteLimit < 0) throw Error(K::compressedInputByteLimitExceeded, totalByteLimit);
  if (packetSizes.empty()) throw Error(K::noDecodedAudio);
  BudgetCounter counter(packetCountLimit, packetByteLimit, totalByteLimit);
  for (const std::int64_t size : packetSizes) counter.add(size);
  return counter.total();
}

// More lenient than the budget counter: an empty list returns 0 and zero-sized packets are
// accepted.
std::int64_t checkedCompressedInputByteCount(std::span<const std::int64_t> packetSizes, std::int64_t limit) {
  if (limit < 0) throw Error(K::compressedInputByteLimitExceeded, limit);
  std::int64_t total = 0;
  for (const std::int64_t size : packetSizes) {
    // The sign is tested first, so a negative size can never lower the running total.
    if (size < 0 || __builtin_add_overflow(total, size, &total)) throw Error(K::outputBoundOverflow);
    if (total > limit) throw Error(K::compressedInputByteLimitExceeded, limit);
  }
  return total;
}

// Checks run from the cheapest to the parsers, and the codec identifier comes last: an unsupported
// codec with missing metadata is reported as missing metadata.
PreparedTrack prepareTrack(const MatroskaTrack& track) {
  if (track.type != MatroskaTrackType::audio) throw Error(K::invalidTrackType);
  if (!track.audio) throw Error(K::missingAudioMetadata);
  const MatroskaAudioMeta& audio = *track.audio;
  if (!isMonoOrStereo(audio.channels)) throw Error(K::unsupportedChannelCount, audio.channels);
  if (!track.codecPrivate || track.codecPrivate->empty()) throw Error(K::missingCodecPrivate);
  if (static_cast<std::int64_t>(track.codecPrivate->size()) > maximumCodecPrivateBytes)
    throw Error(K::codecPrivateByteLimitExceeded, maximumCodecPrivateBytes);
  const auto& codecPrivate = *track.codecPrivate;
  const int channels = static_cast<int>(audio.channels);

  if (track.codecID == rawValue(CoreAudioCompressedAudioCodec::opus)) {
    MatroskaOpusHead head;
    try {
      head = MatroskaAudioCodecPrivate::parseMatroskaOpusTrack(codecPrivate, channels, audio.samplingFrequency,
                                                               track.codecDelayNs);
    } catch (const MatroskaAudioCodecPrivateError& error) {
      throw Error::invalidCodecPrivate(error);
    }
    // Guarantees that prepare can subtract the 120 withheld frames without going negative.
    if (head.preSkipSamples < coreAudioOpusImplicitLeadingFrames) throw Error::unsupportedOpusPreSkip(head.preSkipSamples);
    return {CoreAudioCompressedAudioCodec::opus, head, std::nullopt};
  }
  if (track.codecID == rawValue(CoreAudioCompressedAudioCodec::vorbis)) {
    const std::uint32_t rate = exactSampleRate(audio.samplingFrequency);
    MatroskaVorbisHeaders headers;
    try {
      headers = MatroskaAudioCodecPrivate::parseVorbisHeaders(codecPrivate, channels, rate);
    } catch (const MatroskaAudioCodecPrivateError& error) {
      throw Error::invalidCodecPrivate(error);
    }
    // The count from the headers, not the one from the track, becomes the output channel count, so
    // it is held to the same rule.
    if (!isMonoOrStereo(headers.channelCount)) throw Error(K::unsupportedChannelCount, headers.channelCount);
    return {CoreAudioCompressedAudioCodec::vorbis, std::nullopt, std::move(headers)};
  }
  throw Error::unsupportedCodec(track.codecID);
}

// Packets of other tracks use up none of the budget. Only sizes are read here, so an oversized
// input is refused before prepare copies it.
void validateCompressedInputBudgets(std::span<const MatroskaPacket> packets, std::uint64_t trackNumber) {
  BudgetCounter counter(maximumCompressedPacketCount, maximumCompressedPacketBytes, maximumCompressedInputBytes);
  for (const auto& packet : packets)
    if (packet.trackNumber == trackNumber) counter.add(static_cast<std::int64_t>(packet.data.size()));
  if (counter.count() == 0) throw Error(K::noDecodedAudio);
}

void preflightTrackAndInputBudgets(const MatroskaTrack& track, std::span<const MatroskaPacket> packets) {
  // The parsed result is dropped; the call is made for the errors it throws.
  prepareTrack(track);
  validateCompressedInputBudgets(packets, track.number);
}

// Expects preparedTrack to come from prepareTrack for the same track, since the codec decides
// which optional is dereferenced. The packet budgets are not repeated here.
PreparedDecode prepare(const MatroskaTrack& track, const PreparedTrack& preparedTrack,
                       std::span<const MatroskaPacket> allPackets) {
  const auto packets = packetsOfTrack(allPackets, track.number);
  if (packets.empty()) throw Error(K::noDecodedAudio);
  validateMonotonicTimecodes(packets);
  const auto count = static_cast<std::int64_t>(packets.size());

  PreparedDecode out;
  out.codec = preparedTrack.codec;
  out.packets.reserve(packets.size());
  if (preparedTrack.codec == CoreAudioCompressedAudioCodec::vorbis) {
    const MatroskaVorbisHeaders& headers = *preparedTrack.vorbis;
    // Vorbis packets get no frame count in advance, so this is an upper bound and
    // expectedDecodedFrames stays empty. Example: 10 packets with a block size of 2048 give
    // 20,480.
    if (__builtin_mul_overflow(count, std::int64_t{headers.secondBlockSize}, &out.maximumDecodedFrames) ||
        out.maximumDecodedFrames <= 0)
      throw Error(K::outputBoundOverflow);
    const Trims padding = discardPadding(packets, headers.sampleRate, headers.secondBlockSize);
    const std::int64_t delay = roundedFrames(track.codecDelayNs.value_or(0), headers.sampleRate);
    if (__builtin_add_overflow(delay, padding.leading, &out.leadingTrimFrames)) throw Error(K::trimOverflow);
    out.trailingTrimFrames = padding.trailing;
    std::int64_t trims = 0;
    // Using >= demands that at least one frame be left after trimming.
    if (__builtin_add_overflow(out.leadingTrimFrames, out.trailingTrimFrames, &trims) || trims >= out.maximumDecodedFrames)
      throw Error(K::trimExceedsDecodedAudio, out.maximumDecodedFrames, out.leadingTrimFrames, out.trailingTrimFrames);
    for (std::int64_t i = 0; i < count; ++i) out.packets.push_back(preparedPacket(*packets[i], i, 0));
    out.formatID = vorbisFormatID;
    out.sampleRate = headers.sampleRate;
    out.channels = headers.channelCount;
    out.cookie = headers.xiphLacedCodecPrivate();
    out.linearGain = 1.0f;
    return out;
  }

  const MatroskaOpusHead& head = *preparedTrack.opus;
  std::int64_t total = 0;
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t frames = opusFrames(packets[i]->data, i);
    if (__builtin_add_overflow(total, frames, &total)) throw Error(K::outputBoundOverflow);
    out.packets.push_back(preparedPacket(*packets[i], i, static_cast<std::uint32_t>(frames)));
  }
  // Exactly 120 frames would be withheld entirely by the platform decoder, leaving nothing to
  // emit.
  if (total <= coreAudioOpusImplicitLeadingFrames) throw Error(K::noDecodedAudio);
  const Trims padding = discardPadding(packets, kOpusSampleRate, kOpusMaximumPacketFrames);
  // The platform decoder has already withheld its own 120 frames of the pre-skip.
  const std::int64_t preSkip = std::int64_t{head.preSkipSamples} - coreAudioOpusImplicitLeadingFrames;
  if (preSkip < 0 || __builtin_add_overflow(preSkip, padding.leading, &out.leadingTrimFrames))
    throw Error(K::trimOverflow);
  out.trailingTrimFrames = padding.trailing;
  // Worked through: three 960-frame packets total 2880, so 2760 are expected. A pre-skip of 312
  // leaves 192 to trim at the start, and 6,500,000 ns of end padding trims 312, so 2256 frames
  // remain.
  const std::int64_t expected = total - coreAudioOpusImplicitLeadingFrames;
  std::int64_t trims = 0;
  if (__builtin_add_overflow(out.leadingTrimFrames, out.trailingTrimFrames, &trims) || trims >= expected)
    throw Error(K::trimExceedsDecodedAudio, expected, out.leadingTrimFrames, out.trailingTrimFrames);
  out.expectedDecodedFrames = expected;
  // The header gain is in 1/256 dB, and dividing by 20 turns decibels into an amplitude factor: 0
  // gives 1.0, and -1536 is -6 dB, about 0.501.
  out.linearGain = static_cast<float>(std::pow(10.0, static_cast<double>(head.outputGainQ8) / 256.0 / 20.0));
  out.formatID = opusFormatID;
  out.sampleRate = kOpusSampleRate;
  out.channels = head.channelCount;
  // The bound keeps the full total, 120 frames above the expected count.
  out.maximumDecodedFrames = total;
  return out;
}

}  // namespace tamrin::CoreAudioCompressedAudioDecoder

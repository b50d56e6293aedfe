/*
 * Turns one Matroska audio track into a decode plan, or throws a typed error naming the packet or
 * setting that ruled it out. Control enters at plan, which checks the track's settings and
 * budgets, walks its packets in order, settles where the last one ends and counts the PCM frames.
 * Opus lengths come from the packet bytes alone, while Vorbis goes through vorbisFrames, which
 * must settle the muxer's timing convention before it can check a timecode. Codec delay and
 * discard padding then come off the count. The helpers share no state and use checked integer
 * sums.
 */
#include "Engine/Remux/CoreAudioCompressedAudioRoute.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Engine/Remux/CoreAudioAACEncoder.h"
#include "Engine/Remux/VorbisPacketTimingAnalyzer.h"

namespace tamrin {

using RouteError = CoreAudioCompressedAudioRouteError;

namespace {

// The enum value is the index, so this table must keep the exact order of Kind; a case added to
// one and not the other shifts the names or reads past the end.
const char* kindName(RouteError::Kind kind) {
  static const char* const names[] = {
      "unsupportedCodec", "invalidSamplingFrequency", "unsupportedOutputSamplingFrequency", "unsupportedChannelCount",
      "unsupportedTrackTimestampScale", "unsupportedTrackOffset", "unsupportedVorbisCodecDelay", "emptyPacket",
      "codecStateChange", "nonIncreasingTimecode", "invalidDeclaredDuration", "declaredDurationDiscontinuity",
      "missingIntermediateDuration", "invalidOpusPacket", "packetDurationDiscontinuity", "vorbisTimestampMismatch",
      "vorbisDurationMismatch", "unsupportedVorbisInitialDuration", "ambiguousVorbisInitialDuration",
      "leadingDiscardPaddingUnsupported", "misplacedDiscardPadding", "missingAudioMetadata", "noPackets",
      "insufficientVorbisPackets", "missingExactEnd", "timingOverflow", "trimExceedsDeclaredSpan",
      "invalidPresentationFrameCount",
  };
  return names[static_cast<int>(kind)];
}

}  // namespace

// Leaves the unsigned, frequency and text payloads at their defaults, so the factories below start
// here, fill in their own payload and describe again.
RouteError::CoreAudioCompressedAudioRouteError(Kind kind, std::int64_t a, std::int64_t b, std::int64_t c)
    : kind_(kind), a_(a), b_(b), c_(c) {
  describe();
}

// The second describe is needed because the constructor already built a text while ua_, ub_ and
// uc_ were still zero.
RouteError RouteError::withUnsigned(Kind kind, std::int64_t a, std::uint64_t ua, std::uint64_t ub, std::uint64_t uc) {
  RouteError e(kind, a);
  e.ua_ = ua;
  e.ub_ = ub;
  e.uc_ = uc;
  e.describe();
  return e;
}

RouteError RouteError::unsupportedCodec(std::string codecID) {
  RouteError e(Kind::unsupportedCodec);
  e.payloadText_ = std::move(codecID);
  e.describe();
  return e;
}

RouteError RouteError::invalidSamplingFrequency(double frequency) {
  RouteError e(Kind::invalidSamplingFrequency);
  e.frequency_ = frequency;
  e.describe();
  return e;
}

RouteError RouteError::unsupportedOutputSamplingFrequency(double input, double output) {
  RouteError e(Kind::unsupportedOutputSamplingFrequency);
  e.frequency_ = input;
  e.outputFrequency_ = output;
  e.describe();
  return e;
}

RouteError RouteError::unsupportedTrackTimestampScale(double scale) {
  RouteError e(Kind::unsupportedTrackTimestampScale);
  e.frequency_ = scale;
  e.describe();
  return e;
}

// Rebuilds the whole text from the kind and payloads, so it can run more than once on one object.
// Which payloads are printed follows the kind: packetDurationDiscontinuity at packet 3 with
// 20000000 expected and 21000000 found ends in "(3, 20000000, 21000000)". A new Kind with payloads
// needs a case here, or it falls to the default and prints its name alone.
void RouteError::describe() {
  description_ = std::string("compressed audio route: ") + kindName(kind_);
  std::vector<std::string> values;
  const auto s = [](auto v) { return std::to_string(v); };
  switch (kind_) {
    case Kind::unsupportedCodec: values = {payloadText_}; break;
    case Kind::invalidSamplingFrequency:
    case Kind::unsupportedTrackTimestampScale: values = {s(frequency_)}; break;
    case Kind::unsupportedOutputSamplingFrequency: values = {s(frequency_), s(outputFrequency_)}; break;
    case Kind::unsupportedChannelCount:
    case Kind::unsupportedTrackOffset:
    case Kind::emptyPacket:
    case Kind::codecStateChange:
    case Kind::invalidDeclaredDuration:
    case Kind::missingIntermediateDuration:
    case Kind::invalidOpusPacket: values = {s(a_)}; break;
    case Kind::unsupportedVorbisCodecDelay:
    case Kind::ambiguousVorbisInitialDuration: values = {s(ua_)}; break;
    case Kind::nonIncreasingTimecode:
    case Kind::leadingDiscardPaddingUnsupported:
    case Kind::misplacedDiscardPadding: values = {s(a_), s(b_)}; break;
    case Kind::declaredDurationDiscontinuity:
    case Kind::vorbisTimestampMismatch: values = {s(a_), s(b_), s(c_)}; break;
    case Kind::packetDurationDiscontinuity:
    case Kind::vorbisDurationMismatch: values = {s(a_), s(ua_), s(ub_)}; break;
    case Kind::unsupportedVorbisInitialDuration: values = {s(ua_), s(ub_), s(uc_)}; break;
    default: break;
  }
  // Kinds without payloads stop at the bare name, with no empty brackets.
  if (values.empty()) return;
  description_ += "(";
  for (std::size_t i = 0; i < values.size(); ++i) description_ += (i ? ", " : "") + values[i];
  description_ += ")";
}

namespace CoreAudioCompressedAudioRoute {
namespace {

using K = RouteError::Kind;
constexpr std::uint64_t kNanosecondsPerSecond = 1'000'000'000;
// Exclusive limit: anything below it still fits a signed 64-bit value, which plan relies on when
// it adds a duration to a timecode.
constexpr std::uint64_t kMaximumDeclaredDuration = std::uint64_t{1} << 63;
constexpr std::uint32_t kOpusRate = 48000;

// Besides sums that do not fit, this reports values the timing arithmetic cannot work with, such
// as a zero tick or a span that runs backwards.
[[noreturn]] void overflow() { throw RouteError(K::timingOverflow); }

std::uint64_t multiplied(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  if (__builtin_mul_overflow(a, b, &out)) overflow();
  return out;
}

std::int64_t added(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) overflow();
  return out;
}

// Nanoseconds to frames, halves rounding up.
std::int64_t nanosecondsToFrames(std::uint64_t nanoseconds, std::uint32_t rate) {
  // The product is the tight spot: at 48000 Hz it outgrows 64 bits after roughly 3.8e14 ns, a
  // little over four days. For scale, 6,500,000 ns at 48000 Hz gives 312 frames.
  const std::uint64_t product = multiplied(nanoseconds, rate);
  // The product may fit and still wrap once the rounding half is added, so the last 500,000,000
  // values are refused too.
  if (product >= std::numeric_limits<std::uint64_t>::max() - 499'999'999) overflow();
  return static_cast<std::int64_t>((product + 500'000'000) / kNanosecondsPerSecond);
}

// Frames to ticks of `tickNanoseconds`, to nearest with halves up.
std::int64_t roundedTicks(std::int64_t frames, std::uint64_t tickNanoseconds, std::uint32_t sampleRate) {
  // 1024 frames at 44100 Hz with a 1 ms tick are 23.22 ticks and give 23.
  if (frames < 0) overflow();
  const std::uint64_t numerator = multiplied(static_cast<std::uint64_t>(frames), kNanosecondsPerSecond);
  const std::uint64_t divisor = multiplied(tickNanoseconds, sampleRate);
  if (divisor == 0) overflow();
  std::uint64_t ticks = numerator / divisor;
  // Compares the remainder with half the divisor rounded up, since doubling the remainder could
  // overflow. With a divisor of 5 the threshold is 3, the first whole remainder above 2.5.
  if (numerator % divisor >= divisor / 2 + divisor % 2) ++ticks;
  if (ticks > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) overflow();
  return static_cast<std::int64_t>(ticks);
}

std::int64_t opusFrameCount(std::span<const std::uint8_t> packet, std::int64_t index) {
  try {
    // The decoder does the counting, so the plan and the decode agree on a packet's length; its
    // error is swapped for the route's own, which keeps the packet index.
    return CoreAudioCompressedAudioDecoder::opusFrames(packet, index);
  } catch (const CoreAudioCompressedAudioDecoderError&) {
    throw RouteError(K::invalidOpusPacket, index);
  }
}

std::uint64_t opusPacketDurationNanoseconds(std::span<const std::uint8_t> packet, std::int64_t index) {
  const std::uint64_t product = multiplied(static_cast<std::uint64_t>(opusFrameCount(packet, index)), kNanosecondsPerSecond);
  // A frame at 48 kHz is 62500/3 ns, so only counts divisible by 3 come out whole: 960 frames are
  // exactly 20,000,000 ns. Rounding here would defeat the exact comparisons made with the result.
  if (product % kOpusRate != 0) overflow();
  return product / kOpusRate;
}

// One frame length as RFC 6716 section 3.2.1 codes it; false when the bytes run out.
bool readFrameLength(std::span<const std::uint8_t> packet, std::size_t& at, std::size_t& length) {
  if (at >= packet.size()) return false;
  // Moves the caller's position past the one or two bytes of the length. A first byte of 252
  // followed by 1 means 1 * 4 + 252 = 256 bytes.
  const std::size_t first = packet[at++];
  if (first < 252) {
    length = first;
    return true;
  }
  if (at >= packet.size()) return false;
  length = std::size_t{packet[at++]} * 4 + first;
  return true;
}

// The framing rules of RFC 6716 section 3.2: every frame length coded and in range.
bool opusPacketFramingIsComplete(std::span<const std::uint8_t> packet) {
  constexpr std::size_t kMaximumFrameBytes = 1275;
  if (packet.empty()) return false;
  const std::size_t size = packet.size();
  // The low two bits say how frames are packed: one frame, two of equal size, two with the first
  // one's length coded, or a counted number of frames. Equal halves after the leading byte are why
  // case 1 needs an odd size.
  switch (packet[0] & 3) {
    case 0: return size <= kMaximumFrameBytes + 1;
    case 1: return size % 2 == 1 && size <= 2 * kMaximumFrameBytes + 1;
    case 2: {
      std::size_t at = 1, first = 0;
      if (!readFrameLength(packet, at, first) || first > kMaximumFrameBytes) return false;
      return size - at >= first && size - at - first <= kMaximumFrameBytes;
    }
    default: break;
  }
  if (size < 2) return false;
  const std::uint8_t countByte = packet[1];
  // The second byte holds the frame count in its low six bits, a padding flag in 0x40 and a flag
  // for individually coded lengths in 0x80.
  const std::size_t frames = countByte & 0x3F;
  if (frames == 0) return false;
  std::size_t at = 2, padding = 0;
  if (countByte & 0x40) {
    for (;;) {
      if (at >= size) return false;
      const std::uint8_t value = packet[at++];
      // A byte of 255 adds 254 and says that another padding byte follows, so 255 then 10 makes
      // 264 bytes of padding.
      padding += value == 255 ? 254 : value;
      if (value != 255) break;
    }
  }
  if (countByte & 0x80) {
    std::size_t sum = 0;
    // The last frame has no coded length: it takes what is left once the padding and the other
    // frames are taken out, so that rest must be in range as well.
    for (std::size_t i = 0; i + 1 < frames; ++i) {
      std::size_t length = 0;
      if (!readFrameLength(packet, at, length) || length > kMaximumFrameBytes) return false;
      sum += length;
    }
    if (size < at || size - at < padding) return false;
    const std::size_t remaining = size - at - padding;
    return remaining >= sum && remaining - sum <= kMaximumFrameBytes;
  }
  if (size < at || size - at < padding) return false;
  const std::size_t remaining = size - at - padding;
  // Without coded lengths the frames share the remaining bytes equally, so a remainder means a
  // damaged packet.
  return remaining % frames == 0 && remaining / frames <= kMaximumFrameBytes;
}

// Precondition: durationTicks is set, as it is read without a check. Zero is refused because a
// packet must cover some time.
std::uint64_t declaredDuration(const MatroskaPacket& packet, std::int64_t index) {
  const std::uint64_t d = *packet.durationTicks;
  if (d == 0 || d >= kMaximumDeclaredDuration) throw RouteError(K::invalidDeclaredDuration, index);
  return d;
}

std::uint32_t vorbisRate(const MatroskaAudioMeta& audio) {
  const double f = audio.samplingFrequency;
  // The rate feeds integer arithmetic, so a fractional one such as 44100.5 is refused and not
  // rounded. The range test comes before the cast, as casting a value out of range is undefined.
  if (!std::isfinite(f) || f < 1 || f > 4'294'967'295.0 || std::floor(f) != f)
    throw RouteError::invalidSamplingFrequency(f);
  return static_cast<std::uint32_t>(f);
}

// The packets' gaps (and BlockDurations) against their Opus durations.
void checkOpusGap(const std::vector<const MatroskaPacket*>& p, std::size_t k, std::uint64_t tick) {
  const std::size_t j = k - 1;
  const auto jIndex = static_cast<std::int64_t>(j);
  const std::uint64_t expected = opusPacketDurationNanoseconds(p[j]->data, jIndex);
  std::int64_t gap = 0;
  if (__builtin_sub_overflow(p[k]->timecode, p[j]->timecode, &gap) || gap < 1) overflow();
  const std::uint64_t actual = multiplied(static_cast<std::uint64_t>(gap), tick);
  if (actual == expected) return;
  // Muxers round the first packet's timestamp: one tick (at most a millisecond) of slack there.
  if (k == 1 && actual == expected + std::min<std::uint64_t>(tick, 1'000'000)) {
    if (!opusPacketFramingIsComplete(p[0]->data)) throw RouteError(K::invalidOpusPacket, 0);
    return;
  }
  throw RouteError::withUnsigned(K::packetDurationDiscontinuity, jIndex, expected, actual);
}

// What plan needs back from the Vorbis path: the PCM frames before trimming, and the file timecode
// at which they start.
struct VorbisFrames {
  std::int64_t total = 0;
  std::int64_t firstPresentationTimecode = 0;
};

// Muxers declare no BlockDuration on Vorbis packets (ffmpeg none, mkvmerge only on the last) and
// mkvmerge laces them: then each block's timecode is checked instead, a laced frame following
// its block's first one carries the block's timecode, and the last packet ends after its own
// block sizes. A track that declares a duration on any packet but the last must declare all.
bool vorbisTimedByTimecodes(const std::vector<const MatroskaPacket*>& p) {
  // A single packet has no later timecode to be timed by, so it must declare its duration.
  if (p.size() < 2) return false;
  return std::none_of(p.begin(), p.end() - 1, [](const MatroskaPacket* packet) { return packet->durationTicks.has_value(); });
}

// Which convention the first packet's span follows: its BlockDuration, or the span to the first
// packet with a later timecode when the track is timed by its timecodes.
VorbisContainerTimingConvention vorbisConvention(const std::vector<const MatroskaPacket*>& p,
                                                 const std::vector<VorbisPacketTiming>& timings, bool byTimecodes,
                                                 std::uint64_t tick, std::uint32_t rate) {
  // Counts the packets that the measured span covers: one with a declared duration, or the whole
  // first laced group, whose members share one timecode.
  std::size_t spanned = 1;
  std::uint64_t u = 0;
  if (p[0]->durationTicks) {
    u = *p[0]->durationTicks;
  } else {
    if (!byTimecodes) throw RouteError(K::missingIntermediateDuration, 0);
    while (spanned < p.size() && p[spanned]->timecode == p[0]->timecode) ++spanned;
    // If all packets share one timecode there is no span to measure and no convention to choose.
    if (spanned == p.size()) throw RouteError(K::missingIntermediateDuration, 0);
    std::int64_t span = 0;
    if (__builtin_sub_overflow(p[spanned]->timecode, p[0]->timecode, &span)) overflow();
    u = static_cast<std::uint64_t>(span);
  }
  std::int64_t ffFrames = 0, mkFrames = 0;
  // Both candidates are summed over the same packets as the span and rounded once at the end,
  // since the timecodes carry rounded positions too.
  for (std::size_t i = 0; i < spanned; ++i) {
    ffFrames = added(ffFrames, timings[i].ffmpegPrimingFrameDuration);
    mkFrames = added(mkFrames, timings[i].mkvToolNixFrameDuration);
  }
  const auto ff = static_cast<std::uint64_t>(roundedTicks(ffFrames, tick, rate));
  const auto mk = static_cast<std::uint64_t>(roundedTicks(mkFrames, tick, rate));
  // Must come before the single matches. Two equal candidates would otherwise always pick
  // ffmpegPriming, though the conventions can time later packets differently. With candidates of
  // 128 and 576 frames at 44100 Hz and a 1 ms tick, the values are 3 and 13, so a span of 13 picks
  // mkvToolNix.
  if (u == ff && u == mk) throw RouteError::withUnsigned(K::ambiguousVorbisInitialDuration, 0, u);
  if (u == ff) return VorbisContainerTimingConvention::ffmpegPriming;
  if (u == mk) return VorbisContainerTimingConvention::mkvToolNix;
  throw RouteError::withUnsigned(K::unsupportedVorbisInitialDuration, 0, u, ff, mk);
}

// Runs two counts side by side: containerFrames follows the muxer's timeline and is held against
// timecodes and durations, while pcmFrames adds up what the decode yields. Only the second becomes
// the length. Expects the packets already checked by plan for order and emptiness.
VorbisFrames vorbisFrames(const MatroskaTrack& track, const std::vector<const MatroskaPacket*>& p, bool byTimecodes,
                          std::uint64_t tick, std::uint32_t rate) {
  const std::size_t n = p.size();
  // The first Vorbis packet only primes the overlap with the next, so one packet alone yields no
  // sound.
  if (n == 1) throw RouteError(K::insufficientVorbisPackets);
  if (!track.codecPrivate) throw MatroskaAudioCodecPrivateError(MatroskaAudioCodecPrivateError::Kind::invalidVorbisLacing);
  const MatroskaVorbisHeaders headers = MatroskaAudioCodecPrivate::parseVorbisHeaders(
      *track.codecPrivate, static_cast<int>(track.audio->channels), rate);
  const VorbisPacketTimingAnalyzer analyzer(headers);

  const MatroskaPacket& last = *p[n - 1];
  // Padding trims the end of the last packet, so it may not be longer than the larger Vorbis
  // block.
  if (last.discardPaddingNs && *last.discardPaddingNs > 0 &&
      nanosecondsToFrames(static_cast<std::uint64_t>(*last.discardPaddingNs), rate) > headers.secondBlockSize)
    throw RouteError(K::misplacedDiscardPadding, static_cast<std::int64_t>(n - 1), *last.discardPaddingNs);

  std::vector<std::vector<std::uint8_t>> bytes;
  bytes.reserve(n);
  for (const auto* packet : p) bytes.push_back(packet->data);
  const auto timings = analyzer.packetTimings(bytes);
  if (timings.empty()) throw RouteError(K::missingIntermediateDuration, 0);
  // Every expected position below depends on this choice, so it is made before the loop.
  const auto convention = vorbisConvention(p, timings, byTimecodes, tick, rate);

  if (multiplied(tick, rate) == 0) overflow();
  // ffmpeg times the packets after the priming packet from the decoded frames alone and shifts
  // them by the priming packet's own rounded span: a tick apart from rounding the whole sum.
  const std::int64_t primingFrames = timings[0].containerFrameDuration(convention);
  const std::int64_t primingTicks = roundedTicks(primingFrames, tick, rate);
  std::int64_t containerFrames = 0, pcmFrames = 0, firstPresentationTimecode = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto index = static_cast<std::int64_t>(i);
    // Rounded from the running frame sum and not from the previous tick, so rounding errors do not
    // pile up over a long track.
    const std::int64_t start = roundedTicks(containerFrames, tick, rate);
    std::int64_t actual = 0;
    if (__builtin_sub_overflow(p[i]->timecode, p[0]->timecode, &actual)) overflow();
    // Later packets of a laced block repeat the block's timecode, which says nothing of their own
    // start; they still add to the frame sums.
    const bool lacedFollower = byTimecodes && i > 0 && p[i]->timecode == p[i - 1]->timecode;
    // Accepts either way of rounding. With a 1024-frame priming packet and 1600 frames after it at
    // 44100 Hz and a 1 ms tick, the whole sum of 2624 gives 60 ticks, while the separate parts
    // give 23 + 36 = 59.
    if (!lacedFollower && actual != start &&
        !(convention == VorbisContainerTimingConvention::ffmpegPriming && i > 0 &&
          actual == added(primingTicks, roundedTicks(containerFrames - primingFrames, tick, rate))))
      throw RouteError(K::vorbisTimestampMismatch, index, start, actual);
    // Sound begins with the second packet. If it is laced, its stored timecode is that of the
    // first, so the computed start is used instead.
    if (i == 1) firstPresentationTimecode = added(p[0]->timecode, lacedFollower ? start : actual);
    containerFrames = added(containerFrames, timings[i].containerFrameDuration(convention));
    const std::int64_t end = roundedTicks(containerFrames, tick, rate);
    // The difference of two rounded positions, so neighbouring durations join without gaps; the
    // same frame count can therefore last 23 ticks in one place and 24 in another.
    const std::int64_t duration = end - start;
    if (duration < 1) overflow();
    // A declared duration is checked even on a track timed by its timecodes, where the last packet
    // may carry one.
    if (p[i]->durationTicks) {
      if (*p[i]->durationTicks != static_cast<std::uint64_t>(duration))
        throw RouteError::withUnsigned(K::vorbisDurationMismatch, index, static_cast<std::uint64_t>(duration),
                                    *p[i]->durationTicks);
    } else if (!byTimecodes) {
      if (i + 1 == n) throw RouteError(K::missingExactEnd);
      throw RouteError(K::missingIntermediateDuration, index);
    }
    pcmFrames = added(pcmFrames, timings[i].pcmContribution);
  }
  if (pcmFrames == 0) throw RouteError(K::invalidPresentationFrameCount);
  return {pcmFrames, firstPresentationTimecode};
}

}  // namespace

// Checks run from cheap track settings to per-packet work, and the order decides which error a
// track with several problems reports. The result is built at the very end, so a failure leaves
// nothing half done.
CoreAudioCompressedAudioRoutePlan plan(const MatroskaFile& file, const MatroskaTrack& track,
                                       std::span<const MatroskaPacket> packets) {
  const auto codec = coreAudioCompressedAudioCodecFromRawValue(track.codecID);
  if (!codec) throw RouteError::unsupportedCodec(track.codecID);
  const bool isOpus = *codec == CoreAudioCompressedAudioCodec::opus;
  if (!track.audio) throw RouteError(K::missingAudioMetadata);
  const MatroskaAudioMeta& audio = *track.audio;
  if (!std::isfinite(track.trackTimestampScale) || track.trackTimestampScale != 1.0)
    throw RouteError::unsupportedTrackTimestampScale(track.trackTimestampScale);
  if (track.trackOffsetNs != 0) throw RouteError(K::unsupportedTrackOffset, track.trackOffsetNs);
  if (audio.channels != 1 && audio.channels != 2) throw RouteError(K::unsupportedChannelCount, audio.channels);

  // Opus decodes at 48 kHz whatever input rate the track names, so samplingFrequency is not
  // checked for it and only a differing output rate is refused.
  std::uint32_t rate = kOpusRate;
  if (isOpus) {
    if (audio.outputSamplingFrequency && *audio.outputSamplingFrequency != 48000.0)
      throw RouteError::unsupportedOutputSamplingFrequency(audio.samplingFrequency, *audio.outputSamplingFrequency);
  } else {
    if (audio.outputSamplingFrequency && *audio.outputSamplingFrequency != audio.samplingFrequency)
      throw RouteError::unsupportedOutputSamplingFrequency(audio.samplingFrequency, *audio.outputSamplingFrequency);
    rate = vorbisRate(audio);
    // An absent delay and a zero delay count the same, which leaves discard padding as the only
    // trim on a Vorbis track.
    if (track.codecDelayNs && *track.codecDelayNs != 0)
      throw RouteError::withUnsigned(K::unsupportedVorbisCodecDelay, 0, *track.codecDelayNs);
  }

  // Comes before the packet walk and before vorbisFrames and the plan copy packet bytes, so an
  // oversized track is turned away early.
  CoreAudioCompressedAudioDecoder::preflightTrackAndInputBudgets(track, packets);

  // Pointers into the caller's span, valid while plan runs; the packets are copied only once the
  // track has passed.
  std::vector<const MatroskaPacket*> p;
  for (const auto& packet : packets)
    if (packet.trackNumber == track.number) p.push_back(&packet);
  if (p.empty()) throw RouteError(K::noPackets);
  const std::uint64_t tick = file.timecodeScaleNs;
  // Tick is a divisor further down, where a zero would be undefined.
  if (tick == 0) overflow();
  const std::size_t n = p.size();
  const bool byTimecodes = !isOpus && vorbisTimedByTimecodes(p);

  for (std::size_t k = 0; k < n; ++k) {
    const auto index = static_cast<std::int64_t>(k);
    if (p[k]->data.empty()) throw RouteError(K::emptyPacket, index);
    if (p[k]->hasCodecState) throw RouteError(K::codecStateChange, index);
    if (k >= 1) {
      const MatroskaPacket& previous = *p[k - 1];
      // Equal timecodes are let through only for lacing on a track timed by its timecodes; a step
      // backwards is an error in all cases.
      const bool laced = byTimecodes && p[k]->timecode == previous.timecode;
      if (p[k]->timecode <= previous.timecode && !laced)
        throw RouteError(K::nonIncreasingTimecode, previous.timecode, p[k]->timecode);
      if (previous.durationTicks) {
        const std::uint64_t d = declaredDuration(previous, index - 1);
        const std::int64_t end = added(previous.timecode, static_cast<std::int64_t>(d));
        // Declared ends must meet the next timecode exactly. For Opus this does not replace
        // checkOpusGap, which compares the same gap with the coded length.
        if (end != p[k]->timecode) throw RouteError(K::declaredDurationDiscontinuity, index - 1, end, p[k]->timecode);
        if (isOpus) checkOpusGap(p, k, tick);
      } else if (isOpus) {
        checkOpusGap(p, k, tick);
      } else if (!byTimecodes) {
        throw RouteError(K::missingIntermediateDuration, index - 1);
      }
    }
    // Zero padding counts as none. Anything else must be positive and on the last packet, so at
    // most one packet adds to paddingFrames later; a track of one packet may carry it on that
    // packet.
    if (const auto padding = p[k]->discardPaddingNs; padding && *padding != 0) {
      if (k == 0 && *padding < 0) throw RouteError(K::leadingDiscardPaddingUnsupported, 0, *padding);
      if (!(k + 1 == n && *padding > 0)) throw RouteError(K::misplacedDiscardPadding, index, *padding);
    }
  }

  const MatroskaPacket& last = *p[n - 1];
  const auto lastIndex = static_cast<std::int64_t>(n - 1);
  std::uint64_t lastTicks = 0;  // a Vorbis track timed by its timecodes ends after its block sizes
  if (last.durationTicks) {
    lastTicks = declaredDuration(last, lastIndex);
    if (isOpus) {
      const std::uint64_t declared = multiplied(lastTicks, tick);
      const std::uint64_t duration = opusPacketDurationNanoseconds(last.data, lastIndex);
      // No slack here, unlike the first gap: the declared end must equal the coded length to the
      // nanosecond.
      if (declared != duration) throw RouteError::withUnsigned(K::packetDurationDiscontinuity, lastIndex, duration, declared);
    }
  } else if (isOpus) {
    // With no declared duration and no next packet, the packet's bytes are the sole evidence of
    // its length, so their framing is checked first.
    if (!opusPacketFramingIsComplete(last.data)) throw RouteError(K::invalidOpusPacket, lastIndex);
    const std::uint64_t duration = opusPacketDurationNanoseconds(last.data, lastIndex);
    // The end must fall on a whole tick. With a 1 ms tick a 20 ms packet gives 20, but one of 2.5
    // ms has no exact end.
    if (duration == 0 || duration % tick != 0) throw RouteError(K::missingExactEnd);
    lastTicks = duration / tick;
  } else if (!byTimecodes) {
    throw RouteError(K::missingExactEnd);
  }
  // Opus padding may not reach back beyond the last packet. The matching limit for Vorbis is the
  // block size test in vorbisFrames.
  if (isOpus && last.discardPaddingNs && *last.discardPaddingNs > 0) {
    std::uint64_t span = 0;
    if (__builtin_mul_overflow(lastTicks, tick, &span) || static_cast<std::uint64_t>(*last.discardPaddingNs) > span)
      throw RouteError(K::misplacedDiscardPadding, lastIndex, *last.discardPaddingNs);
  }

  std::int64_t span = 0;
  if (__builtin_sub_overflow(last.timecode, p[0]->timecode, &span) || span < 0) overflow();
  // The sum is not kept; the call is made for its throw when the track's end does not fit a signed
  // 64-bit value.
  added(span, static_cast<std::int64_t>(lastTicks));

  std::int64_t total = 0, firstPresentationTimecode = p[0]->timecode;
  if (isOpus) {
    for (std::size_t i = 0; i < n; ++i) {
      const auto index = static_cast<std::int64_t>(i);
      const std::int64_t frames = opusFrameCount(p[i]->data, index);
      const std::uint64_t nanoseconds = multiplied(static_cast<std::uint64_t>(frames), kNanosecondsPerSecond);
      if (nanoseconds % kOpusRate != 0) overflow();
      // Since rate is 48000 for Opus, this gives the frame count back: 960 frames become
      // 20,000,000 ns and then 960 again. The remainder tests make sure nothing was rounded on the
      // way.
      const std::uint64_t atRate = multiplied(nanoseconds / kOpusRate, rate);
      if (atRate % kNanosecondsPerSecond != 0) overflow();
      total = added(total, static_cast<std::int64_t>(atRate / kNanosecondsPerSecond));
    }
  } else {
    const VorbisFrames frames = vorbisFrames(track, p, byTimecodes, tick, rate);
    total = frames.total;
    firstPresentationTimecode = frames.firstPresentationTimecode;
  }

  const std::int64_t delayFrames = nanosecondsToFrames(track.codecDelayNs.value_or(0), rate);
  std::int64_t paddingFrames = 0;
  for (const auto* packet : p)
    if (packet->discardPaddingNs && *packet->discardPaddingNs > 0)
      paddingFrames = added(paddingFrames, nanosecondsToFrames(static_cast<std::uint64_t>(*packet->discardPaddingNs), rate));
  std::int64_t trims = 0;
  // Trims equal to the total are refused as well, so at least one frame is left. For 96000 frames,
  // a delay of 6.5 ms and padding of 10 ms take off 312 + 480 and leave 95208.
  if (__builtin_add_overflow(delayFrames, paddingFrames, &trims) || trims >= total) throw RouteError(K::trimExceedsDeclaredSpan);
  const std::int64_t expected = total - trims;
  // The decoded PCM is encoded again as AAC: no more than that encoder takes.
  if (expected > CoreAudioAACEncoder::maximumPresentationFrames)
    throw CoreAudioAACEncoderError(CoreAudioAACEncoderError::Kind::presentationFrameCountLimitExceeded,
                                   CoreAudioAACEncoder::maximumPresentationFrames, expected);

  CoreAudioCompressedAudioRoutePlan out;
  out.codec = *codec;
  out.sampleRate = rate;
  out.channels = static_cast<int>(audio.channels);
  out.packets.reserve(n);
  for (const auto* packet : p) out.packets.push_back(*packet);
  // The frame count is the length after both trims, not the raw sum of the packets.
  out.contract = {CoreAudioCompressedAudioBoundary::codecStreamStart, expected};
  out.firstPresentationTimecode = firstPresentationTimecode;
  out.codecTimestampDelayNanoseconds = track.codecDelayNs.value_or(0);
  return out;
}

}  // namespace CoreAudioCompressedAudioRoute

}  // namespace tamrin

/*
 * Plans the decoding of one Matroska AAC track, or throws an error that names the first rule the
 * stream breaks. Control runs from the track and codec checks through the parsed configuration,
 * the container's metadata and the packets to the frame arithmetic, and only then is a plan built.
 * Nothing is shared between calls. Times arrive in nanoseconds and become frames at the output
 * rate through one rounding helper, which the trim and the signed offset both use. A ratio that is
 * not a whole number of frames is refused rather than rounded, so the counts in a plan are exact.
 */
#include "Engine/Remux/CoreAudioAACDecodeRoute.h"

#include <cmath>
#include <limits>

#include "Engine/Remux/CoreAudioAACLCProductContract.h"

namespace tamrin {
namespace {

using K = CoreAudioAACDecodeRouteError::Kind;

// Indexed by the numeric value of Kind, so the order must match the enum in the header; a kind
// added or moved there needs the same change here.
constexpr const char* kKindNames[] = {"unsupportedCodec",
                                      "malformedConfiguration",
                                      "unsupportedAudioObjectType",
                                      "unsupportedExtension",
                                      "unsupportedChannelCount",
                                      "invalidSamplingFrequency",
                                      "metadataChannelMismatch",
                                      "unsupportedTrackTimestampScale",
                                      "unsupportedTrackOffset",
                                      "misplacedDiscardPadding",
                                      "emptyPacket",
                                      "codecStateChange",
                                      "nonIncreasingTimecode",
                                      "packetCountLimitExceeded",
                                      "packetByteLimitExceeded",
                                      "invalidTrackType",
                                      "missingCodecPrivate",
                                      "missingAudioMetadata",
                                      "programConfigElementUnsupported",
                                      "noPackets",
                                      "packetSpanOverflow",
                                      "presentationFramesNegative",
                                      "multipleLeadingDiscardPaddings",
                                      "multipleTrailingDiscardPaddings",
                                      "trimOverflow",
                                      "trimExceedsInt64"};

CoreAudioAACDecodeRouteError fail(K kind, std::int64_t a = 0, std::int64_t b = 0) {
  return CoreAudioAACDecodeRouteError(kind, a, b);
}

// Nanoseconds at a rate in frames, halves rounded up; nothing when the product reaches the
// rounding headroom below 2^64.
std::optional<std::uint64_t> framesOf(std::uint64_t nanoseconds, std::uint32_t rate) {
  constexpr std::uint64_t kHalf = 500'000'000;
  // The product is taken in 128 bits because 64 would wrap: at 48000 Hz that happens after about
  // 107 hours of nanoseconds.
  const unsigned __int128 product = static_cast<unsigned __int128>(nanoseconds) * rate;
  if (product >= static_cast<unsigned __int128>(std::numeric_limits<std::uint64_t>::max()) - kHalf + 1)
    return std::nullopt;
  // Adding half a second's worth before dividing rounds to the nearest frame: 21,333,333 ns at
  // 48000 Hz gives 1,023,999,984,000, and with the half added the quotient is 1024. The bound
  // above keeps this sum within 64 bits.
  return (static_cast<std::uint64_t>(product) + kHalf) / 1'000'000'000;
}

// Frame counts are signed from here on, so that plan can subtract trims from a span and see a
// negative result instead of a wrapped one.
std::int64_t checkedSigned(std::uint64_t frames) {
  if (frames > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) throw fail(K::trimOverflow);
  return static_cast<std::int64_t>(frames);
}

// The codec ID is matched by prefix, so IDs with a suffix after A_AAC pass too; the parsed
// configuration decides what the stream really holds. Both plan overloads call this first, so a
// wrong track type is reported before any problem with the codec data.
void checkTrackAndCodec(const MatroskaTrack& track) {
  if (track.type != MatroskaTrackType::audio) throw fail(K::invalidTrackType);
  if (!track.codecID.starts_with("A_AAC")) throw CoreAudioAACDecodeRouteError::unsupportedCodec(track.codecID);
}

}  // namespace

CoreAudioAACDecodeRouteError::CoreAudioAACDecodeRouteError(Kind kind, std::int64_t a, std::int64_t b)
    : kind_(kind), a_(a), b_(b) {
  // Gives every error a description at once. Factories that fill in text, a value or a cause
  // afterwards must call describe again, or what() would show the defaults.
  describe();
}

CoreAudioAACDecodeRouteError CoreAudioAACDecodeRouteError::unsupportedCodec(std::string codecID) {
  CoreAudioAACDecodeRouteError error(Kind::unsupportedCodec);
  error.text_ = std::move(codecID);
  error.describe();
  return error;
}

CoreAudioAACDecodeRouteError CoreAudioAACDecodeRouteError::malformedConfiguration(AACDecodeConfigurationError cause) {
  CoreAudioAACDecodeRouteError error(Kind::malformedConfiguration);
  error.configurationError_ = std::move(cause);
  error.describe();
  return error;
}

CoreAudioAACDecodeRouteError CoreAudioAACDecodeRouteError::unsupportedExtension(
    AACDecodeExtensionSignalling extension) {
  // The extension is also stored as `a`, which is what describe prints, so the text is complete
  // after the constructor and needs no second call.
  CoreAudioAACDecodeRouteError error(Kind::unsupportedExtension, static_cast<std::int64_t>(extension));
  error.extension_ = extension;
  return error;
}

CoreAudioAACDecodeRouteError CoreAudioAACDecodeRouteError::withValue(Kind kind, double value) {
  CoreAudioAACDecodeRouteError error(kind);
  error.value_ = value;
  error.describe();
  return error;
}

// Assigns the description afresh before appending, so it can be called repeatedly. The cases
// choose which fields are meaningful for a kind: declared 6 against configured 2 channels ends in
// "metadataChannelMismatch(6, 2)", while kinds under default show their name alone. A new kind
// that carries values needs a case here.
void CoreAudioAACDecodeRouteError::describe() {
  description_ = std::string("AAC decode route: ") + kKindNames[static_cast<int>(kind_)];
  switch (kind_) {
    case Kind::unsupportedCodec:
      description_ += "(" + text_ + ")";
      break;
    case Kind::malformedConfiguration:
      if (configurationError_) description_ += std::string("(") + configurationError_->what() + ")";
      break;
    case Kind::invalidSamplingFrequency:
    case Kind::unsupportedTrackTimestampScale:
      description_ += "(" + std::to_string(value_) + ")";
      break;
    case Kind::metadataChannelMismatch:
    case Kind::misplacedDiscardPadding:
    case Kind::nonIncreasingTimecode:
    case Kind::packetByteLimitExceeded:
      description_ += "(" + std::to_string(a_) + ", " + std::to_string(b_) + ")";
      break;
    case Kind::unsupportedAudioObjectType:
    case Kind::unsupportedExtension:
    case Kind::unsupportedChannelCount:
    case Kind::unsupportedTrackOffset:
    case Kind::emptyPacket:
    case Kind::codecStateChange:
    case Kind::packetCountLimitExceeded:
      description_ += "(" + std::to_string(a_) + ")";
      break;
    default:
      break;
  }
}

CoreAudioAACDecodeTrim::CoreAudioAACDecodeTrim(std::uint64_t leading, std::uint64_t trailing, std::uint32_t rate)
    : leadingNanoseconds(leading), trailingNanoseconds(trailing) {
  // Tested separately because framesOf would turn a rate of 0 into 0 frames without an error.
  if (rate == 0) throw fail(K::trimOverflow);
  const auto leadingFrames = framesOf(leading, rate);
  const auto trailingFrames = framesOf(trailing, rate);
  if (!leadingFrames || !trailingFrames) throw fail(K::trimOverflow);
  leadingFramesCandidate = checkedSigned(*leadingFrames);
  trailingFramesCandidate = checkedSigned(*trailingFrames);
}

// The input rate is not a parameter: it is taken from the configuration, so the two cannot
// disagree on construction. The other values are stored as given, unchecked, so their consistency
// is the caller's duty.
CoreAudioAACDecodePlan::CoreAudioAACDecodePlan(AACDecodeConfiguration configuration_,
                                               std::vector<std::uint8_t> audioSpecificConfig_,
                                               CoreAudioAACDecodeOutputFormat output_, std::uint32_t bitRate_,
                                               CoreAudioAACDecodeTrim trim_, std::int64_t packetCount_,
                                               std::int64_t framesPerAccessUnit, std::int64_t decodedSpan,
                                               std::int64_t decoderAlignment, std::int64_t sourcePresentation)
    : configuration(configuration_),
      inputSampleRateCandidate(configuration_.coreSamplingFrequency),
      output(output_),
      bitRate(bitRate_),
      trim(trim_),
      packetCount(packetCount_),
      framesPerAccessUnitCandidate(framesPerAccessUnit),
      decodedSpanFramesCandidate(decodedSpan),
      decoderAlignmentOutputFramesCandidate(decoderAlignment),
      sourcePresentationFramesCandidate(sourcePresentation),
      audioSpecificConfig(std::move(audioSpecificConfig_)) {}

namespace CoreAudioAACDecodeRoute {

std::int64_t checkedFrameOffset(std::int64_t nanoseconds, std::uint32_t sampleRate) {
  if (sampleRate == 0) throw fail(K::trimOverflow);
  // Negating after the conversion to unsigned is defined for the most negative value too, giving
  // 2^63, where negating the signed number would overflow.
  const std::uint64_t magnitude =
      nanoseconds < 0 ? 0 - static_cast<std::uint64_t>(nanoseconds) : static_cast<std::uint64_t>(nanoseconds);
  const auto frames = framesOf(magnitude, sampleRate);
  if (!frames) throw fail(K::trimOverflow);
  const std::int64_t value = checkedSigned(*frames);
  // Rounding was done on the magnitude, so halves move away from zero: -1,500,000 ns at 1000 Hz is
  // 1.5 frames and gives -2.
  return nanoseconds < 0 ? -value : value;
}

// Expects packets of one track in stream order, since the positions in the list decide which
// padding is allowed. A CodecDelay of 20,000,000 and a first padding of -5,000,000 give a leading
// trim of 25,000,000. With a single packet, first and last are the same, so a padding of either
// sign is accepted. An empty list gives the codec delay and 0.
std::pair<std::uint64_t, std::uint64_t> sourceTrimNanoseconds(const MatroskaTrack& track,
                                                              std::span<const MatroskaPacket> trackPackets) {
  std::uint64_t leading = track.codecDelayNs.value_or(0);
  std::uint64_t trailing = 0;
  const std::size_t last = trackPackets.empty() ? 0 : trackPackets.size() - 1;
  for (std::size_t i = 0; i < trackPackets.size(); ++i) {
    const std::int64_t padding = trackPackets[i].discardPaddingNs.value_or(0);
    if (padding == 0) continue;
    if (padding < 0) {
      if (i != 0) throw fail(K::misplacedDiscardPadding, static_cast<std::int64_t>(i), padding);
      // This value has no positive counterpart in 64 bits, so it must be refused before the
      // negation below.
      if (padding == std::numeric_limits<std::int64_t>::min()) throw fail(K::trimOverflow);
      const auto magnitude = static_cast<std::uint64_t>(-padding);
      if (leading > std::numeric_limits<std::uint64_t>::max() - magnitude) throw fail(K::trimOverflow);
      leading += magnitude;
    } else {
      if (i != last) throw fail(K::misplacedDiscardPadding, static_cast<std::int64_t>(i), padding);
      // Plain assignment is enough, as only the last packet gets this far.
      trailing = static_cast<std::uint64_t>(padding);
    }
  }
  return {leading, trailing};
}

CoreAudioAACDecodePlan plan(const MatroskaTrack& track, std::span<const MatroskaPacket> packets) {
  checkTrackAndCodec(track);
  if (!track.codecPrivate || track.codecPrivate->empty()) throw fail(K::missingCodecPrivate);
  AACDecodeConfiguration configuration;
  try {
    // Parser errors are wrapped so that callers meet a single error type, with the cause kept
    // inside.
    configuration = AACDecodeConfiguration::parse(*track.codecPrivate);
  } catch (const AACDecodeConfigurationError& error) {
    throw CoreAudioAACDecodeRouteError::malformedConfiguration(error);
  }
  return plan(configuration, *track.codecPrivate, track, packets);
}

CoreAudioAACDecodePlan plan(const AACDecodeConfiguration& configuration, std::span<const std::uint8_t> asc,
                            const MatroskaTrack& track, std::span<const MatroskaPacket> packets) {
  checkTrackAndCodec(track);
  try {
    // Ties the configuration to the bytes stored in the plan, so that a decoder set up from either
    // one sees the same stream. The mismatch error thrown here is not an
    // AACDecodeConfigurationError, so the handler below lets it through instead of wrapping it
    // twice.
    if (AACDecodeConfiguration::parse(asc) != configuration)
      throw CoreAudioAACDecodeRouteError::malformedConfiguration(
          AACDecodeConfigurationError::plain(AACDecodeConfigurationError::Kind::contradictoryExtension));
  } catch (const AACDecodeConfigurationError& error) {
    throw CoreAudioAACDecodeRouteError::malformedConfiguration(error);
  }
  // Object type 2 is AAC LC. SBR and PS are judged by their own flags further down, so the core
  // type is what counts here.
  if (configuration.coreAudioObjectType != 2)
    throw fail(K::unsupportedAudioObjectType, configuration.coreAudioObjectType);
  if (!configuration.channelCount) throw fail(K::programConfigElementUnsupported);
  const int channels = *configuration.channelCount;
  const auto layout = aacproduct::product(channels);
  if (!layout) throw fail(K::unsupportedChannelCount, channels);

  if (!track.audio) throw fail(K::missingAudioMetadata);
  const double frequency = track.audio->samplingFrequency;
  // The finite test comes first, and a fraction such as 44100.5 is refused. The declared frequency
  // is not used in the arithmetic; both rates below come from the configuration.
  if (!std::isfinite(frequency) || frequency <= 0 || std::floor(frequency) != frequency)
    throw CoreAudioAACDecodeRouteError::withValue(K::invalidSamplingFrequency, frequency);
  const std::int64_t declaredChannels = track.audio->channels;
  // The range is tested before the cast, because narrowing a larger number could turn it into a
  // supported channel count.
  if (declaredChannels < std::numeric_limits<int>::min() || declaredChannels > std::numeric_limits<int>::max() ||
      !aacproduct::product(static_cast<int>(declaredChannels)))
    throw fail(K::unsupportedChannelCount, declaredChannels);
  if (declaredChannels != channels) throw fail(K::metadataChannelMismatch, declaredChannels, channels);
  if (track.trackTimestampScale != 1.0)
    throw CoreAudioAACDecodeRouteError::withValue(K::unsupportedTrackTimestampScale, track.trackTimestampScale);
  if (track.trackOffsetNs != 0) throw fail(K::unsupportedTrackOffset, track.trackOffsetNs);

  const std::uint32_t outputRate = configuration.outputSamplingFrequencyCandidate;
  const std::uint32_t coreRate = configuration.coreSamplingFrequency;
  if (outputRate == 0) throw fail(K::trimOverflow);

  std::vector<MatroskaPacket> own;
  for (const auto& packet : packets)
    if (packet.trackNumber == track.number) own.push_back(packet);
  // Runs on the filtered list, so other tracks' packets cannot shift what counts as first or last.
  // Packet indices in the errors here and below count this track's packets only, not positions in
  // `packets`.
  const auto [leadingNs, trailingNs] = sourceTrimNanoseconds(track, own);
  if (own.empty()) throw fail(K::noPackets);
  if (static_cast<std::int64_t>(own.size()) > maximumPacketCount)
    throw fail(K::packetCountLimitExceeded, maximumPacketCount);
  for (std::size_t i = 0; i < own.size(); ++i) {
    const auto index = static_cast<std::int64_t>(i);
    if (own[i].data.empty()) throw fail(K::emptyPacket, index);
    if (static_cast<std::int64_t>(own[i].data.size()) > maximumPacketBytes)
      throw fail(K::packetByteLimitExceeded, index, maximumPacketBytes);
    if (own[i].hasCodecState) throw fail(K::codecStateChange, index);
    // Equal timecodes are refused as well as falling ones.
    if (i > 0 && own[i - 1].timecode >= own[i].timecode)
      throw fail(K::nonIncreasingTimecode, own[i - 1].timecode, own[i].timecode);
  }

  const std::int64_t frameLength = configuration.frameLength == AACDecodeFrameLength::samples960 ? 960 : 1024;
  // Demands a whole number of output frames per access unit. 1024 samples at a core rate of 24000
  // and an output rate of 48000 give 2048; a core of 48000 with an output of 44100 would give
  // 940.8 and throws.
  if (coreRate == 0 || (frameLength * outputRate) % coreRate != 0) throw fail(K::packetSpanOverflow);
  const std::int64_t perAccessUnit = frameLength * outputRate / coreRate;
  const CoreAudioAACDecodeTrim trim(leadingNs, trailingNs, outputRate);

  std::int64_t alignment = 0;
  if (configuration.hasSBR || configuration.hasPS) {
    if ((481LL * outputRate) % coreRate != 0) throw fail(K::packetSpanOverflow);
    // The delay of 481 is counted at the core rate and scaled to output frames: 962 when the
    // output rate is twice the core rate.
    alignment = 481LL * outputRate / coreRate;
  }
  // The larger of the two applies, not their sum: with an alignment of 962, a source trim of 0
  // drops 962 frames, and one of 2112 drops 2112. The plan still carries the source trim and the
  // alignment separately.
  const std::int64_t effectiveLeading = std::max(trim.leadingFramesCandidate, alignment);
  std::int64_t totalTrim = 0;
  std::int64_t span = 0;
  const auto packetCount = static_cast<std::int64_t>(own.size());
  if (__builtin_add_overflow(effectiveLeading, trim.trailingFramesCandidate, &totalTrim) ||
      __builtin_mul_overflow(packetCount, perAccessUnit, &span))
    throw fail(K::packetSpanOverflow);
  // Both operands are non-negative, so this cannot overflow. Ten packets of 2048 frames span
  // 20480; less 2112 leading and 300 trailing, 18068 remain. A result of exactly 0 is accepted.
  const std::int64_t presentation = span - totalTrim;
  if (presentation < 0) throw fail(K::presentationFramesNegative);

  // The output format takes the coded frame length, 1024 or 960, while `perAccessUnit` holds the
  // length after any rate doubling; the two differ whenever the output rate is not the core rate.
  return CoreAudioAACDecodePlan(configuration, std::vector<std::uint8_t>(asc.begin(), asc.end()),
                                {outputRate, channels, true, static_cast<int>(frameLength)},
                                CoreAudioAACLProductContract::productTargetBitRate(*layout), trim, packetCount,
                                perAccessUnit, span, alignment, presentation);
}

}  // namespace CoreAudioAACDecodeRoute
}  // namespace tamrin

/*
 * Copies H.264 or HEVC video and AAC-LC audio from a Matroska source into an MP4 without
 * re-encoding, or throws an error that tells why a copy will not do. layOut demuxes once, keeping
 * each frame's time, size and place but not its bytes. plan then checks colour, geometry, timing
 * and audio and builds the sample tables, from which the muxer makes the header, and copySamples
 * moves the bytes last. Frame indices tie these steps together, so the lists they index must stay
 * parallel. remux works in memory; remuxFile reads through one descriptor and commits only if the
 * source stayed unchanged.
 */
#include "Engine/Remux/MatroskaMP4Remux.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <limits>
#include <string>

#include "Engine/Remux/AACDecodeConfiguration.h"
#include "Engine/Remux/CFRConform.h"
#include "Engine/Remux/CodecConfig.h"
#include "Engine/Remux/KeptFrameBudget.h"
#include "Engine/Remux/MatroskaDemuxer.h"
#include "Engine/Remux/TimestampReconstruction.h"
#include "Engine/Remux/VP9Config.h"
#include "Platform/Json/SaturatingCast.h"
#include "Platform/System/FileError.h"
#include "Platform/System/SafeFile.h"
#include "Platform/System/StagedFile.h"

namespace tamrin::MatroskaMP4Remux {

namespace {

using C = RemuxError::Case;

constexpr std::uint64_t kNanosecondsPerSecond = 1'000'000'000;

// H.273 code 2 means unspecified, so like a missing value it does not contradict BT.709; only
// another explicit code does.
bool isBT709OrUnspecified(std::optional<std::int64_t> code) { return !code || *code == 1 || *code == 2; }

bool isHDRTransfer(const std::optional<MatroskaColour>& colour) {
  return colour && colour->transferCharacteristics &&
         (*colour->transferCharacteristics == 16 || *colour->transferCharacteristics == 18);
}

const std::optional<MatroskaColour>& colourOf(const MatroskaTrack& track) {
  // The function returns a reference, so the empty value must outlive the call. For a track with
  // video metadata the reference points into the track and lives no longer than it.
  static const std::optional<MatroskaColour> none;
  return track.video ? track.video->colour : none;
}

std::optional<std::int64_t> containerRangeOf(const MatroskaTrack& track) {
  const auto& colour = colourOf(track);
  return colour ? colour->range : std::nullopt;
}

// The parameter sets' colour of an AVC or HEVC codec private; throws the readers' errors.
std::vector<CodecVUIParseResult> vuiResultsOf(const MatroskaTrack& track, MP4VideoTrack::Codec codec) {
  if (!track.codecPrivate || track.codecPrivate->empty()) throw RemuxError(C::missingCodecPrivate);
  return codec == MP4VideoTrack::Codec::h264 ? AVCConfig::parse(*track.codecPrivate).vuiParseResults()
                                             : HEVCConfig::parse(*track.codecPrivate).vuiParseResults();
}

std::optional<MP4VideoTrack::Codec> copyableCodec(const std::string& codecID) {
  if (codecMatches(codecID, h264)) return MP4VideoTrack::Codec::h264;
  if (codecMatches(codecID, hevc)) return MP4VideoTrack::Codec::hevc;
  return std::nullopt;
}

// Stops a demux once the answer is known.
struct Decided {};

}  // namespace

// A prefix match, so an ID with a suffix after the identifier matches too. substr clamps its
// length, so an ID shorter than the identifier simply compares unequal.
bool codecMatches(std::string_view codecID, std::string_view identifier) {
  return codecID.substr(0, identifier.size()) == identifier;
}

// The size at which the picture is to be shown, where {0, 0} means that no usable size is stored.
// plan compares it with the coded size to find out whether a plain copy would look the same.
std::pair<std::int64_t, std::int64_t> displayDimensions(const std::optional<MatroskaVideoMeta>& video) {
  if (!video) return {0, 0};
  const auto cropped = [](std::int64_t size, std::int64_t a, std::int64_t b) -> std::int64_t {
    std::int64_t r;
    if (size < 1 || a < 0 || b < 0 || __builtin_sub_overflow(size, a, &r) || __builtin_sub_overflow(r, b, &r) || r < 1) {
      return 0;
    }
    return r;
  };
  const std::int64_t width = cropped(video->pixelWidth, video->pixelCropLeft, video->pixelCropRight);
  const std::int64_t height = cropped(video->pixelHeight, video->pixelCropTop, video->pixelCropBottom);
  if (width == 0 || height == 0) return {0, 0};
  switch (video->displayUnit) {
    case 0: {
      // Each side falls back to the cropped size by itself; an explicit size below 1 is an error
      // here, not a reason to fall back.
      const std::int64_t w = video->displayWidth.value_or(width);
      const std::int64_t h = video->displayHeight.value_or(height);
      if (w < 1 || h < 1) return {0, 0};
      return {w, h};
    }
    case 1:
    case 2:
    case 3: {
      if (!video->displayWidth || !video->displayHeight || *video->displayWidth <= 0 || *video->displayHeight <= 0) {
        return {width, height};
      }
      // Only the ratio of these units matters, so the cropped height is kept and the width derived
      // from it: a 1440x1080 picture with a 16:9 display gives round(16 * 1080 / 9) = 1920, hence
      // 1920x1080.
      const double scaled = std::round(static_cast<double>(*video->displayWidth) * static_cast<double>(height) /
                                       static_cast<double>(*video->displayHeight));
      if (!std::isfinite(scaled) || scaled < 1) return {width, height};
      return {platform::saturatingInt64(scaled), height};
    }
    default:
      return {width, height};
  }
}

std::optional<std::int32_t> exactTickTimescale(std::uint64_t timecodeScaleNs) {
  // One second must be a whole number of ticks: 1,000,000 ns gives 1000 ticks, while 3,000,000 ns
  // leaves a remainder and is refused. The lower bound is tested first because a scale of 0 would
  // divide by zero. The largest result, 1,000,000,000, still fits the 32-bit return type.
  if (timecodeScaleNs < 1 || timecodeScaleNs > kNanosecondsPerSecond || kNanosecondsPerSecond % timecodeScaleNs != 0) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(kNanosecondsPerSecond / timecodeScaleNs);
}

std::int32_t requiredTickTimescale(std::uint64_t timecodeScaleNs) {
  if (auto rate = exactTickTimescale(timecodeScaleNs)) return *rate;
  throw RemuxError::unsupportedTimecodeScale(timecodeScaleNs);
}

// Does not throw, unlike requiredTickTimescale: an inexact scale gives 1000, so the result alone
// does not show that the rate is exact.
std::int32_t tickTimescale(std::uint64_t timecodeScaleNs) { return exactTickTimescale(timecodeScaleNs).value_or(1000); }

// MARK: - Colour

ColorEvidence tier1ColorEvidence(const std::optional<MatroskaColour>& containerColour,
                                 const std::vector<CodecVUIParseResult>& results) {
  using Case = CodecVUIParseResult::Case;
  // A container that names a colour other than BT.709 settles the matter, whatever the parameter
  // sets say.
  if (containerColour &&
      (!isBT709OrUnspecified(containerColour->primaries) || !isBT709OrUnspecified(containerColour->transferCharacteristics) ||
       !isBT709OrUnspecified(containerColour->matrixCoefficients))) {
    return ColorEvidence::conflicting;
  }
  if (results.empty()) return ColorEvidence::unverifiable;
  bool anyMalformed = false;
  bool anyUnsignalled = false;
  std::vector<CodecVUI> signalled;
  for (const auto& r : results) {
    if (r.kind == Case::malformed) anyMalformed = true;
    if (r.kind == Case::unsignalled) anyUnsignalled = true;
    if (r.kind == Case::signalled) signalled.push_back(r.vui);
  }
  // Parameter sets that signal no colour do not contradict BT.709. A malformed one might have held
  // something else, so it takes the result down to unverifiable.
  if (signalled.empty()) return anyMalformed ? ColorEvidence::unverifiable : ColorEvidence::consistent;
  const auto bt709 = [](std::optional<std::uint8_t> v) { return !v || *v == 1 || *v == 2; };
  for (const CodecVUI& v : signalled) {
    if (!bt709(v.colourPrimaries) || !bt709(v.transferCharacteristics) || !bt709(v.matrixCoefficients)) {
      return ColorEvidence::conflicting;
    }
  }
  // Reached only when at least one set signals BT.709-compatible colour; another set that stays
  // silent then counts as disagreement.
  if (anyUnsignalled) return ColorEvidence::conflicting;
  // Passing the BT.709 test one by one is not enough: all signalled sets must also equal the
  // first, so that one description holds for the whole stream.
  for (const CodecVUI& v : signalled) {
    if (!(v == signalled.front())) return ColorEvidence::conflicting;
  }
  return anyMalformed ? ColorEvidence::unverifiable : ColorEvidence::consistent;
}

// Returns only for consistent evidence and a range that can be copied. The order of the checks
// decides which error the caller sees when several apply.
void checkColorForCopy(const MatroskaTrack& video, const std::vector<CodecVUIParseResult>& results) {
  const ColorEvidence evidence = tier1ColorEvidence(colourOf(video), results);
  const CodecVUIParseResult codec = CodecVUIParser::aggregate(results);
  const auto containerRange = containerRangeOf(video);
  const VideoRangeClassification range = CodecRangeClassifier::classify(containerRange, codec);
  using R = VideoRangeClassification;
  // Tested first because a transfer of 16 or 18 also makes the evidence conflicting, and would
  // otherwise be reported as invalid colour metadata.
  if (isHDRTransfer(colourOf(video))) {
    throw RemuxError(rangeRequiresTranscode(range) ? C::rangeRequiresTranscode : C::hdrNotSupported);
  }
  if (evidence == ColorEvidence::conflicting) throw RemuxError(C::invalidColorMetadata);
  // Unverifiable colour with a container range of 2 (full) goes on to the range checks, so that it
  // can be reported as needing a transcode. If they do not throw, the last check below still
  // refuses it.
  if (evidence == ColorEvidence::unverifiable && containerRange != 2) throw RemuxError(C::invalidColorMetadata);
  if (rangeRequiresTranscode(range)) throw RemuxError(C::rangeRequiresTranscode);
  if (range == R::undetermined) throw RemuxError(C::invalidColorMetadata);
  if (evidence != ColorEvidence::consistent) throw RemuxError(C::invalidColorMetadata);
}

RangeClassification classifyRange(std::span<const std::uint8_t> data) {
  // The whole file, as its Tracks may follow the first Cluster.
  const MatroskaFile file = MatroskaDemuxer::model(data);
  const MatroskaTrack* video = file.firstVideoTrack();
  if (!video) throw RemuxError(C::noVideoTrack);
  const auto containerRange = containerRangeOf(*video);
  RangeClassification result{video->codecID, VideoRangeClassification::unsignalled};

  // For H.264 and HEVC the range comes from the parameter sets in the codec private, so a missing
  // one throws here too.
  if (const auto codec = copyableCodec(video->codecID)) {
    result.range =
        CodecRangeClassifier::classify(containerRange, CodecVUIParser::aggregate(vuiResultsOf(*video, *codec)));
    return result;
  }
  if (video->codecID == "V_VP9" || codecMatches(video->codecID, "V_VP9/")) {
    // Stays unsignalled when no parsed frame of this track carries a range flag, in which case the
    // scan runs through the whole source.
    CodecVUIParseResult codec = CodecVUIParseResult::unsignalled();
    try {
      MatroskaDemuxer::demuxFrames(data, [&](MatroskaPacket&& packet, std::span<const std::uint8_t> frame) {
        if (packet.trackNumber != video->number || frame.empty()) return;
        const auto headers = VP9FrameHeader::parsePacket(frame);
        if (!headers || headers->empty() || !headers->front().videoFullRangeFlag) return;
        codec = CodecVUIParseResult::signalled(CodecVUI{headers->front().videoFullRangeFlag, {}, {}, {}});
        // The first flag found settles the answer, and throwing is how the callback leaves the
        // demux early. Only Decided is caught below, so real demuxing errors still reach the
        // caller.
        throw Decided{};
      });
    } catch (const Decided&) {
    }
    result.range = CodecRangeClassifier::classify(containerRange, codec);
    return result;
  }
  using R = VideoRangeClassification;
  // For other codecs the bitstream is not read and the container's word stands alone. A missing
  // value counts as 0, and 3 or an unknown code ends up as contradictory.
  if (!containerRange || *containerRange == 0) {
    result.range = R::unsignalled;
  } else if (*containerRange == 1) {
    result.range = R::limited;
  } else if (*containerRange == 2) {
    result.range = R::full;
  } else {
    result.range = R::contradictory;
  }
  return result;
}

// MARK: - AAC passthrough

std::optional<AACLCConfiguration> AACLCConfiguration::parse(std::span<const std::uint8_t> asc) {
  // Accepts plain AAC-LC only. The bytes 0x12 0x10 read as 00010 0100 0010 000: object type 2,
  // rate index 4 (44100 Hz), 2 channels and clear flags, with nothing left over.
  if (asc.empty() || asc.size() > AACDecodeConfiguration::maximumByteCount) return std::nullopt;
  AACASCBitReader reader(asc);
  // Peeks before it reads, so a configuration that ends too early shows up as an empty optional,
  // and read is called only for bits known to be there.
  const auto peekRead = [&](int bits) -> std::optional<std::uint32_t> {
    const auto value = reader.peek(bits);
    if (value) reader.read(bits, "");
    return value;
  };
  auto objectType = peekRead(5);
  if (!objectType) return std::nullopt;
  if (*objectType == 31) {
    const auto escape = peekRead(6);
    if (!escape) return std::nullopt;
    objectType = 32 + *escape;
  }
  if (*objectType != 2) return std::nullopt;
  const auto index = peekRead(4);
  if (!index) return std::nullopt;
  std::uint32_t rate = 0;
  // Index 15 is the escape for a rate written out in the next 24 bits; other indices go through
  // the standard table, and those without an entry are refused.
  if (*index == 15) {
    const auto explicitRate = peekRead(24);
    if (!explicitRate || *explicitRate == 0) return std::nullopt;
    rate = *explicitRate;
  } else if (const auto standard = aacconfig::standardSamplingFrequency(*index)) {
    rate = *standard;
  } else {
    return std::nullopt;
  }
  const auto configuration = peekRead(4);
  if (!configuration || *configuration < 1 || *configuration > 7) return std::nullopt;
  const auto flags = peekRead(3);  // frameLengthFlag, dependsOnCoreCoder, extensionFlag
  // A set frameLengthFlag would mean 960-sample frames, and plan gives each packet a fixed
  // aacFrameSamples, so the audio would drift.
  if (!flags || *flags != 0) return std::nullopt;
  // Configurations 1 to 6 equal their channel count, but 7 stands for 8 channels.
  const AACLCConfiguration result{rate, *configuration == 7 ? 8 : static_cast<int>(*configuration)};
  if (reader.remainingBitsAreZero()) return result;
  // Only an explicit "SBR absent" may follow.
  if (peekRead(11) != 0x2B7u || peekRead(5) != 5u || peekRead(1) != 0u) return std::nullopt;
  // The || above evaluates from left to right, so its reads take the sync word, the object type
  // and the SBR flag in stream order. What follows them may only be zero bits.
  if (!reader.remainingBitsAreZero()) return std::nullopt;
  return result;
}

AACPassthroughClock validatedAACPassthroughClock(const MatroskaAudioMeta& meta,
                                                 std::span<const std::uint8_t> audioSpecificConfig) {
  const RemuxError invalid(C::invalidAACConfiguration);
  const double rate = meta.samplingFrequency;
  // An output rate that differs from the core rate means the decoder is expected to change the
  // clock, which a single passthrough clock cannot express.
  if (meta.outputSamplingFrequency && *meta.outputSamplingFrequency != rate) throw invalid;
  // The rate becomes the integer timescale of the track, so 44100.0 passes and 44100.5 does not.
  // Testing for finite values and the upper bound first keeps the cast below defined.
  if (!std::isfinite(rate) || rate < 1 || rate != std::floor(rate) ||
      rate > static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    throw invalid;
  }
  const auto r = static_cast<std::int32_t>(rate);
  const auto config = AACLCConfiguration::parse(audioSpecificConfig);
  // Container and codec configuration must agree on both rate and channels; neither is preferred
  // over the other.
  if (!config || config->sampleRate != static_cast<std::uint32_t>(r) || config->channelCount != meta.channels) {
    throw invalid;
  }
  return {rate, r};
}

AACPassthroughContract aacPassthroughContract(const MatroskaAudioMeta& metadata,
                                              std::optional<std::uint64_t> codecDelayNs, std::int64_t packetCount) {
  if (packetCount < 1) throw RemuxError(C::emptyAudioTrack);
  // Bounds the count before it is multiplied: at 1024 samples a packet, 2^53 packets would make
  // 2^63 samples, one more than int64 holds.
  if (packetCount >= (std::int64_t{1} << 53)) throw RemuxError(C::invalidAACConfiguration);
  const std::int64_t total = packetCount * aacFrameSamples;
  std::int64_t priming = canonicalAACPassthroughPrimingFrames;
  if (codecDelayNs) {
    const double rounded = std::round(metadata.samplingFrequency);
    // The bound is 2^64. Converting a double outside the range of uint64 is undefined, so the test
    // has to come before the cast.
    if (!std::isfinite(rounded) || rounded < 0 || rounded >= 18446744073709551616.0) {
      throw RemuxError(C::invalidAACConfiguration);
    }
    const auto s = static_cast<std::uint64_t>(rounded);
    std::uint64_t product;
    std::uint64_t sum;
    // Adding half a second's worth of nanoseconds rounds the division to the nearest frame: a
    // delay of 21,333,333 ns at 48000 Hz gives 1,023,999,984,000, and with the half added and
    // divided, 1024 frames.
    if (__builtin_mul_overflow(*codecDelayNs, s, &product) || __builtin_add_overflow(product, 500'000'000ull, &sum)) {
      throw RemuxError(C::invalidAACConfiguration);
    }
    const std::uint64_t frames = sum / kNanosecondsPerSecond;
    if (frames > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      throw RemuxError(C::invalidAACConfiguration);
    }
    priming = static_cast<std::int64_t>(frames);
  }
  std::int64_t presented;
  // Priming must leave at least one sample to present, so a track no longer than its own delay is
  // refused.
  if (__builtin_sub_overflow(total, priming, &presented) || presented <= 0) {
    throw RemuxError(C::invalidAACConfiguration);
  }
  return {priming, presented};
}

// Turns a refusal by the strict check into the most telling error. It returns the error and leaves
// the throwing to the caller.
RemuxError classifyAACPassthroughRejection(std::span<const std::uint8_t> audioSpecificConfig) {
  AACDecodeConfiguration config;
  try {
    config = AACDecodeConfiguration::parse(audioSpecificConfig);
  } catch (const AACDecodeConfigurationError&) {
    return RemuxError(C::invalidAACConfiguration);
  }
  using S = AACDecodeExtensionSignalling;
  // Parametric stereo is built on top of SBR, so it is tested first; otherwise such a stream would
  // be reported as SBR only.
  if (config.hasPS) return RemuxError::aacRequiresDecodeReencode(AACTranscodeReason::parametricStereo());
  if (config.hasSBR) {
    if (config.extensionSignalling == S::backwardCompatibleSBR) {
      return RemuxError::aacRequiresDecodeReencode(AACTranscodeReason::activeSBR());
    }
    if (config.extensionSignalling == S::backwardCompatiblePS) {
      return RemuxError::aacRequiresDecodeReencode(AACTranscodeReason::parametricStereo());
    }
    // Equal core and output rates leave no second clock to report, so the reason given is SBR
    // itself.
    if (config.coreSamplingFrequency == config.outputSamplingFrequencyCandidate) {
      return RemuxError::aacRequiresDecodeReencode(AACTranscodeReason::activeSBR());
    }
    return RemuxError::aacRequiresDecodeReencode(AACTranscodeReason::distinctOutputClock(
        config.coreSamplingFrequency, config.outputSamplingFrequencyCandidate));
  }
  if (config.frameLength == AACDecodeFrameLength::samples960) {
    return RemuxError::aacRequiresDecodeReencode(AACTranscodeReason::nonStandardFrameLength(960));
  }
  // The configuration parses but matches none of the reasons above, for example plain AAC-LC whose
  // rate disagrees with the container.
  return RemuxError(C::invalidAACConfiguration);
}

// MARK: - Plan and copy

RemuxPlan plan(const MatroskaFile& file, const std::vector<PacketLayout>& packets) {
  const MatroskaTrack* video = file.firstVideoTrack();
  if (!video) throw RemuxError(C::noVideoTrack);
  // Throws for a scale of 0 or one without a whole tick rate, which the division by
  // timecodeScaleNs further down relies on.
  const std::int32_t ticksPerSecond = requiredTickTimescale(file.timecodeScaleNs);
  const auto codec = copyableCodec(video->codecID);
  if (!codec) throw RemuxError::unsupportedVideoCodec(video->codecID);
  checkColorForCopy(*video, vuiResultsOf(*video, *codec));

  const MatroskaTrack* audio = file.firstAudioTrack();
  if (audio && !codecMatches(audio->codecID, aac)) throw RemuxError::unsupportedAudioCodec(audio->codecID);

  const auto& meta = video->video;
  // The picture must be shown exactly as it is coded, without crop or scaling: 1440x1080 pixels
  // with a stored display size of 1920x1080 are refused, although the stream itself could be
  // copied.
  if (!meta || meta->pixelWidth < 1 || meta->pixelHeight < 1 || meta->pixelCropBottom != 0 ||
      meta->pixelCropTop != 0 || meta->pixelCropLeft != 0 || meta->pixelCropRight != 0 ||
      displayDimensions(meta) != std::pair<std::int64_t, std::int64_t>{meta->pixelWidth, meta->pixelHeight}) {
    throw RemuxError(C::displayGeometryRequiresTranscode);
  }

  RemuxPlan result;
  std::vector<std::int64_t> timecodes;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    if (packets[i].trackNumber != video->number || packets[i].size == 0) continue;
    // Keeps the index into packets, not the packet, because the same index later finds the frame's
    // place in the source. timecodes runs parallel to videoPackets.
    result.videoPackets.push_back(i);
    timecodes.push_back(packets[i].timecode);
  }
  if (timecodes.empty()) throw RemuxError(C::noVideoTrack);

  std::optional<std::int64_t> defaultTicks;
  if (video->defaultDurationNs) {
    // Whole ticks, rounded down: 41,708,333 ns at 1,000,000 ns per tick gives 41. The clamp keeps
    // a huge stored duration from turning negative in the cast.
    defaultTicks = static_cast<std::int64_t>(
        std::min<std::uint64_t>(*video->defaultDurationNs / file.timecodeScaleNs,
                                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
  }
  const auto timing = TimestampReconstruction::analyzeRate(timecodes, defaultTicks, 0.34);
  // One or two frames are too few to call the rate variable, so they pass whatever the analysis
  // says.
  if (timecodes.size() > 2 && !timing.isCFR) throw RemuxError(C::variableFrameRate);
  const auto clock = CFRConform::passthroughMuxClock(timecodes, video->defaultDurationNs, file.timecodeScaleNs,
                                                     ticksPerSecond, timing);
  const auto cfr = TimestampReconstruction::reconstructCFR(timecodes, clock.frameDuration);

  result.video.codec = *codec;
  // vuiResultsOf has already thrown for a missing or empty codec private, so there is a value to
  // dereference.
  result.video.configRecord = *video->codecPrivate;
  result.video.width = static_cast<int>(std::min<std::int64_t>(meta->pixelWidth, std::numeric_limits<int>::max()));
  result.video.height = static_cast<int>(std::min<std::int64_t>(meta->pixelHeight, std::numeric_limits<int>::max()));
  result.video.timescale = clock.timescale;
  result.video.rotationDegrees = meta->rotationDegrees.value_or(0);
  result.video.editMediaTime = cfr.reorderShift;
  // checkColorForCopy lets through only BT.709 or unspecified colour, so the movie can state 1/1/1
  // even where the source says nothing.
  result.video.colorDescription = MP4ColorDescription{1, 1, 1, false};
  result.videoSamples.reserve(result.videoPackets.size());
  for (std::size_t k = 0; k < result.videoPackets.size(); ++k) {
    // k counts video samples and indexes the composition offsets, while videoPackets[k] leads back
    // to the packet; mixing up the two would pair frames with the wrong times.
    const PacketLayout& p = packets[result.videoPackets[k]];
    result.videoSamples.push_back({p.size, clock.frameDuration, cfr.compositionOffsets[k], p.isKeyframe});
  }

  if (!audio) return result;
  if (!audio->codecPrivate || audio->codecPrivate->empty()) throw RemuxError(C::missingCodecPrivate);
  if (!audio->audio) throw RemuxError(C::missingAudioMetadata);
  std::optional<std::int64_t> firstAudio;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    if (packets[i].trackNumber != audio->number || packets[i].size == 0) continue;
    result.audioPackets.push_back(i);
    // The earliest timecode, not that of the first packet stored. The first packet is compared
    // with itself.
    firstAudio = std::min(firstAudio.value_or(packets[i].timecode), packets[i].timecode);
  }
  if (result.audioPackets.empty()) throw RemuxError(C::emptyAudioTrack);

  AACPassthroughClock audioClock;
  try {
    audioClock = validatedAACPassthroughClock(*audio->audio, *audio->codecPrivate);
  } catch (const RemuxError&) {
    // The strict check refuses without saying much, so its error is replaced by one that tells
    // whether decoding and re-encoding would help.
    throw classifyAACPassthroughRejection(*audio->codecPrivate);
  }
  // Video packets with reordered frames are not stored by time, so the start is the minimum: for
  // 0, 120, 40, 80 shifted by any amount, the first need not be relied on.
  const std::int64_t firstVideo = *std::min_element(timecodes.begin(), timecodes.end());
  std::int64_t offset;
  if (__builtin_sub_overflow(*firstAudio, firstVideo, &offset)) throw RemuxError(C::audioVideoOffsetOverflow);
  const AACPassthroughContract contract = aacPassthroughContract(
      *audio->audio, audio->codecDelayNs, static_cast<std::int64_t>(result.audioPackets.size()));

  MP4AudioTrack track;
  track.audioSpecificConfig = *audio->codecPrivate;
  track.sampleRate = audioClock.sampleRate;
  track.timescale = audioClock.timescale;
  track.channels = static_cast<int>(std::clamp<std::int64_t>(audio->audio->channels, 0, std::numeric_limits<int>::max()));
  // Positive when audio starts later: audio at tick 40 and video at tick 17 give 23. The value is
  // in source ticks, not audio samples, so sourceTimescale has to go with it.
  track.avOffsetTicks = offset;
  track.sourceTimescale = ticksPerSecond;
  track.primingFrames = contract.primingFrames;
  track.presentationFrames = contract.presentationFrames;
  track.presentationContract = MP4AudioTrack::PresentationContract::passthrough;
  result.audio = std::move(track);
  result.audioSamples.reserve(result.audioPackets.size());
  for (std::size_t i : result.audioPackets) result.audioSamples.push_back({packets[i].size, aacFrameSamples, 0, true});
  return result;
}

namespace {

// Where each frame lies in the source.
using Placement = std::pair<std::uint64_t, std::uint64_t>;  // offset, size

// A copy laid out before any sample byte moves: the plan, and each frame's place in the source.
struct LaidOutCopy {
  RemuxPlan plan;
  // Parallel to the packet list handed to plan, whose videoPackets and audioPackets index it. It
  // also holds frames of tracks that are not copied.
  std::vector<Placement> frames;
  std::optional<std::vector<std::uint8_t>> head;  // none when the writer refuses the audio
};

// One pass for the frames' layout through `demux`, which hands every frame with its place to
// the function it is given; their bytes stay where they are in the source.
template <typename Demux>
LaidOutCopy layOut(std::uint64_t sourceBytes, Demux&& demux) {
  std::vector<PacketLayout> layouts;
  LaidOutCopy out;
  KeptFrameBudget budget(sourceBytes);
  const MatroskaFile file = demux([&](const MatroskaPacket& p, std::uint64_t offset, std::uint64_t size) {
    // Empty frames are dropped before either list grows, which keeps the two in step.
    if (size == 0) return;
    if (layouts.size() >= maxPackets) throw RemuxError::finishFailed("more than " + std::to_string(maxPackets) + " frames");
    // The memory for both records is charged before they are stored, and a refusal ends the demux
    // by throwing.
    if (!budget.keep(sizeof(PacketLayout) + sizeof(Placement)))
      throw RemuxError::finishFailed("frames beyond the source's size");
    layouts.push_back({p.trackNumber, p.timecode, p.isKeyframe, size});
    out.frames.emplace_back(offset, size);
  });
  // Has to wait for the demux to finish, since only then are the tracks and all the layouts known.
  out.plan = plan(file, layouts);
  out.head = MP4Muxer::header(out.plan.video, out.plan.videoSamples, out.plan.audio, out.plan.audioSamples);
  return out;
}

// The movie's bytes after its header, in the writer's order: every video sample, then every
// audio sample, each straight from the source; samples that follow each other in the source
// too (laced frames) go as one run.
template <typename Sink>
void copySamples(const LaidOutCopy& copy, const platform::CancellationToken* cancellation, Sink&& sink) {
  constexpr std::uint64_t kLongestRun = std::uint64_t{64} << 20;
  Placement run{0, 0};
  // The order must match the header's sample tables, which describe video before audio; swapping
  // the two would make them point at the wrong bytes.
  for (const auto* packets : {&copy.plan.videoPackets, &copy.plan.audioPackets}) {
    for (std::size_t i : *packets) {
      if (cancellation) cancellation->throwIfCancelled();
      const auto [offset, size] = copy.frames[i];
      // Frames at (1000, 200) and (1200, 300) merge into (1000, 500), while one at 1504 starts a
      // new run. The cap limits merging only: a single larger frame still goes as a run of its
      // own.
      if (run.second != 0 && offset == run.first + run.second && run.second + size <= kLongestRun) {
        run.second += size;
        continue;
      }
      if (run.second != 0) sink(run.first, run.second);
      run = {offset, size};
    }
  }
  // The loop hands over a run only when the next one starts, so the last is still pending here.
  if (run.second != 0) sink(run.first, run.second);
  if (cancellation) cancellation->throwIfCancelled();
}

// What stands for the source's content while it is copied: a write or a truncation changes it.
struct SourceState {
  off_t size = 0;
  std::int64_t modified = 0;  // nanoseconds
  // The status-change time also moves when a write keeps the size and the modification time is set
  // back afterwards.
  std::int64_t changed = 0;
  bool operator==(const SourceState&) const = default;
};

SourceState stateOf(int fd, const std::filesystem::path& path) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) throw platform::FileError(platform::FileError::Kind::readFailed, path, errno);
  const auto nanoseconds = [](const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; };
  return {info.st_size, nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

// Fills the whole span or throws. pread may return fewer bytes than asked, so it is repeated from
// where it stopped, and it leaves the descriptor's file position alone.
void readExactly(int fd, std::uint64_t offset, std::span<std::uint8_t> into, const std::filesystem::path& path) {
  std::size_t done = 0;
  while (done < into.size()) {
    const ssize_t n = ::pread(fd, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw platform::FileError(platform::FileError::Kind::readFailed, path, errno);
    if (n == 0) throw platform::FileError(platform::FileError::Kind::changed, path);  // cut short meanwhile
    done += static_cast<std::size_t>(n);
  }
}

// Atomic so that a hook can be swapped while another thread runs remuxFile.
std::atomic<BeforeCopyHook> beforeCopy{nullptr};

}  // namespace

// Returns the previous hook, so that a test can put it back.
BeforeCopyHook setBeforeCopyHookForTesting(BeforeCopyHook hook) { return beforeCopy.exchange(hook); }

// Holds the source and the movie only: no frame is copied anywhere but into its place.
std::vector<std::uint8_t> remux(std::span<const std::uint8_t> data) {
  const LaidOutCopy copy = layOut(data.size(), [&](const auto& onFrame) {
    return MatroskaDemuxer::demuxFrames(data, [&](MatroskaPacket&& p, std::span<const std::uint8_t> frame) {
      // The pointer difference is the frame's offset, which needs each frame to be a view into
      // data and not a copy.
      onFrame(p, static_cast<std::uint64_t>(frame.data() - data.data()), frame.size());
    });
  });
  // An audio track refused by the writer gives an empty movie here, whereas remuxFile throws.
  if (!copy.head) return {};
  std::size_t size = copy.head->size();
  // Adds up the frames of all tracks, copied or not, so this is an upper bound that spares the
  // vector from growing again.
  for (const auto& frame : copy.frames) size += frame.second;
  std::vector<std::uint8_t> movie;
  movie.reserve(size);
  movie.assign(copy.head->begin(), copy.head->end());
  copySamples(copy, nullptr, [&](std::uint64_t offset, std::uint64_t count) {
    const auto bytes = data.subspan(offset, count);
    movie.insert(movie.end(), bytes.begin(), bytes.end());
  });
  return movie;
}

void remuxFile(const std::filesystem::path& source, const std::filesystem::path& destination,
               const platform::CancellationToken* cancellation) {
  const platform::FileDescriptor fd = platform::openRegularFileForReading(source);
  // Taken before the first read, so that the comparison at the end spans both the layout and the
  // copy.
  const SourceState opened = stateOf(fd.get(), source);
  if (opened.size < 0 || static_cast<std::uint64_t>(opened.size) > maxSourceBytes) {
    throw platform::FileError(platform::FileError::Kind::tooLarge, source);
  }
  const LaidOutCopy copy = layOut(static_cast<std::uint64_t>(opened.size), [&](const auto& onFrame) {
    return MatroskaDemuxer::demuxPlaced(
        static_cast<std::uint64_t>(opened.size),
        [&](std::uint64_t offset, std::span<std::uint8_t> into) { readExactly(fd.get(), offset, into, source); },
        [&](MatroskaPacket&& p, std::uint64_t offset, std::uint64_t size) { onFrame(p, offset, size); });
  });
  if (!copy.head) throw RemuxError::finishFailed("the movie writer refused the audio track");
  // Runs between layout and copy, the window in which a changed source must be noticed.
  if (const BeforeCopyHook hook = beforeCopy.load()) hook(source);
  // Staged only once the plan and header exist, so a refused source does not get as far as
  // creating output.
  platform::StagedFile out(destination);
  std::uint64_t movieSize = copy.head->size();
  for (const auto& frame : copy.frames) movieSize += frame.second;
  out.reserve(movieSize);
  out.write(*copy.head);
  copySamples(copy, cancellation,
              [&](std::uint64_t offset, std::uint64_t size) { out.copyFrom(fd.get(), offset, size, source); });
  // The layout and the bytes copied are those of one version of the source only if nothing
  // wrote to it or cut it meanwhile.
  if (stateOf(fd.get(), source) != opened) throw platform::FileError(platform::FileError::Kind::changed, source);
  // The artefact can always be made again from its source, so it is published without waiting
  // for the disk, as the platform's atomic file write does.
  out.commit(platform::StagedFile::Durability::published);
}

}  // namespace tamrin::MatroskaMP4Remux

// The transcode's audio: which of three routes carries the first audio track, decided before any
// video work, and the output AAC track each route builds after the video is encoded. Errors of
// the audio components are dropped; a route that cannot deliver exactly what it planned gives no
// track, and the transcode then fails as a whole.
#include <limits>

#include "Engine/Remux/CoreAudioAACDecoder.h"
#include "Engine/Remux/CoreAudioAACEncoder.h"
#include "Engine/Remux/CoreAudioCompressedAudioDecoder.h"
#include "Engine/Remux/MatroskaMP4Remux.h"
#include "Engine/Remux/TranscodeToCFRRemux.h"

namespace tamrin::TranscodeToCFRRemux {
namespace {

// PCM frames per channel in one AAC-LC packet, used both as the length of a copied sample and to
// turn a count of encoded samples into frames.
constexpr std::int64_t kAACFrames = 1024;

// Tries the copy first. Only an exception from the two MatroskaMP4Remux calls leads on to the
// second encode; a check that fails before them refuses the track for both routes.
std::optional<PreparedAudio> prepareAAC(const MatroskaTrack& track, const std::vector<MatroskaPacket>& packets,
                                        std::int64_t firstVideoPTS, std::uint64_t tickNanoseconds) {
  if (!track.codecPrivate || track.codecPrivate->empty() || !track.audio) return std::nullopt;
  std::vector<MatroskaPacket> audioPackets;
  std::optional<std::int64_t> audioStart;
  for (const auto& packet : packets) {
    if (packet.trackNumber != track.number || packet.data.empty()) continue;
    // The earliest timecode counts, not the first packet's, so packets stored out of time order
    // still give the true start. Empty packets were skipped above and cannot move it.
    audioStart = audioStart ? std::min(*audioStart, packet.timecode) : packet.timecode;
    audioPackets.push_back(packet);
  }
  if (audioPackets.empty()) return std::nullopt;
  std::int64_t offsetTicks = 0;
  // Negative when the audio starts first: audio at 40 and video at 100 give -60 ticks.
  if (__builtin_sub_overflow(*audioStart, firstVideoPTS, &offsetTicks)) return std::nullopt;
  // The tick must divide a second exactly, because the copy needs a whole number of ticks per
  // second: 1,000,000 ns gives 1000, while 3 ns is refused. The upper bound also keeps the later
  // casts of the tick and of the quotient in range.
  if (tickNanoseconds == 0 || tickNanoseconds > 1'000'000'000 || 1'000'000'000 % tickNanoseconds != 0)
    return std::nullopt;

  try {
    const auto clock = MatroskaMP4Remux::validatedAACPassthroughClock(*track.audio, *track.codecPrivate);
    // The count covers just the packets with data, the same ones the plan will copy, so an empty
    // packet adds nothing to the promised length.
    const auto contract = MatroskaMP4Remux::aacPassthroughContract(*track.audio, track.codecDelayNs,
                                                                   static_cast<std::int64_t>(audioPackets.size()));
    AACPassthroughPlan plan;
    plan.audioSpecificConfig = *track.codecPrivate;
    plan.sampleRate = clock.sampleRate;
    plan.channels = static_cast<int>(track.audio->channels);
    plan.timescale = clock.timescale;
    plan.avOffsetTicks = offsetTicks;
    plan.sourceTimescale = static_cast<std::int32_t>(1'000'000'000 / tickNanoseconds);
    plan.primingFrames = contract.primingFrames;
    plan.presentationFrames = contract.presentationFrames;
    plan.packets = std::move(audioPackets);
    return plan;
  } catch (const std::exception&) {
    // Not copyable as it is: decoded and encoded again instead.
  }

  AACReencodePlan plan;
  try {
    plan.routePlan = CoreAudioAACDecodeRoute::plan(track, packets);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // With a tick of 1,000,000 ns, -60 ticks become -60,000,000 ns. An offset too large for 64 bits
  // refuses the track.
  if (__builtin_mul_overflow(offsetTicks, static_cast<std::int64_t>(tickNanoseconds), &plan.avOffsetNanoseconds))
    return std::nullopt;
  // Collected anew from the full list, since audioPackets lacks the empty packets that this route
  // keeps.
  for (const auto& packet : packets)
    if (packet.trackNumber == track.number) plan.packets.push_back(packet);
  return plan;
}

std::optional<PreparedAudio> prepareCompressed(const MatroskaFile& file, const MatroskaTrack& track,
                                               const std::vector<MatroskaPacket>& packets) {
  // The plan holds its own copy of the track, so building the audio later does not depend on the
  // pointer into the file.
  CompressedAudioPlan plan{track, {}};
  try {
    plan.routePlan = CoreAudioCompressedAudioRoute::plan(file, track, packets);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const auto capability = CoreAudioCompressedAudioDecoder::capability(plan.routePlan.codec, plan.routePlan.sampleRate,
                                                                      plan.routePlan.channels);
  // A valid plan is not enough: the decoder is asked about this very codec, rate and channel count
  // now, while a refusal still costs no video work. A query that succeeds but lists no decoder is
  // a refusal too.
  if (capability.listStatus != 0 || capability.decoderCount < 1 || capability.converterStatus != 0)
    return std::nullopt;
  return plan;
}

// The encoded result agrees with what the decode promised.
bool encodedAgrees(const CoreAudioAACEncodedAudio& encoded, std::int64_t expectedFrames, std::uint32_t sampleRate,
                   int channels) {
  return encoded.validFrames == expectedFrames && encoded.sampleRate == sampleRate && encoded.channels == channels;
}

// Shared by the two encoding routes. It narrows the sample rate to 32 signed bits, so both callers
// check positiveSigned32 before they get here.
MP4AudioTrack encodedTrack(CoreAudioAACEncodedAudio encoded, std::int64_t avOffsetNanoseconds,
                           std::int64_t presentationFrames, MP4AudioTrack::PresentationContract contract) {
  MP4AudioTrack track;
  track.audioSpecificConfig = std::move(encoded.audioSpecificConfig);
  track.sampleRate = encoded.sampleRate;
  track.channels = encoded.channels;
  track.timescale = static_cast<std::int32_t>(encoded.sampleRate);
  // Counted in units of sourceTimescale, which the next line sets to nanoseconds: -60,000,000
  // means the audio starts 0.06 s before the video. The two lines must change together.
  track.avOffsetTicks = avOffsetNanoseconds;
  track.sourceTimescale = 1'000'000'000;
  track.primingFrames = encoded.primingFrames;
  track.presentationFrames = presentationFrames;
  track.presentationContract = contract;
  track.samples = std::move(encoded.samples);
  return track;
}

bool positiveSigned32(std::uint32_t rate) {
  // 2,147,483,647 passes and 2,147,483,648 does not, as it would turn negative in the track's
  // timescale.
  return rate > 0 && rate <= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
}

}  // namespace

// NoAudio is a value and lets the transcode go on silent, while no value stops it. Only the first
// audio track is looked at: if its codec has no route, a later AAC track does not help.
std::optional<PreparedAudio> prepareAudio(const MatroskaFile& file, const std::vector<MatroskaPacket>& packets,
                                          std::int64_t firstVideoPTS, std::uint64_t tickNanoseconds) {
  const MatroskaTrack* track = file.firstAudioTrack();
  if (!track) return NoAudio{};
  if (MatroskaMP4Remux::codecMatches(track->codecID, aac)) return prepareAAC(*track, packets, firstVideoPTS, tickNanoseconds);
  if (track->codecID == "A_OPUS" || track->codecID == "A_VORBIS") return prepareCompressed(file, *track, packets);
  return std::nullopt;
}

MP4AudioTrack buildAudioTrack(const AACPassthroughPlan& plan) {
  MP4AudioTrack track;
  track.audioSpecificConfig = plan.audioSpecificConfig;
  track.sampleRate = plan.sampleRate;
  track.channels = plan.channels;
  track.timescale = plan.timescale;
  track.avOffsetTicks = plan.avOffsetTicks;
  track.sourceTimescale = plan.sourceTimescale;
  track.primingFrames = plan.primingFrames;
  track.presentationFrames = plan.presentationFrames;
  track.presentationContract = MP4AudioTrack::PresentationContract::passthrough;
  track.samples.reserve(plan.packets.size());
  // The packet's own timecode is not passed on; the source times reach the track only through
  // avOffsetTicks, taken from the earliest packet. 100 packets make 102,400 coded frames.
  for (const auto& packet : plan.packets) track.samples.push_back(MP4Sample{packet.data, kAACFrames, 0, true});
  return track;
}

// Decodes and encodes in one pass, then compares the result with the plan at each stage. An
// exception from either component ends the same way as a mismatch, with no track.
std::optional<MP4AudioTrack> buildAACReencodedAudioTrack(const AACReencodePlan& plan) {
  const std::int64_t expected = plan.routePlan.sourcePresentationFramesCandidate;
  const std::uint32_t sampleRate = plan.routePlan.output.sampleRateCandidate;
  const int channels = plan.routePlan.output.channels;
  try {
    CoreAudioAACEncoder encoder(sampleRate, channels, expected);
    CoreAudioAACDecoder decoder(plan.routePlan);
    std::vector<CoreAudioAACPacket> packets;
    packets.reserve(plan.packets.size());
    for (const auto& packet : plan.packets) packets.push_back(CoreAudioAACPacket{packet.data});
    // Each block of PCM goes straight into the encoder, so the whole decoded track is never
    // gathered here. What append returns goes back to the decoder.
    const CoreAudioAACDecodeResult decoded =
        decoder.decode(packets, [&encoder](std::span<const float> pcm) { return encoder.append(pcm); });
    // Checked before finish(), so a decode that came out short, long or in another format is never
    // completed as a track.
    if (decoded.emittedFrames != expected || decoded.outputSampleRate != sampleRate || decoded.channels != channels)
      return std::nullopt;
    CoreAudioAACEncodedAudio encoded = encoder.finish();
    if (!encodedAgrees(encoded, expected, sampleRate, channels)) return std::nullopt;
    // Every coded frame is accounted for: priming, the real audio and the padding at the end.
    std::int64_t codedFrames = 0, accounted = 0;
    // For example, 2112 priming frames, 48,000 real ones and 64 of padding make 50,176, which is
    // exactly 49 samples of 1024. A fiftieth sample would make 51,200 coded frames, and the track
    // would be refused.
    if (__builtin_mul_overflow(static_cast<std::int64_t>(encoded.samples.size()), kAACFrames, &codedFrames) ||
        __builtin_add_overflow(encoded.primingFrames, encoded.validFrames, &accounted) ||
        __builtin_add_overflow(accounted, encoded.remainderFrames, &accounted) || accounted != codedFrames ||
        !positiveSigned32(sampleRate))
      return std::nullopt;
    return encodedTrack(std::move(encoded), plan.avOffsetNanoseconds, expected,
                        MP4AudioTrack::PresentationContract::reencoded);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Follows the same path as the AAC route, from decoder through callback to encoder, but takes the
// packets from the route plan and works out the offset here, after the encode.
std::optional<MP4AudioTrack> buildCompressedAudioTrack(const MatroskaTrack& track,
                                                       const CoreAudioCompressedAudioRoutePlan& routePlan,
                                                       std::int64_t firstVideoPTS, std::uint64_t tickNanoseconds) {
  const std::int64_t expected = routePlan.contract.expectedPresentationFrames;
  const std::uint32_t sampleRate = routePlan.sampleRate;
  const int channels = routePlan.channels;
  try {
    CoreAudioAACEncoder encoder(sampleRate, channels, expected);
    const auto stats = CoreAudioCompressedAudioDecoder::decode(
        track, routePlan.packets, routePlan.contract,
        [&encoder](const std::vector<float>& pcm) { return encoder.append(pcm); });
    if (stats.emittedFrames != expected || stats.sampleRate != sampleRate || stats.channels != channels)
      return std::nullopt;
    CoreAudioAACEncodedAudio encoded = encoder.finish();
    if (!encodedAgrees(encoded, expected, sampleRate, channels)) return std::nullopt;
    std::int64_t offsetTicks = 0, offsetNs = 0;
    // A tick too large for a signed 64-bit value shows up as negative and is refused. Otherwise a
    // first timecode of 1007 against video at 1000, with a tick of 1,000,000 ns, gives 7,000,000
    // ns.
    if (static_cast<std::int64_t>(tickNanoseconds) < 0 ||
        __builtin_sub_overflow(routePlan.firstPresentationTimecode, firstVideoPTS, &offsetTicks) ||
        __builtin_mul_overflow(offsetTicks, static_cast<std::int64_t>(tickNanoseconds), &offsetNs) ||
        !positiveSigned32(sampleRate))
      return std::nullopt;
    return encodedTrack(std::move(encoded), offsetNs, expected, MP4AudioTrack::PresentationContract::legacy);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace tamrin::TranscodeToCFRRemux

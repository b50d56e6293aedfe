/*
 * Turns a track's codec record and its frame bytes into platform format descriptions and timed
 * samples. makeVideoFormat reads the record once and returns the description together with its NAL
 * length size. The caller hands that size to normalizeNALFrame for each frame, so the bytes that
 * reach makeSampleBuffer use the framing the description declares. No state is kept between calls.
 */
#include "Engine/Remux/PassthroughRemuxer.h"

#include <limits>

#include "Engine/Remux/CodecConfig.h"
#include "Engine/Remux/RemuxError.h"
#include "Platform/Media/BlockBuffer.h"
#include "Platform/Media/FormatDescriptionCreation.h"

namespace tamrin::PassthroughRemuxer {
namespace {

constexpr const char* avcCodecID = "V_MPEG4/ISO/AVC";
constexpr const char* hevcCodecID = "V_MPEGH/ISO/HEVC";

// rfind from position 0 can only match at the very start, so this is a prefix test that does not
// scan the text.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

void append(std::vector<std::vector<std::uint8_t>>& sets, const std::vector<NALUnit>& units) {
  sets.insert(sets.end(), units.begin(), units.end());
}

// The offset of the next start code at or after `from`, or the end of the frame.
std::size_t nextStartCode(std::span<const std::uint8_t> frame, std::size_t from) {
  // The shortest Annex B start code has three bytes, so the last two bytes of a frame cannot begin
  // one. The zero test below skips most positions cheaply before the real check.
  for (std::size_t i = from; i + 3 <= frame.size(); ++i) {
    if (frame[i] != 0) continue;
    if (NALFraming::startCodeLength(frame, static_cast<std::int64_t>(i)) > 0) return i;
  }
  return frame.size();
}

}  // namespace

// Returns the argument itself, so the result is valid only as long as the caller's list.
const std::vector<std::vector<std::uint8_t>>& validParameterSets(const std::vector<std::vector<std::uint8_t>>& sets) {
  if (sets.empty()) throw RemuxError(RemuxError::Case::missingCodecPrivate);
  for (const auto& set : sets)
    if (set.empty()) throw RemuxError(RemuxError::Case::missingCodecPrivate);
  return sets;
}

std::shared_ptr<const platform::FormatDescription> createH264Format(const std::vector<std::vector<std::uint8_t>>& sets,
                                                                    int naluLengthSize) {
  std::shared_ptr<const platform::FormatDescription> format;
  const platform::OSStatus status =
      platform::CMVideoFormatDescriptionCreateFromH264ParameterSets(sets, static_cast<std::int32_t>(naluLengthSize), &format);
  // A null description is refused even when the status is noErr, so callers can use the result
  // without a check.
  if (status != platform::noErr || !format) throw RemuxError::formatDescriptionFailed(status);
  return format;
}

std::shared_ptr<const platform::FormatDescription> createHEVCFormat(const std::vector<std::vector<std::uint8_t>>& sets,
                                                                    int naluLengthSize) {
  std::shared_ptr<const platform::FormatDescription> format;
  const platform::OSStatus status =
      platform::CMVideoFormatDescriptionCreateFromHEVCParameterSets(sets, static_cast<std::int32_t>(naluLengthSize), &format);
  if (status != platform::noErr || !format) throw RemuxError::formatDescriptionFailed(status);
  return format;
}

VideoFormat makeVideoFormat(const std::string& codecID, std::span<const std::uint8_t> codecPrivate) {
  if (startsWith(codecID, avcCodecID)) {
    const AVCConfig config = AVCConfig::parse(codecPrivate);
    std::vector<std::vector<std::uint8_t>> sets;
    // SPS go before the PPS that refer to them; the HEVC branch likewise puts VPS first.
    append(sets, config.sps);
    append(sets, config.pps);
    // The same length size goes into the description and back to the caller. If the two differed,
    // the frames' length prefixes would be misread.
    return {createH264Format(validParameterSets(sets), config.nalUnitLengthSize), config.nalUnitLengthSize};
  }
  if (startsWith(codecID, hevcCodecID)) {
    const HEVCConfig config = HEVCConfig::parse(codecPrivate);
    std::vector<std::vector<std::uint8_t>> sets;
    append(sets, config.vps);
    append(sets, config.sps);
    append(sets, config.pps);
    return {createHEVCFormat(validParameterSets(sets), config.nalUnitLengthSize), config.nalUnitLengthSize};
  }
  throw RemuxError::unsupportedVideoCodec(codecID);
}

std::shared_ptr<const platform::FormatDescription> makeAACFormat(std::span<const std::uint8_t> asc, double sampleRate,
                                                                 int channels) {
  platform::AudioStreamBasicDescription asbd;
  // Rate and channel count come from the caller, and the configuration bytes are passed on
  // unparsed, so both must describe the same stream.
  asbd.mSampleRate = sampleRate;
  asbd.mFormatID = platform::kAudioFormatMPEG4AAC;
  asbd.mFramesPerPacket = 1024;
  asbd.mChannelsPerFrame = static_cast<std::uint32_t>(channels < 1 ? 1 : channels);
  std::shared_ptr<const platform::FormatDescription> format;
  const platform::OSStatus status =
      platform::CMAudioFormatDescriptionCreate(asbd, std::vector<std::uint8_t>(asc.begin(), asc.end()), &format);
  if (status != platform::noErr || !format) throw RemuxError::formatDescriptionFailed(status);
  return format;
}

std::optional<std::vector<std::uint8_t>> annexBToLengthPrefixed(std::span<const std::uint8_t> frame, int naluLengthSize) {
  // The longest unit a prefix of this size can announce: two bytes reach 65,535. Three-byte
  // prefixes are not produced and end in the default case.
  std::uint64_t largest = 0;
  switch (naluLengthSize) {
    case 1: largest = 0xFF; break;
    case 2: largest = 0xFFFF; break;
    case 4: largest = 0xFFFFFFFFull; break;
    default: return std::nullopt;
  }
  if (frame.empty() || NALFraming::startCodeLength(frame, 0) == 0) return std::nullopt;

  struct Unit {
    std::size_t begin, end;
  };
  // The first pass only checks and measures, so a bad unit late in the frame yields no partial
  // output. With length size 4, the bytes 00 00 00 01 67 AA 00 00 01 68 give units [4, 6) and [9,
  // 10) and a total of 6 + 5 = 11.
  std::vector<Unit> units;
  std::size_t total = 0;
  std::size_t at = 0;
  while (at < frame.size()) {
    const int code = NALFraming::startCodeLength(frame, static_cast<std::int64_t>(at));
    if (code == 0) return std::nullopt;
    const std::size_t begin = at + static_cast<std::size_t>(code);
    if (begin >= frame.size()) return std::nullopt;
    const std::size_t end = nextStartCode(frame, begin);
    const std::size_t length = end - begin;
    // Zero length means two start codes in a row. The mask tests the top bit of the unit's first
    // header byte.
    if (length == 0 || (frame[begin] & 0x80) != 0 || length > largest) return std::nullopt;
    const std::size_t add = static_cast<std::size_t>(naluLengthSize) + length;
    // Compared by subtraction, since adding first could wrap around before the test.
    if (total > std::numeric_limits<std::size_t>::max() - add) return std::nullopt;
    total += add;
    units.push_back({begin, end});
    // Either the next start code or the end of the frame. It lies beyond the old position, so the
    // loop terminates.
    at = end;
  }

  std::vector<std::uint8_t> out;
  out.reserve(total);
  for (const Unit& unit : units) {
    const std::uint64_t length = unit.end - unit.begin;
    // Writes the most significant byte first: with size 4 the shifts are 24, 16, 8 and 0, and a
    // length of 300 becomes 00 00 01 2C.
    for (int shift = (naluLengthSize - 1) * 8; shift >= 0; shift -= 8)
      out.push_back(static_cast<std::uint8_t>(length >> shift));
    out.insert(out.end(), frame.begin() + static_cast<std::ptrdiff_t>(unit.begin),
               frame.begin() + static_cast<std::ptrdiff_t>(unit.end));
  }
  if (out.size() != total) return std::nullopt;
  return out;
}

std::optional<NormalizedFrame> normalizeNALFrame(std::span<const std::uint8_t> frame, int naluLengthSize) {
  // Decided anew for each frame, so a track may mix both framings.
  switch (NALFraming::classify(frame, naluLengthSize)) {
    case NALFraming::Classification::lengthPrefixed:
      // Copied even though nothing changes, so the result owns its bytes in both cases.
      return NormalizedFrame{std::vector<std::uint8_t>(frame.begin(), frame.end()), false};
    case NALFraming::Classification::annexB: {
      auto converted = annexBToLengthPrefixed(frame, naluLengthSize);
      // A frame can be classified as Annex B and still fail conversion, for example because one
      // unit is too long for the prefix.
      if (!converted) return std::nullopt;
      return NormalizedFrame{std::move(*converted), true};
    }
    case NALFraming::Classification::invalid: break;
  }
  return std::nullopt;
}

std::shared_ptr<platform::SampleBuffer> makeSampleBuffer(std::span<const std::uint8_t> data,
                                                         std::shared_ptr<const platform::FormatDescription> format,
                                                         platform::CMTime dts, platform::CMTime pts,
                                                         platform::CMTime duration, bool isKeyframe) {
  if (data.empty()) throw RemuxError::sampleBufferFailed(-1);
  std::shared_ptr<platform::CMBlockBuffer> block;
  platform::OSStatus status = platform::CMBlockBufferCreateWithMemoryBlock(data.size(), 0, &block);
  if (status != platform::noErr || !block) throw RemuxError::sampleBufferFailed(status);
  // The bytes are copied into the block, so the sample does not depend on `data` after the call.
  // remux relies on this, as its normalized frame is gone after each loop step.
  status = platform::CMBlockBufferReplaceDataBytes(data.data(), *block, 0, data.size());
  if (status != platform::noErr) throw RemuxError::sampleBufferFailed(status);
  std::shared_ptr<platform::SampleBuffer> sample;
  // One sample with one timing entry and one size. The entry is ordered duration, pts, dts, unlike
  // this function's parameters; all three share a type, so the compiler would not notice a swap.
  status = platform::CMSampleBufferCreateReady(block, std::move(format), 1, {{duration, pts, dts}}, {data.size()}, &sample);
  if (status != platform::noErr || !sample) throw RemuxError::sampleBufferFailed(status);
  // A sample without this mark counts as a sync sample, so key frames need none. Leaving it off
  // other frames would offer them as seek points that cannot be decoded on their own.
  if (!isKeyframe) (*sample->sampleAttachments(true))[platform::kCMSampleAttachmentKey_NotSync] = true;
  return sample;
}

}  // namespace tamrin::PassthroughRemuxer

/*
 * Unpacks avcC and hvcC records into parameter sets and a NAL length size, and tells how a frame's
 * NAL units are delimited. Each record is read front to back through one EBMLReader, so unused
 * fields must be consumed too for the next to line up; bytes after the last set are ignored. The
 * framing functions hold no state and take the length size as an argument.
 */
#include "Engine/Remux/CodecConfig.h"

#include <string>

#include "Engine/Remux/EBMLReader.h"

namespace tamrin {

// The records store the size minus one in two bits, so 3 is the value refused there.
int validNALLength(int size, std::int64_t at) {
  if (size == 1 || size == 2 || size == 4) return size;
  throw MatroskaError::malformed("NAL length size " + std::to_string(size), at);
}

namespace {

// A 16-bit length and that many bytes.
NALUnit readLengthPrefixedUnit(EBMLReader& r) {
  const auto length = static_cast<std::int64_t>(r.readUInt(2));
  return r.readBytes(length);
}

template <class Parse>
std::vector<CodecVUIParseResult> parseEach(const std::vector<NALUnit>& units, Parse parse) {
  std::vector<CodecVUIParseResult> results;
  results.reserve(units.size());
  for (const auto& unit : units) results.push_back(parse(std::span<const std::uint8_t>(unit)));
  return results;
}

}  // namespace

AVCConfig AVCConfig::parse(std::span<const std::uint8_t> bytes) {
  EBMLReader r(bytes);
  AVCConfig config;
  if (const std::uint8_t version = r.readByte(); version != 1) {
    throw MatroskaError::malformed("avcC version " + std::to_string(version), 0);
  }
  config.profile = r.readByte();
  r.readByte();  // profile_compatibility
  config.level = r.readByte();
  // Offset 4 is this byte's place in the record, for the error. 0xFF & 3 is 3, which means a
  // 4-byte prefix.
  config.nalUnitLengthSize = validNALLength((r.readByte() & 3) + 1, 4);
  const int spsCount = r.readByte() & 0x1F;
  for (int i = 0; i < spsCount; ++i) config.sps.push_back(readLengthPrefixedUnit(r));
  const int ppsCount = r.readByte();
  for (int i = 0; i < ppsCount; ++i) config.pps.push_back(readLengthPrefixedUnit(r));
  return config;
}

std::vector<CodecVUIParseResult> AVCConfig::vuiParseResults() const { return parseEach(sps, parseVUI); }

HEVCConfig HEVCConfig::parse(std::span<const std::uint8_t> bytes) {
  EBMLReader r(bytes);
  HEVCConfig config;
  if (const std::uint8_t version = r.readByte(); version != 1) {
    throw MatroskaError::malformed("hvcC version " + std::to_string(version), 0);
  }
  // Bytes 1 to 15 are passed over so that the next read is byte 16, the chroma format.
  r.skip(15);
  config.chromaFormat = r.readByte() & 3;
  config.bitDepthLuma = 8 + (r.readByte() & 7);
  r.readByte();  // bitDepthChromaMinus8
  r.skip(2);     // avgFrameRate
  config.nalUnitLengthSize = validNALLength((r.readByte() & 3) + 1, 21);
  const int arrays = r.readByte();
  for (int a = 0; a < arrays; ++a) {
    const int type = r.readByte() & 0x3F;
    const auto count = r.readUInt(2);
    for (std::uint64_t i = 0; i < count; ++i) {
      // Every unit is read whatever its type, to reach the next one; only VPS (32), SPS (33) and
      // PPS (34) are kept. A unit has one type, so it is moved from at most once.
      NALUnit unit = readLengthPrefixedUnit(r);
      if (type == 32) config.vps.push_back(std::move(unit));
      if (type == 33) config.sps.push_back(std::move(unit));
      if (type == 34) config.pps.push_back(std::move(unit));
    }
  }
  return config;
}

std::vector<CodecVUIParseResult> HEVCConfig::vuiParseResults() const { return parseEach(sps, parseVUI); }

namespace NALFraming {
namespace {

bool validLengthSize(int size) { return size == 1 || size == 2 || size == 4; }

// The greatest length a prefix of this size can express; the Annex-B walk refuses units that would
// not fit behind one.
std::uint64_t largestUnit(int size) {
  return size == 1 ? 255u : size == 2 ? 65535u : 4294967295u;
}

// The Annex-B walk shared by classify and scanAnnexBNALs.
bool walkAnnexB(std::span<const std::uint8_t> frame, int size, const std::function<bool(ByteRange)>* visit) {
  const std::size_t n = frame.size();
  std::size_t p = 0;
  if (startCodeLength(frame, 0) == 0) return false;
  for (;;) {
    const int s = startCodeLength(frame, static_cast<std::int64_t>(p));
    if (s == 0) return false;
    const std::size_t start = p + static_cast<std::size_t>(s);
    if (start >= n) return false;
    std::size_t end = start;
    while (end < n && startCodeLength(frame, static_cast<std::int64_t>(end)) == 0) ++end;
    // Refuses an empty unit, a set forbidden_zero_bit and a unit too long for the prefix. Extra
    // zeros before a start code, beyond its own, stay in the unit.
    if (end == start || (frame[start] & 0x80) != 0 || end - start > largestUnit(size)) return false;
    if (visit && !(*visit)(ByteRange{start, end})) return false;
    if (end == n) return true;
    p = end;
  }
}

}  // namespace

int startCodeLength(std::span<const std::uint8_t> frame, std::int64_t offset) {
  if (offset < 0 || static_cast<std::uint64_t>(offset) >= frame.size()) return 0;
  const std::size_t o = static_cast<std::size_t>(offset);
  const std::size_t left = frame.size() - o;
  if (left >= 4 && frame[o] == 0 && frame[o + 1] == 0 && frame[o + 2] == 0 && frame[o + 3] == 1) return 4;
  if (left >= 3 && frame[o] == 0 && frame[o + 1] == 0 && frame[o + 2] == 1) return 3;
  return 0;
}

bool isValidLengthPrefixed(std::span<const std::uint8_t> frame, int size) {
  if (!validLengthSize(size)) return false;
  const std::size_t n = frame.size();
  const auto width = static_cast<std::size_t>(size);
  std::size_t offset = 0;
  bool any = false;
  while (offset < n) {
    if (n - offset < width) return false;
    std::uint64_t length = 0;
    for (std::size_t i = 0; i < width; ++i) length = (length << 8) | frame[offset + i];
    offset += width;
    // Comparing with the bytes left, instead of adding to offset, cannot overflow. With size 2, 00
    // 02 65 88 passes and 00 03 65 88 fails.
    if (length == 0 || length > n - offset) return false;
    offset += static_cast<std::size_t>(length);
    any = true;
  }
  return any && offset == n;
}

Classification classify(std::span<const std::uint8_t> frame, int naluLengthSize) {
  if (!validLengthSize(naluLengthSize) || frame.empty()) return Classification::invalid;
  // Some frames read both ways: with size 4, 00 00 00 01 65 is a one-byte unit behind its length
  // and also a start code with its payload.
  if (isValidLengthPrefixed(frame, naluLengthSize)) return Classification::lengthPrefixed;
  return walkAnnexB(frame, naluLengthSize, nullptr) ? Classification::annexB : Classification::invalid;
}

bool scanAnnexBNALs(std::span<const std::uint8_t> frame, int naluLengthSize,
                    const std::function<bool(ByteRange)>& visit) {
  if (!validLengthSize(naluLengthSize)) return false;
  // Units are handed over as they are found, so visit may have seen several before a later one
  // makes the result false.
  return walkAnnexB(frame, naluLengthSize, &visit);
}

}  // namespace NALFraming

}  // namespace tamrin

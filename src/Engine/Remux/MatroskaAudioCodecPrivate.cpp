/*
 * Turns CodecPrivate bytes into checked header structs, throwing at the first rule that fails. For
 * Opus, parseMatroskaOpusTrack has parseOpusHead check the bytes on their own and then compares
 * the result with the track's declared values. For Vorbis, parseVorbisHeaders cuts the laced data
 * into three spans and checks each span's type byte and signature before the field parsers run,
 * because those skip the seven prefix bytes without looking at them. The error class builds its
 * text once, in its constructor, from the kind and the numbers that came with it.
 */
#include "Engine/Remux/MatroskaAudioCodecPrivate.h"

#include <algorithm>
#include <cmath>

namespace tamrin {

namespace {

using E = MatroskaAudioCodecPrivateError;
using K = E::Kind;

const char* kindName(K kind) {
  switch (kind) {
    case K::opusHeaderTooShort: return "opusHeaderTooShort";
    case K::unsupportedOpusVersion: return "unsupportedOpusVersion";
    case K::invalidOpusChannelCount: return "invalidOpusChannelCount";
    case K::unsupportedOpusMappingFamily: return "unsupportedOpusMappingFamily";
    case K::unexpectedOpusHeaderLength: return "unexpectedOpusHeaderLength";
    case K::invalidOpusInputSampleRate: return "invalidOpusInputSampleRate";
    case K::opusSamplingFrequencyMismatch: return "opusSamplingFrequencyMismatch";
    case K::channelCountMismatch: return "channelCountMismatch";
    case K::samplingFrequencyMismatch: return "samplingFrequencyMismatch";
    case K::codecDelayMismatch: return "codecDelayMismatch";
    case K::vorbisHeaderOverflow: return "vorbisHeaderOverflow";
    case K::emptyVorbisHeader: return "emptyVorbisHeader";
    case K::invalidVorbisHeaderSignature: return "invalidVorbisHeaderSignature";
    case K::invalidVorbisIdentificationLength: return "invalidVorbisIdentificationLength";
    case K::unsupportedVorbisVersion: return "unsupportedVorbisVersion";
    case K::invalidVorbisChannelCount: return "invalidVorbisChannelCount";
    case K::invalidVorbisSampleRate: return "invalidVorbisSampleRate";
    case K::invalidVorbisBlockSizes: return "invalidVorbisBlockSizes";
    case K::invalidVorbisFramingFlag: return "invalidVorbisFramingFlag";
    case K::invalidOpusSignature: return "invalidOpusSignature";
    case K::missingOpusCodecDelay: return "missingOpusCodecDelay";
    case K::invalidVorbisLacing: return "invalidVorbisLacing";
    case K::malformedVorbisComment: return "malformedVorbisComment";
    case K::malformedVorbisSetup: return "malformedVorbisSetup";
  }
  // Reached only for a value outside the enumeration. Leaving out a default case lets compilers
  // warn when a new Kind has no name here.
  return "unknown";
}

// The caller must make sure that four bytes exist at `at`. Joining single bytes makes alignment
// and host byte order irrelevant: 80 BB 00 00 gives 48000.
std::uint32_t littleEndianUInt32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
         std::uint32_t{bytes[at + 3]} << 24;
}

// The length test runs first, so a short buffer gives false and the comparison stays in bounds.
bool hasPrefix(std::span<const std::uint8_t> bytes, std::size_t at, const std::vector<std::uint8_t>& prefix) {
  return bytes.size() >= at + prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin() + at);
}

// One Xiph lace size starting at `at`; nothing when no terminating byte is present.
std::optional<std::size_t> readLace(std::span<const std::uint8_t> data, std::size_t& at) {
  std::size_t size = 0;
  while (at < data.size()) {
    const std::uint8_t byte = data[at++];
    size += byte;  // at most 255 per byte of a bounded buffer: cannot overflow size_t
    // A byte of 255 means that the size goes on, so 255, 45 reads as 300 and 255, 0 as 255. `at`
    // is left just past the last byte read.
    if (byte < 255) return size;
  }
  return std::nullopt;
}

// The inverse of readLace: 300 becomes 255, 45. The last byte is written even when it is 0, since
// without it a multiple of 255 would have no terminator.
void appendLace(std::vector<std::uint8_t>& out, std::size_t n) {
  out.insert(out.end(), n / 255, 255);
  out.push_back(static_cast<std::uint8_t>(n % 255));
}

void parseVorbisIdentification(std::span<const std::uint8_t> id, std::uint8_t& channels,
                               std::uint32_t& sampleRate, int& first, int& second) {
  // The exact length covers every fixed index below. Bytes 16 to 27, the three bitrate fields, are
  // not examined.
  if (id.size() != 30) throw E(K::invalidVorbisIdentificationLength, static_cast<std::int64_t>(id.size()));
  const std::uint32_t version = littleEndianUInt32(id, 7);
  if (version != 0) throw E(K::unsupportedVorbisVersion, version);
  channels = id[11];
  if (channels == 0) throw E(K::invalidVorbisChannelCount, 0);
  sampleRate = littleEndianUInt32(id, 12);
  if (sampleRate == 0) throw E(K::invalidVorbisSampleRate, 0);
  const int low = id[28] & 0x0F;
  const int high = id[28] >> 4;
  // The exponents stand for 64 to 8192 samples. As low may not exceed high, one bound on each
  // covers both. For example, 0xB8 gives low 8 and high 11, so blocks of 256 and 2048.
  if (low < 6 || high > 13 || low > high) throw E(K::invalidVorbisBlockSizes, low, high);
  if (id[29] != 1) throw E(K::invalidVorbisFramingFlag, 0);
  first = 1 << low;
  second = 1 << high;
}

// Walks the comment header without keeping any text: a 7-byte prefix, vendor length and vendor,
// entry count, length-prefixed entries and a framing byte. Signed 64-bit arithmetic lets 32-bit
// lengths be added without wrapping and lets differences go below zero.
void validateVorbisComment(std::span<const std::uint8_t> comment) {
  const std::int64_t length = static_cast<std::int64_t>(comment.size());
  if (length < 11) throw E(K::malformedVorbisComment);
  const std::int64_t vendor = littleEndianUInt32(comment, 7);
  if (vendor > length - 11) throw E(K::malformedVorbisComment);
  // The vendor string may fit and still leave fewer than four bytes for the count read next.
  if (11 + vendor + 4 > length) throw E(K::malformedVorbisComment);
  const std::int64_t count = littleEndianUInt32(comment, static_cast<std::size_t>(11 + vendor));
  // Each entry needs at least its 4-byte length, and one byte is set aside for framing, so an
  // absurd count is refused before the loop. If nothing follows the count, -1 / 4 truncates to 0;
  // a zero count then passes here and fails the framing test.
  if (count > (length - vendor - 16) / 4) throw E(K::malformedVorbisComment);
  std::int64_t at = 15 + vendor;
  for (std::int64_t i = 0; i < count; ++i) {
    if (at + 4 > length) throw E(K::malformedVorbisComment);
    const std::int64_t size = littleEndianUInt32(comment, static_cast<std::size_t>(at));
    at += 4;
    if (size > length - at) throw E(K::malformedVorbisComment);
    at += size;
  }
  // Exactly one byte must remain. Testing that first keeps the index in range.
  if (length - at != 1 || comment[static_cast<std::size_t>(at)] != 1) throw E(K::invalidVorbisFramingFlag, 1);
}

}  // namespace

MatroskaAudioCodecPrivateError::MatroskaAudioCodecPrivateError(Kind kind, std::int64_t a, std::int64_t b,
                                                               double frequency, std::uint64_t ua,
                                                               std::uint64_t ub)
    : kind_(kind), a_(a), b_(b), frequency_(frequency), ua_(ua), ub_(ub) {
  text_ = std::string("audio codec private: ") + kindName(kind);
  if (kind == K::codecDelayMismatch) {
    text_ += "(expectedNs: " + std::to_string(ua) + ", trackNs: " + std::to_string(ub) + ")";
  } else if (kind == K::opusSamplingFrequencyMismatch) {
    text_ += "(header: " + std::to_string(a) + ", track: " + std::to_string(frequency) + ")";
  } else if (kind < K::invalidOpusSignature) {
    // This branch depends on declaration order: kinds from invalidOpusSignature onwards carry no
    // numbers. A new kind with a value must be declared before that one, or its value will be
    // missing from the text.
    text_ += "(" + std::to_string(a);
    if (kind == K::unexpectedOpusHeaderLength || kind == K::channelCountMismatch ||
        kind == K::samplingFrequencyMismatch || kind == K::invalidVorbisBlockSizes) {
      text_ += ", " + std::to_string(b);
    }
    text_ += ")";
  }
}

std::vector<std::uint8_t> MatroskaVorbisHeaders::xiphLacedCodecPrivate() const {
  std::vector<std::uint8_t> out;
  // The 3 covers the count byte and the two closing lace bytes, and each quotient counts the 255s,
  // so the total is exact. Sizes of 30 and 300 need 3 + 0 + 1 bytes ahead of the headers.
  out.reserve(3 + identification.size() / 255 + comment.size() / 255 + identification.size() +
              comment.size() + setup.size());
  // Xiph lacing stores the packet count minus one. The setup size is never written, because the
  // reader gives the last packet whatever is left.
  out.push_back(2);
  appendLace(out, identification.size());
  appendLace(out, comment.size());
  out.insert(out.end(), identification.begin(), identification.end());
  out.insert(out.end(), comment.begin(), comment.end());
  out.insert(out.end(), setup.begin(), setup.end());
  return out;
}

namespace MatroskaAudioCodecPrivate {

const std::vector<std::uint8_t>& opusSignature() {
  static const std::vector<std::uint8_t> signature = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd'};
  return signature;
}

const std::vector<std::uint8_t>& vorbisSignature() {
  static const std::vector<std::uint8_t> signature = {'v', 'o', 'r', 'b', 'i', 's'};
  return signature;
}

MatroskaOpusHead parseOpusHead(std::span<const std::uint8_t> data) {
  // This must come first, as the checks below index up to byte 18 directly.
  if (data.size() < 19) throw E(K::opusHeaderTooShort, static_cast<std::int64_t>(data.size()));
  if (!hasPrefix(data, 0, opusSignature())) throw E(K::invalidOpusSignature);
  if (data[8] != 1) throw E(K::unsupportedOpusVersion, data[8]);
  if (data[9] != 1 && data[9] != 2) throw E(K::invalidOpusChannelCount, data[9]);
  if (data[18] != 0) throw E(K::unsupportedOpusMappingFamily, data[18]);
  // Tested after the mapping family, so a longer header with a channel mapping table is reported
  // as an unsupported family and not as a wrong length.
  if (data.size() != 19) throw E(K::unexpectedOpusHeaderLength, static_cast<std::int64_t>(data.size()), 19);
  MatroskaOpusHead head;
  head.version = 1;
  head.channelCount = data[9];
  head.preSkipSamples = static_cast<std::uint16_t>(data[10] | data[11] << 8);
  head.inputSampleRate = littleEndianUInt32(data, 12);
  // Going through 16 unsigned bits restores the sign: bytes 00 FF give 0xFF00, which is -256, or
  // -1 dB.
  head.outputGainQ8 = static_cast<std::int16_t>(static_cast<std::uint16_t>(data[16] | data[17] << 8));
  head.channelMappingFamily = 0;
  return head;
}

MatroskaOpusHead parseMatroskaOpusTrack(std::span<const std::uint8_t> codecPrivate, int declaredChannels,
                                        double declaredSamplingFrequency,
                                        std::optional<std::uint64_t> codecDelayNs) {
  const MatroskaOpusHead head = parseOpusHead(codecPrivate);
  if (head.channelCount != declaredChannels) throw E(K::channelCountMismatch, head.channelCount, declaredChannels);
  if (head.inputSampleRate == 0) throw E(K::invalidOpusInputSampleRate, 0);
  // Every 32-bit integer is exact in a double, so the comparison needs no tolerance.
  if (!std::isfinite(declaredSamplingFrequency) ||
      declaredSamplingFrequency != static_cast<double>(head.inputSampleRate)) {
    throw E(K::opusSamplingFrequencyMismatch, head.inputSampleRate, 0, declaredSamplingFrequency);
  }
  if (!codecDelayNs) throw E(K::missingOpusCodecDelay);
  // The match is exact to the nanosecond, against a truncated value: 312 samples require 6500000,
  // and 313 require 6520833.
  if (*codecDelayNs != head.expectedCodecDelayNs()) {
    throw E(K::codecDelayMismatch, 0, 0, 0, head.expectedCodecDelayNs(), *codecDelayNs);
  }
  return head;
}

MatroskaVorbisHeaders parseVorbisHeaders(std::span<const std::uint8_t> data, std::optional<int> declaredChannels,
                                         std::optional<std::uint32_t> declaredSamplingFrequency) {
  if (data.empty() || data[0] != 2) throw E(K::invalidVorbisLacing);
  std::size_t at = 1;
  const auto size0 = readLace(data, at);
  if (!size0) throw E(K::vorbisHeaderOverflow, 0);
  if (at >= data.size()) throw E(K::vorbisHeaderOverflow, 1);
  const auto size1 = readLace(data, at);
  if (!size1) throw E(K::vorbisHeaderOverflow, 1);
  // Comparing with the bytes left avoids a sum that could wrap. `at` never passes the end, so the
  // subtraction cannot underflow, and each start is formed only after its size has been checked.
  if (data.size() - at < *size0) throw E(K::vorbisHeaderOverflow, 0);
  const std::size_t commentStart = at + *size0;
  if (data.size() - commentStart < *size1) throw E(K::vorbisHeaderOverflow, 1);
  const std::size_t setupStart = commentStart + *size1;

  const std::span<const std::uint8_t> headers[3] = {
      data.subspan(at, *size0), data.subspan(commentStart, *size1), data.subspan(setupStart)};
  for (int j = 0; j < 3; ++j) {
    const auto& h = headers[j];
    if (h.empty()) throw E(K::emptyVorbisHeader, j);
    // The expected type bytes for j = 0, 1, 2 are 1, 3 and 5.
    if (h.size() < 7 || h[0] != 2 * j + 1 || !hasPrefix(h, 1, vorbisSignature())) {
      throw E(K::invalidVorbisHeaderSignature, j);
    }
  }
  // The setup header is not parsed further; it only has to hold something after its 7-byte prefix.
  if (headers[2].size() < 8) throw E(K::malformedVorbisSetup);

  MatroskaVorbisHeaders result;
  parseVorbisIdentification(headers[0], result.channelCount, result.sampleRate, result.firstBlockSize,
                            result.secondBlockSize);
  validateVorbisComment(headers[1]);
  // An absent declared value skips its comparison, here and for the sampling frequency.
  if (declaredChannels && *declaredChannels != result.channelCount) {
    throw E(K::channelCountMismatch, result.channelCount, *declaredChannels);
  }
  if (declaredSamplingFrequency && *declaredSamplingFrequency != result.sampleRate) {
    throw E(K::samplingFrequencyMismatch, result.sampleRate, *declaredSamplingFrequency);
  }
  // The headers are copied, so the result does not depend on the caller's buffer.
  result.identification.assign(headers[0].begin(), headers[0].end());
  result.comment.assign(headers[1].begin(), headers[1].end());
  result.setup.assign(headers[2].begin(), headers[2].end());
  return result;
}

}  // namespace MatroskaAudioCodecPrivate

}  // namespace tamrin

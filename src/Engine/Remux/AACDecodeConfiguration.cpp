/*
 * Turns the raw bytes of an AAC decoder configuration into an AACDecodeConfiguration, or throws a
 * typed error that says what was rejected. Parsing runs once from front to back over a bit reader
 * whose offset is the only moving state, so the order of the reads is the format itself. Object
 * types 5 and 29 return from a branch of their own, while type 2 goes on to look for extensions
 * appended after its core fields. Bits left over at the end must be zero, so unknown trailing data
 * is refused rather than ignored.
 */
#include "Engine/Remux/AACDecodeConfiguration.h"

#include <array>
#include <utility>

namespace tamrin {

namespace {

const char* kindName(AACDecodeConfigurationError::Kind kind) {
  using K = AACDecodeConfigurationError::Kind;
  switch (kind) {
    case K::byteLimitExceeded: return "byteLimitExceeded";
    case K::truncated: return "truncated";
    case K::invalidAudioObjectType: return "invalidAudioObjectType";
    case K::unsupportedAudioObjectType: return "unsupportedAudioObjectType";
    case K::reservedSamplingFrequencyIndex: return "reservedSamplingFrequencyIndex";
    case K::invalidExplicitSamplingFrequency: return "invalidExplicitSamplingFrequency";
    case K::invalidChannelConfiguration: return "invalidChannelConfiguration";
    case K::extensionUnsupported: return "extensionUnsupported";
    case K::malformedSyncExtension: return "malformedSyncExtension";
    case K::empty: return "empty";
    case K::programConfigElementRequired: return "programConfigElementRequired";
    case K::dependentCoreCoderUnsupported: return "dependentCoreCoderUnsupported";
    case K::contradictoryExtension: return "contradictoryExtension";
    case K::nonZeroTrailingBits: return "nonZeroTrailingBits";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so that a compiler
  // can warn when a new kind is left out.
  return "unknown";
}

constexpr std::uint32_t kSBRSyncWord = 0x2B7;
constexpr std::uint32_t kPSSyncWord = 0x548;
constexpr std::uint32_t kCompactSBRContinuation = 0x208;

// Relies on parse having refused values above 7. Configuration 7 means eight channels, 1 to 6 are
// their own count, and 0 gives no count, so users of the result must handle an absent one.
std::optional<int> channelCountFor(int configuration) {
  if (configuration == 0) return std::nullopt;
  if (configuration == 7) return 8;
  return configuration;
}

}  // namespace

// Takes a length in samples, not the one-bit frameLengthFlag that parse reads.
std::optional<AACDecodeFrameLength> aacDecodeFrameLength(int rawValue) {
  if (rawValue == 1024) return AACDecodeFrameLength::samples1024;
  if (rawValue == 960) return AACDecodeFrameLength::samples960;
  return std::nullopt;
}

// The meaning of `first` and `second` depends on the kind: limit and actual size, a bit offset, or
// the offending value. The text is built here once, so what() can be noexcept and hand out a
// pointer that lasts as long as the error. The single byte 0x12 gives "AAC configuration:
// truncated(field: samplingFrequencyIndex, bitOffset: 5)", since three bits remain where four are
// wanted.
AACDecodeConfigurationError::AACDecodeConfigurationError(Kind kind, std::int64_t first,
                                                         std::int64_t second, std::string field)
    : kind_(kind), first_(first), second_(second), field_(std::move(field)) {
  text_ = std::string("AAC configuration: ") + kindName(kind_);
  switch (kind_) {
    case Kind::byteLimitExceeded:
      text_ += "(limit: " + std::to_string(first_) + ", actual: " + std::to_string(second_) + ")";
      break;
    case Kind::truncated:
      text_ += "(field: " + field_ + ", bitOffset: " + std::to_string(first_) + ")";
      break;
    case Kind::extensionUnsupported:
      text_ += "(" + field_ + ")";
      break;
    case Kind::malformedSyncExtension:
      text_ += "(bitOffset: " + std::to_string(first_) + ")";
      break;
    case Kind::invalidAudioObjectType:
    case Kind::unsupportedAudioObjectType:
    case Kind::reservedSamplingFrequencyIndex:
    case Kind::invalidExplicitSamplingFrequency:
    case Kind::invalidChannelConfiguration:
      text_ += "(" + std::to_string(first_) + ")";
      break;
    default:
      break;
  }
}

AACDecodeConfigurationError AACDecodeConfigurationError::byteLimitExceeded(std::int64_t limit,
                                                                           std::int64_t actual) {
  return {Kind::byteLimitExceeded, limit, actual, {}};
}
AACDecodeConfigurationError AACDecodeConfigurationError::truncated(std::string field,
                                                                   std::int64_t bitOffset) {
  return {Kind::truncated, bitOffset, 0, std::move(field)};
}
// For the kinds whose text prints one number. A kind of that group made through plain() would
// report 0 instead of the real value.
AACDecodeConfigurationError AACDecodeConfigurationError::withValue(Kind kind, std::int64_t value) {
  return {kind, value, 0, {}};
}
AACDecodeConfigurationError AACDecodeConfigurationError::extensionUnsupported(std::string what) {
  return {Kind::extensionUnsupported, 0, 0, std::move(what)};
}
AACDecodeConfigurationError AACDecodeConfigurationError::malformedSyncExtension(std::int64_t bitOffset) {
  return {Kind::malformedSyncExtension, bitOffset, 0, {}};
}
AACDecodeConfigurationError AACDecodeConfigurationError::plain(Kind kind) { return {kind, 0, 0, {}}; }

const char* AACDecodeConfigurationError::what() const noexcept { return text_.c_str(); }

// MARK: - Bit reader

std::uint32_t AACASCBitReader::read(int bitCount, const char* field) {
  if (bitCount == 0) return 0;
  // Checked before anything is consumed, so a failed read leaves the offset where it was and the
  // error carries the start of the field.
  if (bitCount < 0 || bitCount > 32 || remainingBitCount() < bitCount) {
    throw AACDecodeConfigurationError::truncated(field, offset_);
  }
  std::uint32_t value = 0;
  // Bits are taken from the highest of each byte down, and a field may cross bytes. In 0x12 0x10,
  // four bits from offset 5 are 0, 1, 0 from the first byte and 0 from the second, which gives 4.
  for (int i = 0; i < bitCount; ++i) {
    const std::int64_t bit = offset_ + i;
    const std::uint8_t byte = bytes_[static_cast<std::size_t>(bit / 8)];
    value = (value << 1) | ((byte >> (7 - bit % 8)) & 1u);
  }
  offset_ += bitCount;
  return value;
}

std::optional<std::uint32_t> AACASCBitReader::peek(int bitCount) const {
  if (bitCount < 0 || bitCount > 32 || remainingBitCount() < bitCount) return std::nullopt;
  // Reading from a copy keeps this reader's offset. The guard above repeats read's own conditions,
  // so that read cannot throw here and too little data is answered with an empty result.
  AACASCBitReader copy = *this;
  return copy.read(bitCount, "peek");
}

std::int64_t AACASCBitReader::remainingBitCount() const noexcept {
  return static_cast<std::int64_t>(bytes_.size()) * 8 - offset_;
}

// Looks ahead without consuming. With no bits left the answer is true, which lets parse accept
// input that ends exactly after its last field.
bool AACASCBitReader::remainingBitsAreZero() const noexcept {
  const std::int64_t total = static_cast<std::int64_t>(bytes_.size()) * 8;
  if (offset_ < 0 || offset_ > total) return false;
  for (std::int64_t bit = offset_; bit < total; ++bit) {
    if ((bytes_[static_cast<std::size_t>(bit / 8)] >> (7 - bit % 8)) & 1u) return false;
  }
  return true;
}

void AACASCBitReader::alignToNextByteBoundaryRequiringZeroPadding() {
  const int misalignment = static_cast<int>(offset_ % 8);
  if (misalignment == 0) return;
  // At offset 13 the misalignment is 5, so three bits are read. They are consumed even when they
  // turn out non-zero and the error is thrown.
  if (read(8 - misalignment, "byte_alignment") != 0) {
    throw AACDecodeConfigurationError::plain(AACDecodeConfigurationError::Kind::nonZeroTrailingBits);
  }
}

// MARK: - Parse

namespace aacconfig {

std::optional<std::uint32_t> standardSamplingFrequency(std::uint32_t index) {
  static constexpr std::array<std::uint32_t, 13> table = {
      96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
  // Indices 13 and 14 have no entry and give nothing; readSamplingFrequency handles 15 before it
  // asks here.
  if (index < table.size()) return table[index];
  return std::nullopt;
}

// Consumes 4 bits for a table index, or 28 when index 15 announces a 24-bit frequency in hertz.
// Parse uses it for both the core rate and the SBR extension rate, so both reject zero and
// reserved indices alike.
std::uint32_t readSamplingFrequency(AACASCBitReader& reader) {
  using K = AACDecodeConfigurationError::Kind;
  const std::uint32_t index = reader.read(4, "samplingFrequencyIndex");
  if (index == 15) {
    const std::uint32_t explicitFrequency = reader.read(24, "samplingFrequency");
    if (explicitFrequency == 0) throw AACDecodeConfigurationError::withValue(K::invalidExplicitSamplingFrequency, 0);
    return explicitFrequency;
  }
  if (auto standard = standardSamplingFrequency(index)) return *standard;
  throw AACDecodeConfigurationError::withValue(K::reservedSamplingFrequencyIndex, index);
}

}  // namespace aacconfig

AACDecodeConfiguration AACDecodeConfiguration::parse(std::span<const std::uint8_t> bytes) {
  using E = AACDecodeConfigurationError;
  using K = E::Kind;
  if (bytes.empty()) throw E::plain(K::empty);
  if (bytes.size() > maximumByteCount) {
    throw E::byteLimitExceeded(static_cast<std::int64_t>(maximumByteCount),
                               static_cast<std::int64_t>(bytes.size()));
  }
  AACASCBitReader reader(bytes);

  int objectType = static_cast<int>(reader.read(5, "audioObjectType"));
  if (objectType == 0) throw E::withValue(K::invalidAudioObjectType, 0);
  // The escape yields 32 to 95, none of which is supported; decoding it lets the later error name
  // the real type. Frequency and channel errors are thrown before that one.
  if (objectType == 31) objectType = 32 + static_cast<int>(reader.read(6, "audioObjectType escape"));

  const std::uint32_t frequency = aacconfig::readSamplingFrequency(reader);

  const int channelConfiguration = static_cast<int>(reader.read(4, "channelConfiguration"));
  if (channelConfiguration > 7) throw E::withValue(K::invalidChannelConfiguration, channelConfiguration);

  // Holds the plain AAC reading of the core fields. The extension paths start from it and change
  // only what they signal.
  AACDecodeConfiguration base;
  base.audioObjectType = 2;
  base.coreAudioObjectType = 2;
  base.coreSamplingFrequency = frequency;
  base.outputSamplingFrequencyCandidate = frequency;
  base.channelConfiguration = channelConfiguration;
  base.channelCount = channelCountFor(channelConfiguration);

  if (objectType == 5 || objectType == 29) {
    if (channelConfiguration == 0) throw E::plain(K::programConfigElementRequired);
    if (reader.remainingBitCount() == 11 && reader.peek(11) == kCompactSBRContinuation) {
      reader.read(11, "compact SBR continuation");
      base.frameLength = AACDecodeFrameLength::samples1024;
    } else {
      base.frameLength = reader.read(1, "frameLengthFlag") ? AACDecodeFrameLength::samples960
                                                           : AACDecodeFrameLength::samples1024;
      if (!reader.remainingBitsAreZero()) throw E::plain(K::nonZeroTrailingBits);
    }
    const std::uint64_t doubled = std::uint64_t{frequency} * 2;
    if (doubled > UINT32_MAX) throw E::withValue(K::invalidExplicitSamplingFrequency, frequency);
    base.audioObjectType = objectType;
    base.outputSamplingFrequencyCandidate = static_cast<std::uint32_t>(doubled);
    base.extensionSignalling = objectType == 5 ? AACDecodeExtensionSignalling::explicitSBR
                                               : AACDecodeExtensionSignalling::explicitPS;
    base.hasSBR = true;
    base.hasPS = objectType == 29;
    return base;
  }
  if (objectType != 2) throw E::withValue(K::unsupportedAudioObjectType, objectType);

  base.frameLength = reader.read(1, "frameLengthFlag") ? AACDecodeFrameLength::samples960
                                                       : AACDecodeFrameLength::samples1024;
  if (reader.read(1, "dependsOnCoreCoder")) throw E::plain(K::dependentCoreCoderUnsupported);
  if (reader.read(1, "extensionFlag")) throw E::extensionUnsupported("GASpecificConfig.extensionFlag");

  // Most of the plain case ends here: 0x12 0x10 reads as type 2, 44100 Hz, two channels and three
  // zero flags, with nothing left over.
  if (reader.remainingBitsAreZero()) return base;

  AACDecodeConfiguration current = base;
  bool sawSBR = false;
  bool sawPS = false;
  // Sync words are 11 bits long, so a shorter rest cannot hold one, and the peek below always has
  // a value. With 0x13 0x10 0x56 0xE5 0x98 the core is 24000 Hz; the scan finds the SBR word, type
  // 5, the present flag and index 3, so the output rate becomes 48000. Three zero bits then
  // remain.
  while (reader.remainingBitCount() >= 11) {
    const std::uint32_t sync = *reader.peek(11);
    if (sync == kSBRSyncWord) {
      if (sawSBR) throw E::plain(K::contradictoryExtension);
      if (reader.read(11, "sbr syncExtensionType") != kSBRSyncWord) {
        throw E::malformedSyncExtension(reader.offset());
      }
      if (reader.read(5, "sbr extensionAudioObjectType") != 5) {
        throw E::extensionUnsupported("syncExtension SBR object type");
      }
      if (reader.read(1, "sbrPresentFlag")) {
        const std::uint32_t extension = aacconfig::readSamplingFrequency(reader);
        if (extension == frequency) throw E::plain(K::contradictoryExtension);
        current = base;
        current.outputSamplingFrequencyCandidate = extension;
        current.extensionSignalling = AACDecodeExtensionSignalling::backwardCompatibleSBR;
        current.hasSBR = true;
        current.hasPS = false;
      }
      // Set even when the present flag was 0, so a second SBR block is refused whatever the first
      // one said.
      sawSBR = true;
    } else if (sync == kPSSyncWord) {
      if (sawPS) throw E::plain(K::contradictoryExtension);
      if (reader.read(11, "ps syncExtensionType") != kPSSyncWord) {
        throw E::malformedSyncExtension(reader.offset());
      }
      if (reader.read(1, "psPresentFlag")) {
        // PS needs an SBR block that was present earlier in the data. A PS block whose flag is 0
        // passes without one.
        if (!current.hasSBR) throw E::plain(K::contradictoryExtension);
        // Saved before `current` is reset to the core fields, otherwise the rate read from the SBR
        // block would be lost.
        const std::uint32_t output = current.outputSamplingFrequencyCandidate;
        current = base;
        current.outputSamplingFrequencyCandidate = output;
        current.extensionSignalling = AACDecodeExtensionSignalling::backwardCompatiblePS;
        current.hasSBR = true;
        current.hasPS = true;
      }
      sawPS = true;
    } else {
      break;
    }
  }
  // An unknown word or a short rest ends the scan. The result stands only if at least one sync
  // block was read and nothing but zero padding follows.
  if ((sawSBR || sawPS) && reader.remainingBitsAreZero()) return current;
  throw E::plain(K::nonZeroTrailingBits);
}

}  // namespace tamrin

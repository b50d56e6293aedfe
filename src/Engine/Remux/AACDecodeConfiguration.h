#pragma once

// A strict reader of the MPEG-4 Audio AudioSpecificConfig as it arrives in a Matroska A_AAC
// CodecPrivate or inside an AAC magic cookie. Only the shapes our AAC routes can handle are
// accepted: AAC-LC (optionally with backward-compatible SBR/PS sync extensions) and the compact
// explicit SBR (5) and PS (29) forms. Everything else is refused with an error naming the field.
// Reads never pass the end of the input.

#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tamrin {

enum class AACDecodeFrameLength : int { samples1024 = 1024, samples960 = 960 };

std::optional<AACDecodeFrameLength> aacDecodeFrameLength(int rawValue);

enum class AACDecodeExtensionSignalling {
  none,
  explicitSBR,
  backwardCompatibleSBR,
  explicitPS,
  backwardCompatiblePS,
};

class AACDecodeConfigurationError : public std::exception {
 public:
  enum class Kind {
    byteLimitExceeded,               // limit, actual
    truncated,                       // field, bitOffset
    invalidAudioObjectType,          // value
    unsupportedAudioObjectType,      // value
    reservedSamplingFrequencyIndex,  // value
    invalidExplicitSamplingFrequency,  // value
    invalidChannelConfiguration,     // value
    extensionUnsupported,            // field
    malformedSyncExtension,          // bitOffset
    empty,
    programConfigElementRequired,
    dependentCoreCoderUnsupported,
    contradictoryExtension,
    nonZeroTrailingBits,
  };

  static AACDecodeConfigurationError byteLimitExceeded(std::int64_t limit, std::int64_t actual);
  static AACDecodeConfigurationError truncated(std::string field, std::int64_t bitOffset);
  static AACDecodeConfigurationError withValue(Kind kind, std::int64_t value);
  static AACDecodeConfigurationError extensionUnsupported(std::string what);
  static AACDecodeConfigurationError malformedSyncExtension(std::int64_t bitOffset);
  static AACDecodeConfigurationError plain(Kind kind);

  Kind kind() const noexcept { return kind_; }
  // The integer payloads: (limit, actual), (bitOffset), or (value) in `first`.
  std::int64_t first() const noexcept { return first_; }
  std::int64_t second() const noexcept { return second_; }
  const std::string& field() const noexcept { return field_; }

  const char* what() const noexcept override;
  bool operator==(const AACDecodeConfigurationError& other) const noexcept {
    return kind_ == other.kind_ && first_ == other.first_ && second_ == other.second_ &&
           field_ == other.field_;
  }

 private:
  AACDecodeConfigurationError(Kind kind, std::int64_t first, std::int64_t second, std::string field);
  Kind kind_;
  std::int64_t first_ = 0;
  std::int64_t second_ = 0;
  std::string field_;
  std::string text_;
};

// Bits are read most significant first within each byte.
class AACASCBitReader {
 public:
  explicit AACASCBitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint32_t read(int bitCount, const char* field);
  std::optional<std::uint32_t> peek(int bitCount) const;
  std::int64_t remainingBitCount() const noexcept;
  bool remainingBitsAreZero() const noexcept;
  void alignToNextByteBoundaryRequiringZeroPadding();
  std::int64_t offset() const noexcept { return offset_; }
  std::size_t byteCount() const noexcept { return bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::int64_t offset_ = 0;
};

struct AACDecodeConfiguration {
  static constexpr std::size_t maximumByteCount = 64;

  int audioObjectType = 2;
  int coreAudioObjectType = 2;
  std::uint32_t coreSamplingFrequency = 0;
  std::uint32_t outputSamplingFrequencyCandidate = 0;
  int channelConfiguration = 0;
  std::optional<int> channelCount;
  AACDecodeFrameLength frameLength = AACDecodeFrameLength::samples1024;
  AACDecodeExtensionSignalling extensionSignalling = AACDecodeExtensionSignalling::none;
  bool hasSBR = false;
  bool hasPS = false;

  bool isAACLC() const noexcept { return coreAudioObjectType == 2; }
  bool operator==(const AACDecodeConfiguration&) const = default;

  // Throws AACDecodeConfigurationError.
  static AACDecodeConfiguration parse(std::span<const std::uint8_t> bytes);
};

namespace aacconfig {
// The standard sampling-frequency table (indices 0…12); nothing for 13, 14 and 15.
std::optional<std::uint32_t> standardSamplingFrequency(std::uint32_t index);
// Reads a samplingFrequencyIndex and, for 15, the explicit 24-bit frequency.
std::uint32_t readSamplingFrequency(AACASCBitReader& reader);
}  // namespace aacconfig

}  // namespace tamrin

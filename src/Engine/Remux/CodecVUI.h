#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The colour signalling at the end of H.264 and H.265 sequence parameter sets, and the signal
// range of a stream judged from it together with the container's Range element. Nothing here
// throws: a parameter set that cannot be read is `malformed`.
namespace tamrin {

struct CodecVUI {
  std::optional<bool> fullRange;  // video_full_range_flag
  std::optional<std::uint8_t> colourPrimaries;
  std::optional<std::uint8_t> transferCharacteristics;
  std::optional<std::uint8_t> matrixCoefficients;

  std::optional<bool> videoFullRangeFlag() const { return fullRange; }
  bool operator==(const CodecVUI&) const = default;
};

struct CodecVUIParseResult {
  enum class Case { signalled, unsignalled, malformed };

  static CodecVUIParseResult signalled(CodecVUI vui) { return {Case::signalled, vui}; }
  static CodecVUIParseResult unsignalled() { return {Case::unsignalled, {}}; }
  static CodecVUIParseResult malformed() { return {Case::malformed, {}}; }

  Case kind = Case::unsignalled;
  CodecVUI vui;  // meaningful for signalled only

  std::optional<bool> fullRange() const { return kind == Case::signalled ? vui.fullRange : std::nullopt; }
  bool operator==(const CodecVUIParseResult& o) const {
    return kind == o.kind && (kind != Case::signalled || vui == o.vui);
  }
};

enum class VideoRangeClassification { limited, full, unsignalled, undetermined, contradictory };
// Full-range and contradictory material is transcoded rather than copied.
constexpr bool rangeRequiresTranscode(VideoRangeClassification c) {
  return c == VideoRangeClassification::full || c == VideoRangeClassification::contradictory;
}

namespace CodecVUIParser {

// One SPS NAL unit with its header (one byte for H.264, two for H.265); absent gives unsignalled.
CodecVUIParseResult avc(std::optional<std::span<const std::uint8_t>> sps);
CodecVUIParseResult hevc(std::optional<std::span<const std::uint8_t>> sps);
// The results of all SPS of one track: one agreed answer, or malformed.
CodecVUIParseResult aggregate(const std::vector<CodecVUIParseResult>& results);
// The RBSP of a NAL unit: header dropped, emulation-prevention bytes removed; nothing for a unit
// no longer than its header or above 1 MiB.
std::optional<std::vector<std::uint8_t>> rbsp(std::span<const std::uint8_t> nal, std::size_t headerBytes);

}  // namespace CodecVUIParser

namespace CodecRangeClassifier {

// containerRange: the Matroska Range (0 unspecified, 1 broadcast, 2 full, 3 by matrix/transfer).
VideoRangeClassification classify(std::optional<std::int64_t> containerRange, const CodecVUIParseResult& codec);
VideoRangeClassification classify(std::optional<std::int64_t> containerRange, std::optional<bool> codecFullRange);

}  // namespace CodecRangeClassifier

}  // namespace tamrin

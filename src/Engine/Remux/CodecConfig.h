#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "Engine/Remux/ByteRange.h"
#include "Engine/Remux/CodecVUI.h"
#include "Engine/Remux/MatroskaError.h"

// The H.264 and H.265 decoder configuration records that Matroska carries as CodecPrivate (the
// avcC and hvcC payloads), and how a track's frames are framed. The record readers throw
// MatroskaError (truncated, malformed) with offsets into the record; framing never throws.
namespace tamrin {

using NALUnit = std::vector<std::uint8_t>;

// Length prefixes of 1, 2 or 4 bytes; anything else is malformed("NAL length size N").
int validNALLength(int size, std::int64_t at);

struct AVCConfig {
  std::uint8_t profile = 0;
  std::uint8_t level = 0;
  int nalUnitLengthSize = 4;
  std::vector<NALUnit> sps;
  std::vector<NALUnit> pps;

  static AVCConfig parse(std::span<const std::uint8_t> bytes);
  static CodecVUIParseResult parseVUI(std::span<const std::uint8_t> sps) { return CodecVUIParser::avc(sps); }
  std::vector<CodecVUIParseResult> vuiParseResults() const;
  CodecVUIParseResult vuiParseResult() const { return CodecVUIParser::aggregate(vuiParseResults()); }
  std::optional<bool> videoFullRangeFlag() const { return vuiParseResult().fullRange(); }
  bool operator==(const AVCConfig&) const = default;
};

struct HEVCConfig {
  int nalUnitLengthSize = 4;
  int chromaFormat = 1;
  int bitDepthLuma = 8;
  std::vector<NALUnit> vps;
  std::vector<NALUnit> sps;
  std::vector<NALUnit> pps;

  static HEVCConfig parse(std::span<const std::uint8_t> bytes);
  static CodecVUIParseResult parseVUI(std::span<const std::uint8_t> sps) { return CodecVUIParser::hevc(sps); }
  std::vector<CodecVUIParseResult> vuiParseResults() const;
  CodecVUIParseResult vuiParseResult() const { return CodecVUIParser::aggregate(vuiParseResults()); }
  std::optional<bool> videoFullRangeFlag() const { return vuiParseResult().fullRange(); }
  // Deeper than 8 bits or chroma finer than 4:2:0.
  bool isWideOrDeep() const { return bitDepthLuma > 8 || chromaFormat > 1; }
  bool operator==(const HEVCConfig&) const = default;
};

namespace NALFraming {

enum class Classification { lengthPrefixed, annexB, invalid };

// Length-prefixed wins whenever the bytes read that way; otherwise a valid Annex-B stream, else
// invalid (also for an empty frame or a length size other than 1, 2 or 4).
Classification classify(std::span<const std::uint8_t> frame, int naluLengthSize);
// Walks an Annex-B frame, handing visit each NAL payload (start code excluded); visit returns
// false to stop. True when the walk completed; units longer than a length prefix of that size can
// hold fail the walk.
bool scanAnnexBNALs(std::span<const std::uint8_t> frame, int naluLengthSize,
                    const std::function<bool(ByteRange)>& visit);
bool isValidLengthPrefixed(std::span<const std::uint8_t> frame, int naluLengthSize);
// 4 for 00 00 00 01 at offset, 3 for 00 00 01, 0 for neither.
int startCodeLength(std::span<const std::uint8_t> frame, std::int64_t offset);

}  // namespace NALFraming

}  // namespace tamrin

// Any bytes as an avcC or hvcC record, as a sequence parameter set and as a video frame: the
// record readers throw only MatroskaError, the colour walk and the framing checks never fail, and
// an Annex-B scan only reports ranges inside the frame.
#include <cstddef>
#include <cstdint>
#include <span>

#include "Engine/Remux/CodecConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  try {
    const auto avc = tamrin::AVCConfig::parse(bytes);
    (void)avc.vuiParseResult();
  } catch (const tamrin::MatroskaError&) {
  }
  try {
    const auto hevc = tamrin::HEVCConfig::parse(bytes);
    (void)hevc.vuiParseResult();
  } catch (const tamrin::MatroskaError&) {
  }
  (void)tamrin::CodecVUIParser::avc(bytes);
  (void)tamrin::CodecVUIParser::hevc(bytes);
  for (const int lengthSize : {1, 2, 4}) {
    (void)tamrin::NALFraming::classify(bytes, lengthSize);
    (void)tamrin::NALFraming::scanAnnexBNALs(bytes, lengthSize, [&](tamrin::ByteRange range) {
      if (range.lowerBound >= range.upperBound || range.upperBound > size) __builtin_trap();
      return true;
    });
  }
  return 0;
}

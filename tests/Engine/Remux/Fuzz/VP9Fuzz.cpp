// Any bytes as VP9 CodecPrivate and as a VP9 block: CodecPrivate throws only MatroskaError, the
// frame readers give a value or nothing, and superframe ranges tile the bytes in front of the index.
#include <cstddef>
#include <cstdint>
#include <span>

#include "Engine/Remux/VP9Config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  try {
    (void)tamrin::VP9Config::parseCodecPrivate(bytes, tamrin::MatroskaColour{9, 16, 300, 2}).vpcCPayload();
  } catch (const tamrin::MatroskaError&) {
  }
  if (const auto ranges = tamrin::VP9Superframe::frameRanges(bytes)) {
    std::size_t expected = 0;
    for (const auto& range : *ranges) {
      if (range.lowerBound != expected || range.upperBound <= range.lowerBound || range.upperBound > size) __builtin_trap();
      expected = range.upperBound;
    }
  }
  (void)tamrin::VP9FrameHeader::parsePacket(bytes);
  return 0;
}

// Any bytes as a Matroska file: the demuxer either reads it or throws MatroskaError; it never reads
// outside the buffer, and every frame it hands out is cut from its own bytes of the input.
#include <cstddef>
#include <cstdint>
#include <span>

#include "Engine/Remux/MatroskaDemuxer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  try {
    (void)tamrin::MatroskaDemuxer::probe(bytes);
  } catch (const tamrin::MatroskaError&) {
  }
  try {
    std::size_t delivered = 0;
    const auto file = tamrin::MatroskaDemuxer::demux(bytes, [&](tamrin::MatroskaPacket&& packet) { delivered += packet.data.size(); });
    if (delivered > size) __builtin_trap();
    for (const auto& track : file.tracks) {
      if (track.codecPrivate && track.codecPrivate->size() > static_cast<std::size_t>(tamrin::MatroskaDemuxer::maxCodecPrivateBytes)) {
        __builtin_trap();
      }
      if (track.video) {
        (void)track.video->pixelAspectRatio();
        (void)track.video->croppedPixelDimensions();
      }
    }
  } catch (const tamrin::MatroskaError&) {
  }
  return 0;
}

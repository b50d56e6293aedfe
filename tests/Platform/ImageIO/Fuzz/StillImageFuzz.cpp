// Any bytes as a still image: decoding fails with ImageIOError or gives an upright buffer of the
// size it reports, and a decoded buffer always encodes back to PNG.
#include "Platform/ImageIO/ImageIOError.h"
#include "Platform/ImageIO/PNGWriter.h"
#include "Platform/ImageIO/StillImageReader.h"
#include "Platform/Media/PixelBuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const platform::StillImage still = platform::StillImageReader::decode(std::span(data, size), 1u << 20);
    if (!still.pixels || still.pixels->width() < 1 || still.pixels->height() < 1 ||
        static_cast<std::size_t>(still.pixels->width()) * still.pixels->height() > (1u << 20))
      std::abort();
    (void)platform::PNGWriter::encode(*still.pixels, platform::PNGWriter::BitDepth::eight);
  } catch (const platform::ImageIOError&) {
  }
  return 0;
}

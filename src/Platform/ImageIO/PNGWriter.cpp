/*
 * Encodes a pixel buffer as PNG bytes, and renders an image into such a buffer first when given
 * one. Both write overloads end in encode, which wraps the buffer's rows without copying, converts
 * them to straight alpha, runs Qt's PNG encoder into memory and strips the result down to its
 * critical chunks. The bytes are complete before the destination path is touched, so a failed
 * conversion or encode throws with an existing file left as it was.
 */
#include "Platform/ImageIO/PNGWriter.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include <cmath>

#include "Platform/Image/ImageError.h"
#include "Platform/Image/RenderContext.h"
#include "Platform/ImageIO/ImageIOError.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/System/SafeFile.h"

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "buffer rows are wrapped as Qt's native-order formats");

namespace platform {

namespace {

// The buffer's premultiplied layout as Qt names it; no copy is made.
QImage wrap(const PixelBuffer& pixels) {
  const FourCharCode format = pixels.pixelFormatType();
  QImage::Format qtFormat = QImage::Format_Invalid;
  if (format == kCVPixelFormatType_32BGRA) qtFormat = QImage::Format_ARGB32_Premultiplied;
  if (format == kCVPixelFormatType_64RGBALE) qtFormat = QImage::Format_RGBA64_Premultiplied;
  if (format == kCVPixelFormatType_64RGBAHalf) qtFormat = QImage::Format_RGBA16FPx4_Premultiplied;
  if (format == kCVPixelFormatType_128RGBAFloat) qtFormat = QImage::Format_RGBA32FPx4_Premultiplied;
  if (qtFormat == QImage::Format_Invalid)
    throw ImageIOError(ImageIOError::Code::unsupportedPixelFormat, fourCharCodeString(format));
  // This image borrows the buffer's memory, so it must not outlive `pixels`. encode meets that by
  // converting at once to a non-premultiplied format, which allocates rows of its own.
  return QImage(pixels.baseAddress(), pixels.width(), pixels.height(),
                static_cast<qsizetype>(pixels.bytesPerRow()), qtFormat);
}

// The encoder adds ancillary chunks of its own (pHYs); only the image's own chunks stay: the
// critical ones, whose type begins with an upper-case letter.
std::vector<std::uint8_t> criticalChunksOnly(const std::vector<std::uint8_t>& png) {
  constexpr std::size_t kSignature = 8;
  if (png.size() < kSignature) return png;
  std::vector<std::uint8_t> kept(png.begin(), png.begin() + kSignature);
  // A chunk is a 4-byte big-endian length, a 4-byte type, the data and a 4-byte CRC, so 12 bytes
  // surround the data: an IHDR with 13 data bytes at offset 8 puts the next chunk at 33.
  for (std::size_t at = kSignature; at + 12 <= png.size();) {
    const std::size_t length = (std::size_t(png[at]) << 24) | (std::size_t(png[at + 1]) << 16) |
                               (std::size_t(png[at + 2]) << 8) | std::size_t(png[at + 3]);
    // The loop condition keeps this subtraction from wrapping, and the check keeps the copy below
    // inside the vector.
    if (length > png.size() - at - 12) throw ImageIOError(ImageIOError::Code::encodeFailed, "chunk length");
    const bool critical = (png[at + 4] & 0x20) == 0;
    if (critical) kept.insert(kept.end(), png.begin() + std::ptrdiff_t(at), png.begin() + std::ptrdiff_t(at + 12 + length));
    at += 12 + length;
  }
  return kept;
}

}  // namespace

std::vector<std::uint8_t> PNGWriter::encode(const PixelBuffer& pixels, BitDepth depth) {
  // Undoes the premultiplication: a channel of 64 under alpha 128 comes out near 128.
  const QImage straight = wrap(pixels).convertToFormat(
      depth == BitDepth::sixteen ? QImage::Format_RGBA64 : QImage::Format_ARGB32);
  if (straight.isNull()) throw ImageIOError(ImageIOError::Code::encodeFailed, "conversion");
  QByteArray bytes;
  QBuffer device(&bytes);
  device.open(QIODevice::WriteOnly);
  QImageWriter writer(&device, "png");
  if (!writer.write(straight))
    throw ImageIOError(ImageIOError::Code::encodeFailed, writer.errorString().toStdString());
  return criticalChunksOnly({bytes.begin(), bytes.end()});
}

void PNGWriter::write(const std::filesystem::path& path, const PixelBuffer& pixels, BitDepth depth) {
  writeFileAtomically(path, encode(pixels, depth));
}

void PNGWriter::write(const std::filesystem::path& path, const Image& image, const RenderContext& context,
                      BitDepth depth) {
  // Must come before the rounding and the casts to int, which an infinite extent would not
  // survive.
  if (image.isEmpty() || image.isInfinite())
    throw ImageError(ImageError::Code::invalidArgument, "a PNG needs a finite image");
  const CGRect extent = image.extent();
  // Origin and size are rounded separately: x 10.4 with width 99.7 gives x 10 and width 100.
  const CGRect bounds = CGRectMake(std::round(extent.minX()), std::round(extent.minY()),
                                   std::round(extent.width()), std::round(extent.height()));
  auto buffer = PixelBuffer::create(depth == BitDepth::sixteen ? kCVPixelFormatType_64RGBALE : kCVPixelFormatType_32BGRA,
                                    static_cast<int>(bounds.width()), static_cast<int>(bounds.height()));
  if (!buffer) throw ImageError(ImageError::Code::invalidSize, "PNG of the image's extent");
  context.render(image, *buffer, bounds, ColorSpace::sRGB());
  write(path, *buffer, depth);
}

}  // namespace platform

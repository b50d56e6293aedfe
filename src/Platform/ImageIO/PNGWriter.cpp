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
  return QImage(pixels.baseAddress(), pixels.width(), pixels.height(),
                static_cast<qsizetype>(pixels.bytesPerRow()), qtFormat);
}

}  // namespace

std::vector<std::uint8_t> PNGWriter::encode(const PixelBuffer& pixels, BitDepth depth) {
  const QImage straight = wrap(pixels).convertToFormat(
      depth == BitDepth::sixteen ? QImage::Format_RGBA64 : QImage::Format_ARGB32);
  if (straight.isNull()) throw ImageIOError(ImageIOError::Code::encodeFailed, "conversion");
  QByteArray bytes;
  QBuffer device(&bytes);
  device.open(QIODevice::WriteOnly);
  QImageWriter writer(&device, "png");
  if (!writer.write(straight))
    throw ImageIOError(ImageIOError::Code::encodeFailed, writer.errorString().toStdString());
  return {bytes.begin(), bytes.end()};
}

void PNGWriter::write(const std::filesystem::path& path, const PixelBuffer& pixels, BitDepth depth) {
  writeFileAtomically(path, encode(pixels, depth));
}

void PNGWriter::write(const std::filesystem::path& path, const Image& image, const RenderContext& context,
                      BitDepth depth) {
  if (image.isEmpty() || image.isInfinite())
    throw ImageError(ImageError::Code::invalidArgument, "a PNG needs a finite image");
  const CGRect extent = image.extent();
  const CGRect bounds = CGRectMake(std::round(extent.minX()), std::round(extent.minY()),
                                   std::round(extent.width()), std::round(extent.height()));
  auto buffer = PixelBuffer::create(depth == BitDepth::sixteen ? kCVPixelFormatType_64RGBALE : kCVPixelFormatType_32BGRA,
                                    static_cast<int>(bounds.width()), static_cast<int>(bounds.height()));
  if (!buffer) throw ImageError(ImageError::Code::invalidSize, "PNG of the image's extent");
  context.render(image, *buffer, bounds, ColorSpace::sRGB());
  write(path, *buffer, depth);
}

}  // namespace platform

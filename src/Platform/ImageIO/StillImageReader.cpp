#include "Platform/ImageIO/StillImageReader.h"

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "Platform/ImageIO/HeifDecoder.h"
#include "Platform/ImageIO/ImageIOError.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Media/PixelBufferLimits.h"
#include "Platform/System/SafeFile.h"

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "decoded rows are copied as Qt's native-order formats");

namespace platform {

namespace {

// The decoders we take outside files to; Qt's other plugins (SVG, ICNS, TGA…) stay out of reach.
constexpr std::array<const char*, 7> kAllowedFormats{"png", "jpeg", "jpg", "webp", "gif", "bmp", "tiff"};

bool isAllowed(const QByteArray& format) {
  for (const char* allowed : kAllowedFormats)
    if (format == allowed) return true;
  return false;
}

bool isDeep(QImage::Format format) {
  switch (format) {
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
    case QImage::Format_Grayscale16:
    case QImage::Format_RGBX16FPx4:
    case QImage::Format_RGBA16FPx4:
    case QImage::Format_RGBA16FPx4_Premultiplied:
    case QImage::Format_RGBX32FPx4:
    case QImage::Format_RGBA32FPx4:
    case QImage::Format_RGBA32FPx4_Premultiplied:
    case QImage::Format_BGR30:
    case QImage::Format_A2BGR30_Premultiplied:
    case QImage::Format_RGB30:
    case QImage::Format_A2RGB30_Premultiplied:
      return true;
    default:
      return false;
  }
}

// Our name for the decoded values' space; an embedded profile we have no name for is converted
// to sRGB first.
ColorSpace adoptColorSpace(QImage& image) {
  const QColorSpace space = image.colorSpace();
  if (!space.isValid() || space == QColorSpace(QColorSpace::SRgb)) return ColorSpace::sRGB();
  if (space == QColorSpace(QColorSpace::SRgbLinear)) return ColorSpace::linearRec709();
  if (space == QColorSpace(QColorSpace::DisplayP3)) return ColorSpace::displayP3();
  image.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
  return ColorSpace::sRGB();
}

// A size the decoder does not state up front (invalid) is capped by Qt's allocation limit instead.
void refuseAbove(const QSize& size, std::size_t maxPixels) {
  if (size.isValid()) ImageIOError::throwIfAbove(size.width(), size.height(), maxPixels);
}

// The stored size scaled so that its longest side is at most `maxPixelSize` and a pixel buffer
// holds it (whole pixels, at least one each way); the size itself when it already fits. Without
// the second bound a picture fitted to a large canvas would be decoded and then refused: a
// phone's 8064x6048 photo on an 8192-wide canvas comes down to 6894x5170.
QSize fitted(const QSize& size, double maxPixelSize) {
  const double width = size.width(), height = size.height();
  const double limit = std::min(std::floor(std::max(maxPixelSize, 1.0)), double(kPixelBufferMaxSide));
  double scale = std::min(1.0, limit / std::max(width, height));
  const double most = double(kPixelBufferMaxPixels);
  if (width * height * scale * scale > most) scale = std::sqrt(most / (width * height));
  if (scale >= 1) return size;
  const auto scaled = [&](auto round) {
    const auto side = [&](double length) { return std::max(1, static_cast<int>(round(length * scale))); };
    return QSize(side(width), side(height));
  };
  const QSize nearest = scaled([](double v) { return std::round(v); });
  const bool holds = static_cast<long long>(nearest.width()) * nearest.height() <= kPixelBufferMaxPixels;
  return holds ? nearest : scaled([](double v) { return std::floor(v); });
}

// The decoded picture as a still: premultiplied, in a space we name.
StillImage stillFrom(QImage image) {
  const ColorSpace space = adoptColorSpace(image);
  const bool deep = isDeep(image.format());
  image.convertTo(deep ? QImage::Format_RGBA64_Premultiplied : QImage::Format_ARGB32_Premultiplied);
  auto buffer = PixelBuffer::create(deep ? kCVPixelFormatType_64RGBALE : kCVPixelFormatType_32BGRA,
                                    image.width(), image.height());
  if (!buffer || image.isNull()) throw ImageIOError::tooLarge(image.width(), image.height());
  const std::size_t rowBytes = static_cast<std::size_t>(image.width()) * (deep ? 8 : 4);
  for (int y = 0; y < image.height(); ++y)
    std::memcpy(buffer->baseAddress() + y * buffer->bytesPerRow(), image.constScanLine(y), rowBytes);
  return {std::move(buffer), space};
}

// A phone's HEIC photo: libheif decodes the whole picture, which is then scaled where asked.
StillImage heifStill(std::span<const std::uint8_t> bytes, std::size_t maxPixels, std::optional<double> maxPixelSize) {
  QImage image = decodeHeif(bytes, maxPixels);
  if (maxPixelSize) {
    const QSize wanted = fitted(image.size(), *maxPixelSize);
    if (wanted != image.size()) image = image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  return stillFrom(std::move(image));
}

// Qt's reader over bytes in one of the formats we take (refused otherwise), turning the picture
// upright as it reads.
class QtStillReader {
 public:
  explicit QtStillReader(std::span<const std::uint8_t> bytes)
      : data_(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))),
        device_(&data_) {
    device_.open(QIODevice::ReadOnly);
    reader_.setDevice(&device_);
    reader_.setDecideFormatFromContent(true);
    reader_.setAutoTransform(true);
    format_ = reader_.format();
    if (format_.isEmpty() || !isAllowed(format_))
      throw ImageIOError(ImageIOError::Code::unsupportedFormat, format_.toStdString());
  }
  QtStillReader(const QtStillReader&) = delete;
  QtStillReader& operator=(const QtStillReader&) = delete;

  QImageReader& reader() { return reader_; }
  bool isJPEG() const { return format_ == "jpeg" || format_ == "jpg"; }

 private:
  QByteArray data_;
  QBuffer device_;
  QImageReader reader_;
  QByteArray format_;
};

StillImage decodeFrom(std::span<const std::uint8_t> bytes, std::size_t maxPixels, std::optional<double> maxPixelSize) {
  if (looksLikeHeif(bytes)) return heifStill(bytes, maxPixels, maxPixelSize);
  QtStillReader still(bytes);
  QImageReader& reader = still.reader();

  QSize size = reader.size();
  if (maxPixelSize && size.isValid()) {
    const QSize wanted = fitted(size, *maxPixelSize);
    if (wanted != size) {
      reader.setScaledSize(wanted);
      // libjpeg decodes at a fraction of the stored size, and Qt's PNG decoder scales the rows as
      // it reads them; the other decoders read the whole picture and scale it afterwards. Only
      // JPEG is capped on the decoded size: an interlaced PNG may still be read whole.
      if (still.isJPEG()) size = wanted;
    }
  }
  refuseAbove(size, maxPixels);
  // Qt's own cap, in MiB of decoded memory, for formats that do not state their size up front.
  reader.setAllocationLimit(static_cast<int>(std::min<std::size_t>((maxPixels * 16 >> 20) + 1, 1u << 20)));

  QImage image = reader.read();
  if (image.isNull()) throw ImageIOError(ImageIOError::Code::damaged, reader.errorString().toStdString());
  refuseAbove(image.size(), maxPixels);

  return stillFrom(std::move(image));
}

}  // namespace

StillImage StillImageReader::read(const std::filesystem::path& path, std::size_t maxFileBytes, std::size_t maxPixels) {
  return decodeFrom(readFile(path, maxFileBytes), maxPixels, std::nullopt);
}

StillImage StillImageReader::decode(std::span<const std::uint8_t> bytes, std::size_t maxPixels) {
  return decodeFrom(bytes, maxPixels, std::nullopt);
}

StillImage StillImageReader::readThumbnail(const std::filesystem::path& path, double maxPixelSize,
                                           std::size_t maxFileBytes, std::size_t maxPixels) {
  return decodeFrom(readFile(path, maxFileBytes), maxPixels, maxPixelSize);
}

StillImage StillImageReader::decodeThumbnail(std::span<const std::uint8_t> bytes, double maxPixelSize,
                                             std::size_t maxPixels) {
  return decodeFrom(bytes, maxPixels, maxPixelSize);
}

void StillImageReader::preflight(const std::filesystem::path& path, std::size_t maxFileBytes, std::size_t maxPixels) {
  const Size size = statedSize(path, maxFileBytes);
  refuseAbove(size.width > 0 ? QSize(size.width, size.height) : QSize(), maxPixels);
}

StillImageReader::Size StillImageReader::statedSize(const std::filesystem::path& path, std::size_t maxFileBytes) {
  const auto bytes = readFile(path, maxFileBytes);
  if (looksLikeHeif(bytes)) {
    const QSize size = heifSize(bytes);
    return {size.width(), size.height(), false};  // brought down to 8 bits as it is decoded
  }
  QtStillReader still(bytes);
  const QSize size = still.reader().size();
  if (!size.isValid()) return {};
  return {size.width(), size.height(), isDeep(still.reader().imageFormat())};
}

StillImageReader::Size StillImageReader::thumbnailSize(const Size& stated, double maxPixelSize) {
  if (stated.width <= 0 || stated.height <= 0) return stated;
  const QSize size = fitted(QSize(stated.width, stated.height), maxPixelSize);
  return {size.width(), size.height(), stated.deep};
}

}  // namespace platform

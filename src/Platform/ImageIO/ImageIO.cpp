/*
 * Moves pictures between files, 8-bit bitmaps and float images. Reading decodes through Qt into
 * tightly packed premultiplied RGBA tagged with a colour space; scaling those bytes to 0…1 makes
 * an Image, and rendering goes the other way, to bytes that can be written as PNG. No state is
 * kept between calls.
 */
#include "Platform/ImageIO/ImageIO.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QSaveFile>
#include <QString>

namespace platform {

namespace {

QString qtPath(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

ColorSpace spaceOf(const QColorSpace& cs)
{
    if (!cs.isValid()) return ColorSpace::sRGB();
    using P = QColorSpace::Primaries;
    using T = QColorSpace::TransferFunction;
    const P primaries = cs.primaries();
    const T transfer = cs.transferFunction();
    // Primaries and curve must both match: P3 primaries with a linear curve fall through to sRGB.
    if (primaries == P::DciP3D65 && transfer == T::SRgb) return ColorSpace::displayP3();
    if (primaries == P::SRgb && transfer == T::Linear) return ColorSpace::linearRec709();
    // Other profiles are read as sRGB, the usual meaning of an untagged or unknown still.
    return ColorSpace::sRGB();
}

} // namespace

Bitmap ImageIO::readBitmap(const std::filesystem::path& path, long long maxPixels)
{
    QImageReader reader(qtPath(path));
    reader.setAutoTransform(true);
    // Asks for the size before decoding, so an oversized picture is refused early; a format that
    // cannot tell gives an invalid size and is caught by the second check, after the decode.
    const QSize size = reader.size();
    if (size.isValid() && static_cast<long long>(size.width()) * size.height() > maxPixels)
        throw ImageIOError(ImageIOError::Code::tooLarge, path.string());
    QImage image;
    if (!reader.read(&image) || image.isNull())
        throw ImageIOError(ImageIOError::Code::unreadable, path.string() + ": " + reader.errorString().toStdString());
    if (static_cast<long long>(image.width()) * image.height() > maxPixels)
        throw ImageIOError(ImageIOError::Code::tooLarge, path.string());
    const ColorSpace space = spaceOf(image.colorSpace());
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    Bitmap out{rgba.width(), rgba.height(), {}, space};
    out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    // Copies row by row because a QImage row may be padded, while the bitmap's rows follow each
    // other at exactly width * 4 bytes.
    for (int y = 0; y < out.height; ++y)
        std::memcpy(out.rgba.data() + static_cast<std::size_t>(y) * out.width * 4, rgba.constScanLine(y),
                    static_cast<std::size_t>(out.width) * 4);
    return out;
}

Image ImageIO::image(const Bitmap& bitmap)
{
    std::vector<float> px(bitmap.rgba.size());
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = bitmap.rgba[i] * (1.0f / 255.0f);
    return Image::fromRGBA(bitmap.width, bitmap.height, std::move(px), bitmap.space);
}

Bitmap ImageIO::render(const RenderContext& context, const Image& image, const CGRect& bounds, const ColorSpace& space)
{
    const std::vector<float> px = context.renderRGBA(image, bounds, space);
    const CGRect r = bounds.standardized();
    Bitmap out{static_cast<int>(std::lround(r.size.width)), static_cast<int>(std::lround(r.size.height)), {}, space};
    out.rgba.resize(px.size());
    // Clamps first, as a float outside 0…255 does not fit the byte; adding 0.5 makes the cast
    // round to nearest, so 0.5 gives 127.5 + 0.5 = 128.
    for (std::size_t i = 0; i < px.size(); ++i)
        out.rgba[i] = static_cast<std::uint8_t>(std::clamp(px[i], 0.0f, 1.0f) * 255.0f + 0.5f);
    return out;
}

void ImageIO::writePNG(const Bitmap& bitmap, const std::filesystem::path& path)
{
    // The QImage below reads the vector's memory in place, so a short vector would be read past
    // its end; surplus bytes are ignored.
    if (bitmap.width <= 0 || bitmap.height <= 0 ||
        bitmap.rgba.size() < static_cast<std::size_t>(bitmap.width) * bitmap.height * 4)
        throw ImageIOError(ImageIOError::Code::writeFailed, "bitmap size does not match its pixels");
    const QImage image(bitmap.rgba.data(), bitmap.width, bitmap.height, bitmap.width * 4,
                       QImage::Format_RGBA8888_Premultiplied);
    QSaveFile file(qtPath(path));
    if (!file.open(QIODevice::WriteOnly))
        throw ImageIOError(ImageIOError::Code::writeFailed, path.string() + ": " + file.errorString().toStdString());
    // A failed save skips commit(), and the QSaveFile then discards its temporary file, leaving an
    // existing destination untouched.
    if (!image.save(&file, "PNG") || !file.commit())
        throw ImageIOError(ImageIOError::Code::writeFailed, path.string() + ": " + file.errorString().toStdString());
}

} // namespace platform

/*
 * Paints shapes and laid-out text into a premultiplied QImage and hands out copies of its pixels.
 * Each drawing call opens its own painter through begin(), so calls share nothing but the image,
 * and later ones blend over earlier ones. Rectangles arrive y up and are flipped by toQt().
 * pixelBuffer() copies the rows out and image() wraps such a copy, so later drawing does not alter
 * either result.
 */
#include "Platform/Text/TextCanvas.h"

#include <QGlyphRun>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QtEndian>

#include <cstring>
#include <string>

#include "Platform/Media/PixelBuffer.h"
#include "Platform/Text/QtText.h"
#include "Platform/Text/TextError.h"
#include "Platform/Text/TextLayout.h"
#include "Platform/Text/TextLayoutImpl.h"

// Format_ARGB32_Premultiplied holds 0xAARRGGBB words: B, G, R, A in memory on a little-endian
// machine, which is the BGRA buffer layout byte for byte.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "canvas rows are copied as BGRA");

namespace platform {

namespace {

constexpr int kMaxSide = 32768;

}  // namespace

struct TextCanvas::Impl {
  QImage image;

  // Platform rectangle (y up) to Qt's (y down).
  QRectF toQt(const CGRect& rect) const {
    // Standardised first, so that the origin is the lower left corner even for a negative size. On
    // a canvas 100 high, a rectangle at y 10 with height 30 starts at row 100 - 10 - 30 = 60.
    const CGRect r = rect.standardized();
    return QRectF(r.origin.x, image.height() - r.origin.y - r.size.height, r.size.width, r.size.height);
  }

  // The caller owns the painter, and its destructor ends the painting. That has to happen before
  // the next drawing call, since an image takes one painter at a time.
  void begin(QPainter& painter) {
    painter.begin(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
};

TextCanvas::TextCanvas(int width, int height) : impl_(std::make_unique<Impl>()) {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
    throw TextError(TextError::Code::invalidSize, std::to_string(width) + "x" + std::to_string(height));
  text::requireGuiApplication();
  impl_->image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
  // QImage reports a failed allocation by being null rather than by throwing.
  if (impl_->image.isNull())
    throw TextError(TextError::Code::invalidSize, "no memory for " + std::to_string(width) + "x" + std::to_string(height));
  impl_->image.setDotsPerMeterX(text::kDotsPerMeter);
  impl_->image.setDotsPerMeterY(text::kDotsPerMeter);
  // A new QImage holds uninitialised memory, and everything drawn later blends over what is there.
  impl_->image.fill(Qt::transparent);
}

TextCanvas::~TextCanvas() = default;

int TextCanvas::width() const { return impl_->image.width(); }
int TextCanvas::height() const { return impl_->image.height(); }

void TextCanvas::fillRect(const CGRect& rect, const Color& color) {
  if (rect.isEmpty()) return;
  QPainter painter;
  impl_->begin(painter);
  painter.fillRect(impl_->toQt(rect), text::canvasColor(color));
}

void TextCanvas::fillRoundedRect(const CGRect& rect, double radius, const Color& color) {
  if (rect.isEmpty()) return;
  QPainter painter;
  impl_->begin(painter);
  painter.setPen(Qt::NoPen);
  painter.setBrush(text::canvasColor(color));
  QPainterPath path;
  path.setFillRule(Qt::WindingFill);
  path.addRoundedRect(impl_->toQt(rect), radius, radius);
  painter.drawPath(path);
}

void TextCanvas::fillVerticalGradient(const Color& top, const Color& bottom) {
  QLinearGradient gradient(0, 0, 0, impl_->image.height());
  gradient.setColorAt(0, text::canvasColor(top));
  gradient.setColorAt(1, text::canvasColor(bottom));
  QPainter painter;
  impl_->begin(painter);
  painter.fillRect(impl_->image.rect(), gradient);
}

void TextCanvas::draw(const TextLayout& layout, const CGRect& box) {
  const TextLayout::Impl& l = layout.impl();
  const QRectF target = impl_->toQt(box);
  const QPointF topLeft(target.left(), target.top());
  QPainter painter;
  impl_->begin(painter);

  // All glyphs go into one path that is stroked once, so a translucent outline does not darken
  // where neighbouring letters overlap. The stroke is centred on the contour and the fill is
  // painted afterwards: with a width of 4 and an opaque fill, about 2 pixels stay visible outside
  // the letter.
  if (l.style.outline && l.style.outline->width > 0) {
    QPainterPath outlines;
    for (const QGlyphRun& run : l.layout->glyphRuns()) {
      const QRawFont font = run.rawFont();
      const QList<quint32> glyphs = run.glyphIndexes();
      const QList<QPointF> positions = run.positions();
      for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i)
        outlines.addPath(font.pathForGlyph(glyphs[i]).translated(positions[i]));
    }
    QPen pen(text::canvasColor(l.style.outline->color), l.style.outline->width);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    // Glyph positions are relative to the layout, so the outline needs the same offset that the
    // fill gets below.
    painter.strokePath(outlines.translated(topLeft), pen);
  }

  // The pen colours only the text outside the style's colour ranges; those carry their own
  // foreground in the layout's formats.
  painter.setPen(text::canvasColor(l.style.color));
  l.layout->draw(&painter, topLeft);
}

std::shared_ptr<PixelBuffer> TextCanvas::pixelBuffer() const {
  const QImage& image = impl_->image;
  auto buffer = PixelBuffer::create(kCVPixelFormatType_32BGRA, image.width(), image.height());
  if (!buffer) throw TextError(TextError::Code::invalidSize, "no pixel buffer for the canvas");
  const std::size_t rowBytes = static_cast<std::size_t>(image.width()) * 4;
  // Copied row by row, because the buffer's rows may be longer than width × 4 bytes.
  for (int y = 0; y < image.height(); ++y)
    std::memcpy(buffer->baseAddress() + y * buffer->bytesPerRow(), image.constScanLine(y), rowBytes);
  return buffer;
}

Image TextCanvas::image() const { return Image::fromPixelBuffer(pixelBuffer(), ColorSpace::rec709()); }

}  // namespace platform

/*
 * Lays out centred, wrapped text and paints it, or rounded rectangles, straight into a bitmap's
 * own memory. suggestedHeight() and drawText() use the same font() and layout() helpers, so the
 * same text breaks alike at the same width. Colours are converted to the bitmap's space and y-up
 * boxes are flipped to rows before painting.
 */
#include "Platform/Text/TextRenderer.h"

#include <algorithm>
#include <cmath>

#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTextOption>

namespace platform {

namespace {

// The bitmap's memory as a QImage (no copy); painting writes straight into it.
QImage wrap(Bitmap& bitmap)
{
    // Rows are taken as packed, with a stride of width × 4, so the bytes must cover width × height
    // × 4. The image does not own them: the bitmap has to outlive it and must not reallocate
    // meanwhile.
    return QImage(bitmap.rgba.data(), bitmap.width, bitmap.height, bitmap.width * 4, QImage::Format_RGBA8888_Premultiplied);
}

QColor qcolor(const Color& color, const ColorSpace& space)
{
    // The conversion gets premultiplied components, and the division by alpha afterwards undoes
    // the multiplication, as QColor wants plain ones. Red 1.0 at alpha 0.5 goes in as 0.5 and, if
    // the space leaves it alone, comes back as 1.0. Zero alpha yields zeros instead of a division
    // by zero.
    std::array<float, 4> px{float(color.red * color.alpha), float(color.green * color.alpha), float(color.blue * color.alpha),
                            float(color.alpha)};
    if (color.space) ColorConversion(*color.space, space).apply(px.data(), 1);
    const float a = std::clamp(px[3], 0.0f, 1.0f);
    auto unit = [&](float v) { return a > 0 ? std::clamp(v / a, 0.0f, 1.0f) : 0.0f; };
    return QColor::fromRgbF(unit(px[0]), unit(px[1]), unit(px[2]), a);
}

QFont font(const FontRequest& request, const QPaintDevice* device)
{
    const TextRenderer::ResolvedFont resolved = TextRenderer::resolve(request);
    QFont f(QString::fromStdString(resolved.family));
    f.setWeight(QFont::Weight(resolved.weight));
    const int dpi = device ? device->logicalDpiY() : 96;
    // Converts pixels to points for the device's resolution: at 96 dpi, 16 pixels are 12 points.
    // Points may be fractional, while QFont's pixel size is an integer. The floor of 0.1 keeps the
    // size positive, as Qt requires.
    f.setPointSizeF(std::max(request.pixelSize, 0.1) * 72.0 / dpi);
    return f;
}

// Lays out the text at `width`; returns the total height of its lines.
double layout(QTextLayout& text, double width)
{
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text.setTextOption(option);
    text.beginLayout();
    double y = 0;
    // Each line needs its width before the next is created, since that decides where the following
    // text starts. An invalid line means the text is used up.
    for (QTextLine line = text.createLine(); line.isValid(); line = text.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    text.endLayout();
    return y;
}

QList<QTextLayout::FormatRange> formats(const TextBlock& block, const QString& text, const ColorSpace& space)
{
    QList<QTextLayout::FormatRange> ranges;
    QTextLayout::FormatRange all;
    all.start = 0;
    all.length = int(text.size());
    all.format.setForeground(qcolor(block.color, space));
    // The range for the whole text goes in first, so that the highlight added after it wins where
    // they overlap.
    ranges.append(all);
    // A highlight that does not lie wholly inside the text is ignored, not trimmed: in 10 units,
    // location 8 with length 5 ends at 13 and is dropped.
    if (const auto& h = block.highlight; h && h->location >= 0 && h->length > 0 && h->location + h->length <= text.size()) {
        QTextLayout::FormatRange word;
        word.start = h->location;
        word.length = h->length;
        word.format.setForeground(qcolor(h->color, space));
        ranges.append(word);
    }
    return ranges;
}

} // namespace

TextRenderer::ResolvedFont TextRenderer::resolve(const FontRequest& request)
{
    if (request.family) {
        const QString family = QString::fromStdString(*request.family);
        // The name must match exactly, case included; otherwise the system font is used.
        if (QFontDatabase::families().contains(family)) {
            int weight = 400;
            // Takes the heaviest weight listed: 400, 700 and 900 give 900. If the heaviest is
            // below 600, say 500, the result returns to 400, so that Qt is not asked for a bold it
            // would have to synthesise.
            if (request.bold) {
                for (const QString& style : QFontDatabase::styles(family))
                    weight = std::max(weight, QFontDatabase::weight(family, style));
                if (weight < 600) weight = 400;
            }
            return {request.family.value(), weight};
        }
    }
    const QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    return {system.family().toStdString(), request.bold ? int(QFont::Bold) : int(QFont::DemiBold)};
}

double TextRenderer::suggestedHeight(const TextBlock& block, double width)
{
    // One pixel is enough, as the image only supplies the resolution for the font; it has the
    // format that wrap() uses.
    const QImage probe(1, 1, QImage::Format_RGBA8888_Premultiplied);
    QTextLayout text(QString::fromStdString(block.text), font(block.font, &probe), const_cast<QImage*>(&probe));
    // The small subtraction absorbs rounding noise: 48.0000000001 gives 48 rather than 49, while
    // 48.2 still gives 49. Widths below 1 are raised to 1.
    return std::ceil(layout(text, std::max(width, 1.0)) - 1e-9);
}

void TextRenderer::drawText(Bitmap& bitmap, const TextBlock& block, const CGRect& box)
{
    if (box.isEmpty() || bitmap.width < 1 || bitmap.height < 1) return;
    QImage target = wrap(bitmap);
    const QString text = QString::fromStdString(block.text);
    QTextLayout layoutText(text, font(block.font, &target), &target);
    layoutText.setFormats(formats(block, text, bitmap.space));
    layout(layoutText, box.width());
    QPainter painter(&target);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // With a bitmap 100 high and a box whose upper edge is at 90, the text starts at row 10.
    const double top = bitmap.height - box.maxY(); // y up → rows down
    painter.setClipRect(QRectF(box.minX(), top, box.width(), box.height()));
    layoutText.draw(&painter, QPointF(box.minX(), top));
}

void TextRenderer::fillRoundedRect(Bitmap& bitmap, const CGRect& rect, double radius, const Color& color)
{
    const CGRect r = rect.intersection(CGRectMake(0, 0, bitmap.width, bitmap.height));
    if (r.isEmpty()) return;
    QImage target = wrap(bitmap);
    QPainter painter(&target);
    painter.setRenderHint(QPainter::Antialiasing);
    // Qt's default pen would otherwise draw a thin black line around the shape.
    painter.setPen(Qt::NoPen);
    painter.setBrush(qcolor(color, bitmap.space));
    painter.drawRoundedRect(QRectF(r.minX(), bitmap.height - r.maxY(), r.width(), r.height()), radius, radius);
}

} // namespace platform

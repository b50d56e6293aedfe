/*
 * Shapes UTF-8 text into a QTextLayout and keeps the measurements that go with it. Both factories
 * pass through makeImpl(), which resolves the font and maps line breaks, and then layOut(), which
 * builds the lines and records width, natural width and height together. singleLine() may run
 * layOut() again on shorter text until it fits. The accessors read the state left by the last
 * pass.
 */
#include "Platform/Text/TextLayout.h"

#include <QTextBoundaryFinder>
#include <QTextCharFormat>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <limits>

#include "Platform/Text/QtText.h"
#include "Platform/Text/TextError.h"
#include "Platform/Text/TextLayoutImpl.h"

namespace platform {

namespace {

// Every replacement keeps one UTF-16 unit per unit, so colour ranges still point at the same
// characters. QTextLayout breaks only at U+2028, not at a line feed.
QString mapLineBreaks(const QString& text, bool keepBreaks) {
  // With breaks kept, "a\r\nb" becomes a, zero-width space, line separator, b: still four units
  // and a single break. Without them the pair becomes two spaces.
  QString mapped = text;
  for (qsizetype i = 0; i < mapped.size(); ++i) {
    const QChar c = mapped[i];
    if (c == u'\r' && i + 1 < mapped.size() && mapped[i + 1] == u'\n') {
      mapped[i] = keepBreaks ? QChar(0x200B) : QChar(u' ');  // the pair is one break
    } else if (c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029)) {
      mapped[i] = keepBreaks ? QChar(QChar::LineSeparator) : QChar(u' ');
    }
  }
  return mapped;
}

// AlignAbsolute keeps left and right literal; without it Qt would swap the two for right-to-left
// text.
Qt::Alignment qtAlignment(TextAlignment alignment) {
  switch (alignment) {
    case TextAlignment::leading: return Qt::AlignLeft | Qt::AlignAbsolute;
    case TextAlignment::trailing: return Qt::AlignRight | Qt::AlignAbsolute;
    case TextAlignment::center: break;
  }
  return Qt::AlignHCenter;
}

QList<QTextLayout::FormatRange> colorFormats(const TextStyle& style, qsizetype length) {
  QList<QTextLayout::FormatRange> formats;
  for (const TextColorRange& range : style.colorRanges) {
    // Ranges are relative to the full text, which may have been cut since. One starting at or past
    // the end is dropped and one running over it is trimmed: in 10 units, a range at 8 of length 5
    // colours 2.
    if (range.location >= static_cast<std::size_t>(length) || range.length == 0) continue;
    QTextLayout::FormatRange format;
    format.start = static_cast<int>(range.location);
    format.length = static_cast<int>(std::min<std::size_t>(range.length, length - range.location));
    format.format.setForeground(text::canvasColor(range.color));
    formats.push_back(format);
  }
  return formats;
}

// Lays the text out afresh; nullopt width means one unbroken line.
void layOut(TextLayout::Impl& impl, std::optional<double> width) {
  impl.layout = std::make_unique<QTextLayout>(impl.text, text::makeQFont(impl.font), &text::layoutDevice());
  QTextOption option;
  option.setUseDesignMetrics(true);
  option.setAlignment(width ? qtAlignment(impl.style.alignment) : Qt::AlignLeft | Qt::AlignAbsolute);
  option.setWrapMode(width ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  impl.layout->setTextOption(option);
  impl.layout->setFormats(colorFormats(impl.style, impl.text.size()));
  // Keeps the shaped glyphs after endLayout(), which Qt would otherwise mostly discard and have to
  // rebuild for drawing.
  impl.layout->setCacheEnabled(true);

  impl.layout->beginLayout();
  double y = 0;
  double natural = 0;
  for (;;) {
    QTextLine line = impl.layout->createLine();
    if (!line.isValid()) break;
    // The width decides how much text the line takes, so it must be set before the next
    // createLine(). An unbroken line gets about 8.4 million pixels, which still fits Qt's 26.6
    // fixed-point numbers.
    line.setLineWidth(width.value_or(std::numeric_limits<int>::max() / 256.0));
    line.setPosition(QPointF(0, y));
    // Qt rounds line.height() up to whole pixels; the unrounded metrics keep sizes exact.
    y += line.ascent() + line.descent() + line.leading();
    natural = std::max(natural, line.naturalTextWidth());
  }
  impl.layout->endLayout();
  impl.height = y;
  impl.naturalWidth = natural;
  impl.width = width.value_or(natural);
}

std::unique_ptr<TextLayout::Impl> makeImpl(std::string_view utf8, const TextStyle& style, bool keepBreaks) {
  text::requireGuiApplication();
  auto impl = std::make_unique<TextLayout::Impl>();
  impl->style = style;
  impl->font = resolveFont(style.font);
  impl->text = mapLineBreaks(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())), keepBreaks);
  return impl;
}

}  // namespace

TextLayout TextLayout::wrapped(std::string_view utf8, const TextStyle& style, double width) {
  // Checked before any shaping; the finite test also catches NaN, which would pass the comparison
  // with zero.
  if (!std::isfinite(width) || width <= 0)
    throw TextError(TextError::Code::invalidSize, "layout width " + std::to_string(width));
  auto impl = makeImpl(utf8, style, true);
  layOut(*impl, width);
  return TextLayout(std::move(impl));
}

TextLayout TextLayout::singleLine(std::string_view utf8, const TextStyle& style, std::optional<double> maxWidth) {
  auto impl = makeImpl(utf8, style, false);
  layOut(*impl, std::nullopt);
  if (!maxWidth || impl->naturalWidth <= *maxWidth) return TextLayout(std::move(impl));

  // Cut at the character under the limit, then step back by grapheme until the line fits.
  const double limit = std::max(0.0, *maxWidth);
  // The cut is an index into the uncut text, so that text is kept aside and each attempt starts
  // from it again. A negative limit has become 0 by now.
  int cut = impl->layout->lineAt(0).xToCursor(limit, QTextLine::CursorOnCharacter);
  const QString whole = impl->text;
  for (;;) {
    impl->text = whole.left(cut);
    // Measured afresh for each cut, because kerning and ligatures at the new end can change the
    // width.
    layOut(*impl, std::nullopt);
    // Stopping at 0 ends the loop even when not one character fits; the result is then an empty
    // text.
    if (impl->naturalWidth <= limit || cut == 0) break;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, whole);
    graphemes.setPosition(cut);
    // Stepping by grapheme keeps surrogate pairs whole and combining marks with their base letter.
    // Qt returns -1 when no boundary is left, which is taken as 0.
    const qsizetype previous = graphemes.toPreviousBoundary();
    cut = previous < 0 ? 0 : static_cast<int>(previous);
  }
  return TextLayout(std::move(impl));
}

TextLayout::TextLayout(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TextLayout::TextLayout(TextLayout&&) noexcept = default;
TextLayout& TextLayout::operator=(TextLayout&&) noexcept = default;
// The destructor and the moves are defaulted here rather than in the header because unique_ptr
// needs the complete Impl to delete it.
TextLayout::~TextLayout() = default;

std::string TextLayout::text() const { return impl_->text.toStdString(); }
std::size_t TextLayout::utf16Length() const { return static_cast<std::size_t>(impl_->text.size()); }
const TextStyle& TextLayout::style() const { return impl_->style; }
ResolvedFont TextLayout::font() const { return impl_->font; }
int TextLayout::lineCount() const { return impl_->layout->lineCount(); }
double TextLayout::width() const { return impl_->width; }
double TextLayout::naturalWidth() const { return impl_->naturalWidth; }
double TextLayout::height() const { return impl_->height; }

double TextLayout::ascent() const {
  return lineCount() == 0 ? 0 : impl_->layout->lineAt(0).ascent();
}

// Taken from the last line, while ascent() uses the first: together they describe the outer edges
// of the block.
double TextLayout::descent() const {
  return lineCount() == 0 ? 0 : impl_->layout->lineAt(lineCount() - 1).descent();
}

}  // namespace platform

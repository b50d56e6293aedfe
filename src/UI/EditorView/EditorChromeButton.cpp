/*
 * Provides the flat buttons of the editor's bars in two ways. The chrome button leaves painting to
 * Qt and bakes its colour into an icon, so the icon has to be made again whenever the symbol or
 * the enabled state changes. The pill paints itself and picks its colours at each paint; its size
 * hint therefore has to use the same font and distances as its painting.
 */
#include "UI/EditorView/EditorChromeButton.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include "UI/DesignSystem/Chrome.h"

namespace tamrin {
namespace {

QIcon tinted(const QString& symbol, const QColor& color, int side) {
  // Twice the side, 32 pixels for 16, so the button scales the symbol down rather than up.
  QPixmap pixmap(side * 2, side * 2);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  paintChromeSymbol(painter, QRectF(0, 0, side * 2, side * 2), symbol, color);
  // The painter has to let go of the pixmap before the icon takes its copy.
  painter.end();
  return QIcon(pixmap);
}

constexpr int kSymbolSide = 16;
constexpr int kPadding = 2;
// Between the symbol and the text, as the tool button's style draws them.
constexpr int kSymbolTextGap = 4;

}  // namespace

QString menuTitle(const std::string& text) {
  return QString::fromStdString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

EditorChromeButton::EditorChromeButton(QString symbol, QString text, QWidget* parent)
    : QToolButton(parent), symbol_(std::move(symbol)) {
  setAutoRaise(true);
  setFocusPolicy(Qt::TabFocus);
  setIconSize(QSize(kSymbolSide, kSymbolSide));
  setToolButtonStyle(text.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
  setText(text);
  // The disabled alpha of 90 is also in `updateIcon`; the two have to change together or the
  // symbol and text grey differently.
  setStyleSheet(QStringLiteral("QToolButton { color: white; border: none; background: transparent; padding: %1px; }"
                               "QToolButton:disabled { color: rgba(255, 255, 255, 90); }")
                    .arg(kPadding));
  updateIcon();
}

void EditorChromeButton::setSymbol(const QString& symbol) {
  if (symbol == symbol_) return;
  symbol_ = symbol;
  updateIcon();
}

void EditorChromeButton::setLabel(const QString& text) {
  if (text != this->text()) setText(text);
}

// The tool button's own hint adds two blanks around the text and a few points more, which a bar of
// these buttons cannot spare.
QSize EditorChromeButton::sizeHint() const {
  // A text 40 wide gives 16 + 4 + 40 + 2 * 2 = 64; a symbol alone gives 20.
  int width = iconSize().width();
  if (toolButtonStyle() != Qt::ToolButtonIconOnly && !text().isEmpty())
    width += kSymbolTextGap + fontMetrics().horizontalAdvance(text());
  return {width + 2 * kPadding, QToolButton::sizeHint().height()};
}

void EditorChromeButton::changeEvent(QEvent* event) {
  QToolButton::changeEvent(event);
  // The style sheet recolours only the text, so the symbol needs a new icon here.
  if (event->type() == QEvent::EnabledChange) updateIcon();
}

void EditorChromeButton::updateIcon() {
  setIcon(tinted(symbol_, isEnabled() ? QColor(Qt::white) : QColor(255, 255, 255, 90), kSymbolSide));
}

EditorPillButton::EditorPillButton(QString symbol, QString text, bool primary, QWidget* parent)
    : QToolButton(parent), symbol_(std::move(symbol)), primary_(primary) {
  setText(text);
  setFocusPolicy(Qt::TabFocus);
  setAttribute(Qt::WA_Hover);
}

void EditorPillButton::setLabel(const QString& text) {
  if (text == this->text()) return;
  setText(text);
  updateGeometry();
  update();
}

QSize EditorPillButton::sizeHint() const {
  QFont font = ChromePainting::captionFont(this->font());
  // Bold text is wider, so it is measured with the weight it is painted in.
  font.setBold(primary_);
  const QFontMetrics metrics(font);
  const int textWidth = metrics.horizontalAdvance(text());
  const int height = std::max(metrics.height(), 14) + 8;
  // Symbol 14, gap 4 and the padding of both sides. A primary text 50 wide gives 88; `paintEvent`
  // then starts the text at 28 and has 88 - 24 - 4 - 10 = 50 left for it.
  return {textWidth + 14 + 4 + (primary_ ? 20 : 16), height};
}

void EditorPillButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const auto settings = ChromeEnvironment::shared().settings();
  // Disabled, the whole pill fades: a primary pill's bright chip would still read as enabled.
  if (!isEnabled()) painter.setOpacity(0.4);
  const QColor foreground = ChromePainting::paintControl(painter, QRectF(rect()), primary_, settings);
  QFont font = ChromePainting::captionFont(this->font());
  font.setBold(primary_);
  painter.setFont(font);
  // Half of the 20 or 16 that `sizeHint` adds for the two sides.
  const int padding = primary_ ? 10 : 8;
  const QRectF symbolRect(padding, (height() - 14) / 2.0, 14, 14);
  paintChromeSymbol(painter, symbolRect, symbol_, foreground);
  painter.setPen(foreground);
  painter.drawText(QRectF(symbolRect.right() + 4, 0, width() - symbolRect.right() - 4 - padding, height()),
                   Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
}

}  // namespace tamrin

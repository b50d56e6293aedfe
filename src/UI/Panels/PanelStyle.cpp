/*
 * Shared building blocks for the panels: fonts, colours, labels, drawn symbols, and the link from
 * an observable object to a widget's refresh. The label and symbol helpers build on each other,
 * with `emptyState()` combining both. Text colours and fills go through the widget's palette,
 * which `setForeground()` and `fillBackground()` copy, change and put back, so roles set by one
 * survive the other. `refreshOnChange()` gathers bursts of changes into one deferred call.
 */
#include "UI/Panels/PanelStyle.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

#include "Localization/L10n.h"
#include "UI/DesignSystem/Chrome.h"

namespace tamrin::PanelStyle {

QString localized(std::string_view key, std::string_view comment) {
  return QString::fromStdString(L10n::tr(key, {}, comment));
}

int pixelSize(Font font) {
  switch (font) {
    case Font::title2: return 17;
    case Font::title3: return 15;
    case Font::body: return 13;
    case Font::callout: return 12;
    case Font::caption: return 11;
    case Font::caption2: return 10;
  }
  // Reached only by a value outside the enumerators, which gets the body size.
  return 13;
}

// The family comes from `base`, or from the system's fixed font when monospaced, in which case
// `base` plays no part. The pixel size replaces whatever size that font had.
QFont font(Font style, const QWidget& base, bool bold, bool monospaced) {
  QFont made = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : base.font();
  made.setPixelSize(pixelSize(style));
  made.setBold(bold);
  return made;
}

QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, static_cast<float>(opacity)); }

QColor orange(double opacity) { return QColor::fromRgbF(1.0F, 0.584F, 0.0F, static_cast<float>(opacity)); }

QColor grey(double whiteLevel) {
  const auto level = static_cast<float>(whiteLevel);
  return QColor::fromRgbF(level, level, level, 1);
}

void setForeground(QWidget& widget, const QColor& color) {
  QPalette palette = widget.palette();
  // A disabled control must not read as enabled: its text is dimmed as in the dark chrome palette.
  QColor disabled = color;
  // Scales the colour's own opacity instead of setting a fixed one: 0.8 becomes about 0.35, so
  // text that is already faint gets fainter still when disabled.
  disabled.setAlphaF(color.alphaF() * 110 / 255);
  // Labels draw with `WindowText` and push buttons with `ButtonText`, so setting the three roles
  // lets one call serve either kind of widget.
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Active, role, color);
    palette.setColor(QPalette::Inactive, role, color);
    palette.setColor(QPalette::Disabled, role, disabled);
  }
  widget.setPalette(palette);
}

void fillBackground(QWidget& widget, const QColor& color) {
  // Without this a plain child widget would not paint its `Window` colour, and a divider would be
  // invisible.
  widget.setAutoFillBackground(true);
  QPalette palette = widget.palette();
  palette.setColor(QPalette::Window, color);
  // Push buttons on these dark panels carry light text: their face must stay dark too.
  palette.setColor(QPalette::Button, color.lighter(200));
  widget.setPalette(palette);
}

QLabel* plainLabel(const QString& text, QWidget* parent, Font style, const QColor& color, bool bold, bool wraps) {
  auto* label = new QLabel(parent);
  // Set before the text, since a label's default is to guess the format and it could take a file
  // name with tags in it for rich text.
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setFont(font(style, *label, bold));
  label->setWordWrap(wraps);
  setForeground(*label, color);
  return label;
}

QPixmap symbolPixmap(const QString& symbol, int side, const QColor& color, qreal scale) {
  // The pixmap is sized in device pixels but painted in points: side 40 at scale 2 makes 80 by 80
  // pixels, drawn into as 40 by 40. The ratio must be set before the painter opens, and the fill
  // is needed because a new pixmap's contents are undefined.
  QPixmap pixmap(QSize(side, side) * scale);
  pixmap.setDevicePixelRatio(scale);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  paintChromeSymbol(painter, QRectF(0, 0, side, side), symbol, color);
  painter.end();
  return pixmap;
}

QLabel* symbolMark(QWidget* parent, const QString& symbol, int side, const QColor& color) {
  auto* mark = new QLabel(parent);
  mark->setTextFormat(Qt::PlainText);
  // The scale is read once, here; the mark is not redrawn if the parent later moves to a screen
  // with another ratio.
  mark->setPixmap(symbolPixmap(symbol, side, color, parent ? parent->devicePixelRatioF() : 1.0));
  return mark;
}

QWidget* emptyState(QWidget* parent, const char* symbol, const QString& title, const QString& hint, int spacing,
                    double hintOpacity) {
  auto* state = new QWidget(parent);
  auto* column = new QVBoxLayout(state);
  column->setSpacing(spacing);
  column->addStretch();
  auto* mark = symbolMark(state, QString::fromLatin1(symbol), 40, white(0.3));
  mark->setAlignment(Qt::AlignHCenter);
  column->addWidget(mark);
  for (auto* line : {plainLabel(title, state, Font::body, white(0.55)), plainLabel(hint, state, Font::caption, white(hintOpacity))}) {
    line->setAlignment(Qt::AlignHCenter);
    column->addWidget(line);
  }
  column->addStretch();
  return state;
}

QWidget* divider(QWidget* parent, double opacity) {
  auto* line = new QWidget(parent);
  line->setFixedHeight(1);
  fillBackground(*line, white(opacity));
  return line;
}

// The first notice sets `queued` and posts a zero timer; further notices return at once until it
// fires. The refresh thus runs after the code that announced the change has returned to the event
// loop. The flag is shared because the subscriber and the timer's handler both need it. The guard
// is tested at the notice and is also the timer's context, so a pending refresh is dropped when
// the owner is destroyed.
platform::Subscription refreshOnChange(QWidget& owner, ObservableObject& object, std::function<void()> refresh) {
  auto queued = std::make_shared<bool>(false);
  QPointer<QWidget> guard(&owner);
  return object.objectWillChange.subscribe([guard, queued, refresh = std::move(refresh)] {
    if (*queued || !guard) return;
    *queued = true;
    QTimer::singleShot(0, guard, [queued, refresh] {
      *queued = false;
      // The flag is already cleared, so a change announced during the refresh itself queues
      // another one and is not lost.
      refresh();
    });
  });
}

Spinner::Spinner(int side, QWidget* parent) : QWidget(parent) {
  setFixedSize(side, side);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  timer_.setInterval(80);
  // 30 degrees every 80 ms: twelve steps, or 960 ms, to a full turn.
  connect(&timer_, &QTimer::timeout, this, [this] {
    angle_ = (angle_ + 30) % 360;
    update();
  });
}

void Spinner::showEvent(QShowEvent*) { timer_.start(); }
void Spinner::hideEvent(QHideEvent*) { timer_.stop(); }

void Spinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double inset = 2;
  painter.setPen(QPen(palette().color(QPalette::WindowText), 2, Qt::SolidLine, Qt::RoundCap));
  // Qt takes arc angles in sixteenths of a degree, counter-clockwise, so the negated start turns
  // the arc clockwise; 270 degrees leave a quarter open. The inset leaves room for half the pen's
  // width, which falls outside the rectangle.
  painter.drawArc(QRectF(inset, inset, width() - 2 * inset, height() - 2 * inset), -angle_ * 16, 270 * 16);
}

}  // namespace tamrin::PanelStyle

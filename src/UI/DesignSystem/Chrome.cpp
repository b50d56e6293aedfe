/*
 * Paints the dark chrome of the interface (surfaces, control chips, selection cues, pills and
 * symbols) and keeps it in step with the accessibility settings. One process-wide
 * ChromeEnvironment holds those settings; a change emits settingsChanged, on which connected
 * widgets repaint or recolour themselves. Custom widgets call the ChromePainting functions from
 * their paint events, while ordinary widgets get the same look through dynamic properties, a
 * shared event filter and a small overlay child. Symbols are resolved to icons and tinted into
 * images, both held in static caches. Widgets that need special accessible interfaces install the
 * factory before such an interface can be asked for.
 */
#include "UI/DesignSystem/Chrome.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <utility>

#include "Platform/System/Bundle.h"
#include "UI/DesignSystem/DesktopAccessibility.h"
#include "UI/DesignSystem/SystemColors.h"

namespace tamrin {

QColor toQColor(const ChromeColor& color) {
  return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                          static_cast<float>(color.blue), static_cast<float>(color.opacity));
}

// MARK: - Environment

ChromeEnvironment& ChromeEnvironment::shared() {
  // Made on first use on the GUI thread and kept for the whole process, so that no view outlives it.
  static ChromeEnvironment* environment = new ChromeEnvironment();
  return *environment;
}

ChromeEnvironment::ChromeEnvironment() { followDesktop(); }

// Defined here because destroying desktop_ needs the complete DesktopAccessibility type.
ChromeEnvironment::~ChromeEnvironment() = default;

void ChromeEnvironment::setSettings(const ChromeAccessibility& settings) {
  // Equal settings stop here, so listeners are not made to repaint for nothing.
  if (settings == settings_) return;
  // Stored before the signal, because several listeners read the settings back from the
  // environment instead of taking the argument.
  settings_ = settings;
  Q_EMIT settingsChanged(settings_);
}

// Takes contrast and reduced motion from the desktop and leaves the other settings as they are.
// The callback handles what the desktop object reports; the read of current() below supplies the
// starting values without waiting for a report.
void ChromeEnvironment::followDesktop() {
  desktop_ = std::make_unique<DesktopAccessibility>([this](const ChromeAccessibility& desktop) {
    // Copied when the callback runs, not when it is made, so settings changed in the meantime are
    // kept.
    ChromeAccessibility next = settings_;
    next.increasedContrast = desktop.increasedContrast;
    next.reduceMotion = desktop.reduceMotion;
    setSettings(next);
  });
  ChromeAccessibility next = settings_;
  const ChromeAccessibility desktop = desktop_->current();
  next.increasedContrast = desktop.increasedContrast;
  next.reduceMotion = desktop.reduceMotion;
  setSettings(next);
}

// MARK: - Painting

namespace {

QPainterPath outlinePath(const ChromeSurfaces::Outline& outline) {
  QPainterPath path;
  path.addRoundedRect(QRectF(outline.x, outline.y, outline.width, outline.height), outline.cornerRadius,
                      outline.cornerRadius);
  return path;
}

}  // namespace

// Inside a surface the colour scheme is dark, whatever the application's appearance.
QPalette darkChromePalette(const QPalette& base) {
  QPalette palette = base;
  const QColor white(255, 255, 255);
  // The factors passed to lighter() below are percentages: 220 multiplies the colour's HSV value
  // by 2.2.
  const QColor surface = toQColor(Theme::chromeOpaque);
  for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::Window, surface);
    // Fields and check boxes a shade above the surface, so an empty box still shows.
    palette.setColor(group, QPalette::Base, surface.lighter(220));
    palette.setColor(group, QPalette::AlternateBase, surface.lighter(250));
    palette.setColor(group, QPalette::Button, surface);
    palette.setColor(group, QPalette::ToolTipBase, surface);
    // Disabled text is white at 110 of 255, about 43 percent opacity.
    const QColor text = group == QPalette::Disabled ? QColor(255, 255, 255, 110) : white;
    palette.setColor(group, QPalette::WindowText, text);
    palette.setColor(group, QPalette::Text, text);
    palette.setColor(group, QPalette::ButtonText, text);
    palette.setColor(group, QPalette::ToolTipText, text);
    palette.setColor(group, QPalette::BrightText, white);
    palette.setColor(group, QPalette::PlaceholderText, toQColor(ChromeTones::color(ChromeTone::supportingText, false)));
  }
  return palette;
}

void applyDarkChromeToApplication() {
  // The style goes first because setting it can replace the application palette with the style's
  // own; the palette is read and rebuilt afterwards. If Fusion can't be created, the current style
  // stays.
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
  QPalette palette = darkChromePalette(QApplication::palette());
  // Links and the selection in the accent colour; the default dark blue link vanishes on grey.
  const QColor accent = toQColor(SystemColors::accent);
  // Disabled is left out, so its links and selection keep the colours of the base palette.
  for (const auto group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::Link, accent.lighter(130));
    palette.setColor(group, QPalette::LinkVisited, accent.lighter(130));
    palette.setColor(group, QPalette::Highlight, accent);
    palette.setColor(group, QPalette::HighlightedText, Qt::white);
  }
  // Scroll bar grooves and the Fusion shades come from these.
  palette.setColor(QPalette::Light, toQColor(Theme::chromeOpaque).lighter(300));
  // Set without a group, these shades apply to the active, inactive and disabled groups alike.
  palette.setColor(QPalette::Midlight, toQColor(Theme::chromeOpaque).lighter(220));
  palette.setColor(QPalette::Mid, toQColor(Theme::chromeOpaque).lighter(160));
  palette.setColor(QPalette::Dark, toQColor(Theme::chromeOpaque).darker(150));
  palette.setColor(QPalette::Shadow, Qt::black);
  QApplication::setPalette(palette);
}

void ChromePainting::paintSurface(QPainter& painter, const QRectF& rect, ChromeSurfaceShape shape,
                                  const ChromeAccessibility& settings) {
  const ChromeSurfaceAppearance look = ChromeSurfaces::appearance(ChromeSurfaces::policy(settings));
  if (!look.hasBackground) return;
  // A rectangle for which the shape yields no outline is left unpainted.
  const auto outline = ChromeSurfaces::clipOutline(shape, rect.x(), rect.y(), rect.width(), rect.height());
  if (!outline) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.fillPath(outlinePath(*outline), toQColor(look.fill));
  // The border is stroked on an outline inset by half its width, so it lies inside the surface.
  const double half = look.borderWidth / 2;
  if (const auto inner = ChromeSurfaces::clipOutline(shape, rect.x(), rect.y(), rect.width(), rect.height(), half)) {
    ChromeSurfaces::Outline stroked = *inner;
    // The radius shrinks by the same half width as the outline, which keeps the border parallel to
    // the edge of the fill: with a border of 1 and a corner of 10, the stroke follows a radius of
    // 9.5. The max keeps a small corner from going negative.
    stroked.cornerRadius = std::max(outline->cornerRadius - half, 0.0);
    QPen pen(toQColor(look.border), look.borderWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outlinePath(stroked));
  }
  painter.restore();
}

// Fills the chip and returns the foreground that belongs to it, so callers draw their text and
// icons in a colour resolved from the same active state and contrast.
QColor ChromePainting::paintControl(QPainter& painter, const QRectF& rect, bool active,
                                    const ChromeAccessibility& settings) {
  const auto presentation = ChromeControlPresentation::resolve(active, settings.increasedContrast);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  // No more than half of either side, so opposite corners can't overlap: a chip of 40 by 8 gets a
  // radius of at most 4.
  const double radius = std::min({Theme::Radius::control, rect.width() / 2, rect.height() / 2});
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  painter.fillPath(path, toQColor(presentation.fill()));
  painter.restore();
  return toQColor(presentation.foreground());
}

void ChromePainting::paintSelectionCue(QPainter& painter, const QRectF& rect, bool active,
                                       const ChromeAccessibility& settings, Qt::LayoutDirection direction) {
  const auto presentation = ChromeSelectionPresentation::resolve(active, settings.differentiateWithoutColor);
  // The cue keeps its place when hidden; an invisible cue draws nothing.
  if (!presentation.showsCue) return;
  constexpr double kSize = 8;
  constexpr double kPadding = 2;
  // The cue sits in the top trailing corner. In a rectangle from 0 to 100 it starts at 90 from
  // left to right, and at 2 from right to left.
  const double x = direction == Qt::RightToLeft ? rect.left() + kPadding : rect.right() - kPadding - kSize;
  const QRectF cue(x, rect.top() + kPadding, kSize, kSize);

  const qreal scale = std::max<qreal>(painter.device() ? painter.device()->devicePixelRatioF() : 1.0, 1.0);
  // Rounded up to whole device pixels: 8 points at a scale of 1.5 take 12 pixels, at 1.1 they take
  // 9.
  const int side = static_cast<int>(std::ceil(kSize * scale));
  // Drawn in an image of its own because the check mark is cut with the Clear mode, which on the
  // target painter would also erase the chip underneath.
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter mark(&image);
    mark.setRenderHint(QPainter::Antialiasing, true);
    // Lets the circle and check mark below be given in points at any device scale.
    mark.scale(scale, scale);
    mark.setPen(Qt::NoPen);
    mark.setBrush(toQColor(presentation.cueColor()));
    mark.drawEllipse(QRectF(0, 0, kSize, kSize));
    // The check mark is cut out of the filled circle, bold.
    mark.setCompositionMode(QPainter::CompositionMode_Clear);
    QPen pen(Qt::black, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    mark.setPen(pen);
    mark.setBrush(Qt::NoBrush);
    QPainterPath check;
    check.moveTo(2.3, 4.2);
    check.lineTo(3.6, 5.5);
    check.lineTo(5.8, 2.9);
    mark.drawPath(check);
  }
  // Tells Qt that the pixels are device pixels, so the image is drawn at about 8 points and not
  // enlarged by the scale.
  image.setDevicePixelRatio(scale);
  painter.drawImage(cue.topLeft(), image);
}

QFont ChromePainting::captionFont(const QFont& base) {
  QFont font = base;
  // A font sized in pixels reports a point size of -1, so 10 stands in for it. A 13 point base
  // gives 11.5, an 8 point base is held at 7, and a pixel-sized one gives 8.5.
  const qreal size = base.pointSizeF() > 0 ? base.pointSizeF() : 10;
  font.setPointSizeF(std::max<qreal>(size - 1.5, 7));
  return font;
}

// MARK: - Foreground tones

void chromeForeground(QWidget& widget, ChromeTone tone) {
  auto apply = [&widget, tone](const ChromeAccessibility& settings) {
    QPalette palette = widget.palette();
    const QColor color = toQColor(ChromeTones::color(tone, settings.increasedContrast));
    // The disabled group is not touched, so a disabled widget keeps its own text colour.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
      palette.setColor(QPalette::Active, role, color);
      palette.setColor(QPalette::Inactive, role, color);
    }
    widget.setPalette(palette);
  };
  auto& environment = ChromeEnvironment::shared();
  apply(environment.settings());
  // With the widget as context the connection ends when the widget is destroyed, so the captured
  // reference is not used after that.
  QObject::connect(&environment, &ChromeEnvironment::settingsChanged, &widget, apply);
}

// MARK: - Controls and selection on any widget

namespace {

// The presence of this property marks a widget as having a chip; its value tells whether the chip
// is active. The event filter checks the two separately.
constexpr const char* kControlActive = "tamrin.chromeControl.active";
constexpr const char* kSelectionActive = "tamrin.chromeSelection.active";
constexpr const char* kCueName = "tamrin.chromeSelectionCue";
constexpr int kCueBox = 12;  // the 8-point cue with its 2-point padding

// The cue over a widget's top-trailing corner.
class SelectionCueOverlay : public QWidget {
 public:
  explicit SelectionCueOverlay(QWidget* parent) : QWidget(parent) {
    setObjectName(QLatin1String(kCueName));
    // The cue covers part of its owner, so clicks have to pass through to the widget beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setFocusPolicy(Qt::NoFocus);
  }
  // Puts the box in the owner's top trailing corner. For an owner 100 wide the box starts at 88
  // and the cue is painted 2 points into it, at 90, the same place as when paintSelectionCue is
  // given the owner's whole rectangle. The raise keeps sibling widgets from covering it.
  void place() {
    QWidget* owner = parentWidget();
    const int x = owner->layoutDirection() == Qt::RightToLeft ? 0 : owner->width() - kCueBox;
    setGeometry(x, 0, kCueBox, kCueBox);
    raise();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // Read from the owner at paint time, so a change of state needs just the property and an
    // update.
    const bool active = parentWidget()->property(kSelectionActive).toBool();
    ChromePainting::paintSelectionCue(painter, QRectF(rect()), active, ChromeEnvironment::shared().settings(),
                                      parentWidget()->layoutDirection());
  }
};

// Searches direct children alone, so the cue of a nested widget is not taken for this widget's
// own. Gives null until chromeSelectionState has created one. The unchecked cast relies on no
// other child using the name.
SelectionCueOverlay* cueOf(QWidget& widget) {
  // Only the overlay carries this name.
  return static_cast<SelectionCueOverlay*>(widget.findChild<QWidget*>(QLatin1String(kCueName), Qt::FindDirectChildrenOnly));
}

// Works from the stored property and the current settings, so it serves both the first call and
// later changes of contrast.
void applyControlForeground(QWidget& widget) {
  const auto presentation = ChromeControlPresentation::resolve(widget.property(kControlActive).toBool(),
                                                               ChromeEnvironment::shared().settings().increasedContrast);
  QPalette palette = widget.palette();
  const QColor color = toQColor(presentation.foreground());
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Active, role, color);
    palette.setColor(QPalette::Inactive, role, color);
  }
  widget.setPalette(palette);
}

// Paints control chips behind widgets and keeps selection cues in their corner.
class ChromeWidgetFilter : public QObject {
 public:
  // One filter serves all watched widgets and is kept for the whole process, so it is still there
  // for the last of them.
  static ChromeWidgetFilter& shared() {
    static ChromeWidgetFilter* filter = new ChromeWidgetFilter();
    return *filter;
  }

  bool eventFilter(QObject* object, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr) return false;
    // Tests that the property exists, not that it is true, because an inactive chip is painted
    // too. The filter sees the event before the widget does, and its painter ends with this block,
    // before the widget opens its own; one device can't have two active painters.
    if (event->type() == QEvent::Paint && widget->property(kControlActive).isValid()) {
      QPainter painter(widget);
      ChromePainting::paintControl(painter, QRectF(widget->rect()), widget->property(kControlActive).toBool(),
                                   ChromeEnvironment::shared().settings());
    } else if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutDirectionChange) {
      if (auto* cue = cueOf(*widget)) cue->place();
    }
    return false;  // the widget paints its own content over the chip
  }
};

// Sets up the filter and the settings connection once per widget and flag. Later calls return at
// once, so the first callback is the one kept: it must read changing values from the widget and
// not capture them.
void watch(QWidget& widget, const char* installedFlag, std::function<void()> onSettings) {
  if (widget.property(installedFlag).toBool()) return;
  widget.setProperty(installedFlag, true);
  // A widget with both a chip and a cue gets here twice. Qt keeps one entry when the same filter
  // is installed again, so the chip is still painted once per event.
  widget.installEventFilter(&ChromeWidgetFilter::shared());
  QObject::connect(&ChromeEnvironment::shared(), &ChromeEnvironment::settingsChanged, &widget,
                   [onSettings = std::move(onSettings)] { onSettings(); });
}

}  // namespace

void chromeControl(QWidget& widget, bool active) {
  // An automatic fill would show as a plain rectangle behind the chip's rounded corners.
  widget.setAutoFillBackground(false);
  // Has to come before the calls below, since the foreground and the filter read the state from
  // this property.
  widget.setProperty(kControlActive, active);
  watch(widget, "tamrin.chromeControl.installed", [&widget] {
    applyControlForeground(widget);
    widget.update();
  });
  applyControlForeground(widget);
  widget.update();
}

void chromeSelectionState(QWidget& widget, bool active) {
  // Installed before the cue exists, so that the cue gets the hidden interface and not the default
  // one.
  installChromeAccessibility();
  widget.setProperty(kSelectionActive, active);
  auto* cue = cueOf(widget);
  if (cue == nullptr) {
    cue = new SelectionCueOverlay(&widget);
    // A child added to a parent that is already visible stays hidden until it is shown.
    cue->show();
  }
  // Capturing the cue is enough here: it is created once per widget and takes its active state
  // from the owner.
  watch(widget, "tamrin.chromeSelection.installed", [cue] { cue->update(); });
  cue->place();
  cue->update();
}

// MARK: - Surface

ChromeSurface::ChromeSurface(ChromeSurfaceShape shape, QWidget* parent) : QWidget(parent), shape_(shape) {
  // The corners outside the rounded outline stay see-through.
  setAttribute(Qt::WA_TranslucentBackground, true);
  setAutoFillBackground(false);
  // Child widgets inherit this palette, so standard controls placed on the surface turn dark as
  // well.
  setPalette(darkChromePalette(palette()));
  connect(&ChromeEnvironment::shared(), &ChromeEnvironment::settingsChanged, this, [this] { update(); });
}

void ChromeSurface::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  ChromePainting::paintSurface(painter, QRectF(rect()), shape_, ChromeEnvironment::shared().settings());
}

ChromeSurface* chromeIsland(QWidget* parent) { return new ChromeSurface(ChromeSurfaceShape::capsule, parent); }

// MARK: - Pill

namespace {
constexpr double kHorizontalPadding = 8;
constexpr double kVerticalPadding = 4;
constexpr double kIconSpacing = 4;
}  // namespace

ChromePill::ChromePill(QString icon, QString text, QWidget* parent)
    : QWidget(parent), icon_(std::move(icon)), text_(std::move(text)) {
  installChromeAccessibility();
  setAttribute(Qt::WA_TranslucentBackground, true);
  // Uses the member, since the text parameter has already been moved from.
  setAccessibleName(text_);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(&ChromeEnvironment::shared(), &ChromeEnvironment::settingsChanged, this, [this] { update(); });
}

// Both sides are rounded up so a fraction of a point doesn't cut the text. With a line height of
// 14 and a text 50 wide, the pill is 8 + 14 + 4 + 50 + 8 = 84 by 4 + 14 + 4 = 22. The padding and
// font must match paintEvent.
QSize ChromePill::sizeHint() const {
  const QFontMetricsF metrics(ChromePainting::captionFont(font()));
  const double iconSide = metrics.height();
  const double width = kHorizontalPadding + iconSide + kIconSpacing + metrics.horizontalAdvance(text_) + kHorizontalPadding;
  const double height = kVerticalPadding + metrics.height() + kVerticalPadding;
  return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
}

void ChromePill::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const auto settings = ChromeEnvironment::shared().settings();
  const QColor foreground = ChromePainting::paintControl(painter, QRectF(rect()), false, settings);
  const QFont font = ChromePainting::captionFont(this->font());
  const QFontMetricsF metrics(font);
  const double iconSide = metrics.height();
  const QRectF content = QRectF(rect()).adjusted(kHorizontalPadding, kVerticalPadding, -kHorizontalPadding,
                                                 -kVerticalPadding);
  // The icon is a square as high as a text line, centred vertically.
  const QRectF iconRect(content.left(), content.center().y() - iconSide / 2, iconSide, iconSide);
  paintChromeSymbol(painter, iconRect, icon_, foreground);
  // In the 84 wide pill of the sizeHint example the text starts at 26 and has exactly its 50
  // points, so at its hinted size the text is not elided.
  const QRectF textRect = content.adjusted(iconSide + kIconSpacing, 0, 0, 0);
  painter.setFont(font);
  painter.setPen(foreground);
  // One line always: a text longer than the pill is elided, never wrapped.
  const QString shown = metrics.elidedText(text_, Qt::ElideRight, textRect.width());
  painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine, shown);
}

// MARK: - Choice button

ChromeChoiceButton::ChromeChoiceButton(QString title, bool isOn, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), title_(std::move(title)), isOn_(isOn), action_(std::move(action)) {
  installChromeAccessibility();
  setAttribute(Qt::WA_TranslucentBackground, true);
  setText(title_);
  setAccessibleName(title_);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Focus comes through the Tab key and not by clicking, so a click leaves the focus where it was.
  setFocusPolicy(Qt::TabFocus);
  connect(this, &QAbstractButton::clicked, this, [this] {
    // Calling an empty std::function would throw. A click runs the action but does not change
    // isOn_; the new state has to come in through setOn().
    if (action_) action_();
  });
  connect(&ChromeEnvironment::shared(), &ChromeEnvironment::settingsChanged, this, [this] { update(); });
}

void ChromeChoiceButton::setOn(bool isOn) {
  if (isOn == isOn_) return;
  isOn_ = isOn;
  update();
  QAccessible::State changed;
  // This marks which state changed, not its new value. Assistive tools then ask the interface for
  // the value, so isOn_ has to be updated before the event goes out.
  changed.selected = true;
  QAccessibleStateChangeEvent event(this, changed);
  QAccessible::updateAccessibility(&event);
}

ChromeSegmentButton::ChromeSegmentButton(const QString& title, QWidget* parent) : QToolButton(parent) {
  setText(title);
  // Whether the segment is on is Qt's own checked state, with no separate flag to keep in step.
  setCheckable(true);
  setToolButtonStyle(Qt::ToolButtonTextOnly);
  connect(&ChromeEnvironment::shared(), &ChromeEnvironment::settingsChanged, this, [this] { update(); });
}

void ChromeSegmentButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // A segment held down looks active already, before the release settles its checked state.
  QColor ink = ChromePainting::paintControl(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                                            isChecked() || isDown(), ChromeEnvironment::shared().settings());
  // Scales the existing opacity: an opaque ink drops to 0.45.
  if (!isEnabled()) ink.setAlphaF(ink.alphaF() * 0.45);
  painter.setFont(font());
  painter.setPen(ink);
  // The margin of 4 on both sides matches the 8 taken from the eliding width; the max keeps that
  // width from going negative in a very narrow button.
  painter.drawText(rect().adjusted(4, 0, -4, 0), Qt::AlignCenter | Qt::TextSingleLine,
                   fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, width() - 8)));
}

// The pill's formula without the icon: a title 50 wide gives 8 + 50 + 8 = 66.
QSize ChromeChoiceButton::sizeHint() const {
  const QFontMetricsF metrics(ChromePainting::captionFont(font()));
  const double width = kHorizontalPadding + metrics.horizontalAdvance(title_) + kHorizontalPadding;
  const double height = kVerticalPadding + metrics.height() + kVerticalPadding;
  return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
}

void ChromeChoiceButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const auto settings = ChromeEnvironment::shared().settings();
  const QRectF bounds(rect());
  const QColor foreground = ChromePainting::paintControl(painter, bounds, isOn_, settings);
  painter.setFont(ChromePainting::captionFont(font()));
  painter.setPen(foreground);
  painter.drawText(bounds.adjusted(kHorizontalPadding, kVerticalPadding, -kHorizontalPadding, -kVerticalPadding),
                   Qt::AlignCenter | Qt::TextSingleLine, title_);
  // Drawn after the title because the cue takes up part of the trailing corner; the focus ring
  // comes last, on top of both.
  ChromePainting::paintSelectionCue(painter, bounds, isOn_, settings, layoutDirection());
  if (hasFocus()) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    // Inset by half of the pen's width of 2, so the ring is not clipped at the widget's edge.
    painter.drawRoundedRect(bounds.adjusted(1, 1, -1, -1), Theme::Radius::control, Theme::Radius::control);
  }
}

// MARK: - Symbols

QString desktopIconName(const QString& symbolName) {
  static const std::pair<const char*, const char*> kNames[] = {
      {"checkmark.circle.fill", "emblem-ok-symbolic"},
      {"play.fill", "media-playback-start"},
      {"pause.fill", "media-playback-pause"},
      {"backward.frame.fill", "media-skip-backward"},
      {"forward.frame.fill", "media-skip-forward"},
      {"scissors", "edit-cut"},
      {"trash", "edit-delete"},
      {"music.note", "audio-x-generic"},
      {"film", "video-x-generic"},
      {"square.and.arrow.up", "document-send"},
      {"plus", "list-add"},
      {"minus", "list-remove"},
      {"xmark", "window-close"},
      {"magnifyingglass", "edit-find"},
      {"speaker.slash.fill", "audio-volume-muted"},
      {"speaker.wave.2.fill", "audio-volume-high"},
      {"eye", "view-visible"},
      {"eye.slash", "view-hidden"},
      {"clock.arrow.circlepath", "document-open-recent"},
      {"keyboard", "input-keyboard"},
      {"backward.frame", "media-skip-backward"},
      {"forward.frame", "media-skip-forward"},
      {"plus.magnifyingglass", "zoom-in"},
      {"minus.magnifyingglass", "zoom-out"},
      {"arrow.left.and.right.square", "zoom-fit-best"},
      {"exclamationmark.triangle.fill", "dialog-warning"},
      {"square.grid.2x2", "view-grid"},
  };
  // Names in the table map to a desktop icon; others fall through and have their dots turned into
  // hyphens, so "arrow.down.circle" becomes "arrow-down-circle".
  for (const auto& [symbol, icon] : kNames) {
    if (symbolName == QLatin1String(symbol)) return QString::fromLatin1(icon);
  }
  QString name = symbolName;
  name.replace(QLatin1Char('.'), QLatin1Char('-'));
  return name;
}

QIcon chromeSymbol(const QString& symbolName) {
  // Looked up and parsed once per symbol and icon theme: a new icon for the same file parses the
  // file again on its first paint, and windows paint the same few symbols over and over.
  static std::map<std::pair<QString, QString>, QIcon> icons;
  // Creates a null icon for a new key and refers to the slot in the map, so the assignments below
  // fill the cache as they return.
  auto& icon = icons[{symbolName, QIcon::themeName()}];
  if (!icon.isNull()) return icon;
  // The desktop theme comes first; the bundled SVG is the fallback and is looked up by the
  // original symbol name, not the desktop one.
  const QIcon themed = QIcon::fromTheme(desktopIconName(symbolName));
  if (!themed.isNull()) return icon = themed;
  const auto bundled = platform::Bundle::main().pathForResource(symbolName.toStdString(), "svg", "Symbols");
  // The slot stays null, so a symbol that was not found is looked up again on the next call.
  // Callers have to expect a null icon.
  if (!bundled) return QIcon();
  return icon = QIcon(QString::fromStdString(bundled->string()));
}

void paintChromeSymbol(QPainter& painter, const QRectF& rect, const QString& symbolName, const QColor& color) {
  if (rect.isEmpty()) return;
  const qreal scale = std::max<qreal>(painter.device() ? painter.device()->devicePixelRatioF() : 1.0, 1.0);
  // Whole device pixels, rounded up: 13.2 points at a scale of 1.5 are 19.8 and take 20 pixels.
  const QSize pixels(static_cast<int>(std::ceil(rect.width() * scale)), static_cast<int>(std::ceil(rect.height() * scale)));
  // Tinted glyphs by symbol, size, colour and theme; a bounded set, since sizes come from layouts.
  using Key = std::tuple<QString, QString, QRgb, int, int, qreal>;
  static std::map<Key, QImage> glyphs;
  const Key key{symbolName, QIcon::themeName(), color.rgba(), pixels.width(), pixels.height(), scale};
  auto known = glyphs.find(key);
  if (known == glyphs.end()) {
    const QIcon icon = chromeSymbol(symbolName);
    // Nothing is drawn or cached for a missing icon, so the symbol appears once a lookup succeeds.
    if (icon.isNull()) return;
    QImage glyph(pixels, QImage::Format_ARGB32_Premultiplied);
    glyph.fill(Qt::transparent);
    {
      // The inner block ends this painter before the image is moved into the cache.
      QPainter tint(&glyph);
      icon.paint(&tint, QRect(QPoint(0, 0), pixels));
      // Keep the shape, replace its colours.
      tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
      tint.fillRect(glyph.rect(), color);
    }
    glyph.setDevicePixelRatio(scale);
    // Drops the whole cache at 1024 entries instead of tracking which are old. This comes before
    // the insertion, whose iterator replaces the one found earlier.
    if (glyphs.size() >= 1024) glyphs.clear();
    known = glyphs.emplace(key, std::move(glyph)).first;
  }
  painter.drawImage(rect.topLeft(), known->second);
}

// MARK: - Accessibility

namespace {

class ChromePillAccessible : public QAccessibleWidget {
 public:
  explicit ChromePillAccessible(ChromePill* pill) : QAccessibleWidget(pill, QAccessible::StaticText) {}
  QString text(QAccessible::Text kind) const override {
    // Asks the pill for its text at each query; the other kinds of text come from the base class.
    if (kind == QAccessible::Name) return static_cast<ChromePill*>(widget())->text();
    return QAccessibleWidget::text(kind);
  }
};

// Presents the choice as a button that also carries a selected state, so a screen reader can tell
// which choice is on.
class ChromeChoiceAccessible : public QAccessibleWidget {
 public:
  explicit ChromeChoiceAccessible(ChromeChoiceButton* button) : QAccessibleWidget(button, QAccessible::Button) {}
  ChromeChoiceButton* button() const { return static_cast<ChromeChoiceButton*>(widget()); }
  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name) return button()->title();
    return QAccessibleWidget::text(kind);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.selectable = true;
    s.selected = button()->isOn();
    return s;
  }
  QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
  void doAction(const QString& name) override {
    if (name == pressAction()) {
      // Goes through click(), so a press from an assistive tool takes the same path as the pointer
      // and ends in the button's action.
      button()->click();
      return;
    }
    QAccessibleWidget::doAction(name);
  }
};

// The selection cue is decoration: the selected state belongs to the control it marks.
class HiddenAccessible : public QAccessibleWidget {
 public:
  explicit HiddenAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    // With no role, no text and the invisible state, the cue gives assistive tools nothing to
    // announce.
    s.invisible = true;
    return s;
  }
  QString text(QAccessible::Text) const override { return {}; }
};

// Goes by the object's real C++ type and ignores the class name: SelectionCueOverlay has no
// Q_OBJECT, so its meta-object reports the name of its base. Null leaves other objects to Qt's
// remaining factories.
QAccessibleInterface* chromeAccessibleFactory(const QString&, QObject* object) {
  if (auto* cue = dynamic_cast<SelectionCueOverlay*>(object)) return new HiddenAccessible(cue);
  if (auto* pill = dynamic_cast<ChromePill*>(object)) return new ChromePillAccessible(pill);
  if (auto* button = dynamic_cast<ChromeChoiceButton*>(object)) return new ChromeChoiceAccessible(button);
  return nullptr;
}

}  // namespace

void installChromeAccessibility() {
  // The static initialiser runs once however often this is called, so every constructor can call
  // it without installing the factory again.
  static const bool installed = [] {
    QAccessible::installFactory(chromeAccessibleFactory);
    return true;
  }();
  (void)installed;
}

}  // namespace tamrin

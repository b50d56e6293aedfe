#pragma once

#include <QAbstractButton>
#include <QToolButton>
#include <QColor>
#include <QIcon>
#include <QWidget>

#include <functional>
#include <memory>

#include "UI/DesignSystem/Theme.h"

class QPainter;
class QRectF;

namespace tamrin {

class DesktopAccessibility;

QColor toQColor(const ChromeColor& color);

// The display settings every chrome view follows: the desktop's own (increased contrast, reduce
// motion) with what the application adds (reduce transparency, differentiate without colour).
// Views repaint when they change. Lives on the GUI thread.
class ChromeEnvironment : public QObject {
  Q_OBJECT

 public:
  static ChromeEnvironment& shared();

  ChromeAccessibility settings() const { return settings_; }
  void setSettings(const ChromeAccessibility& settings);
  // Follows the desktop's settings from now on (what `shared()` does at start).
  void followDesktop();

 Q_SIGNALS:
  void settingsChanged(const tamrin::ChromeAccessibility& settings);

 private:
  ChromeEnvironment();
  ~ChromeEnvironment() override;

  ChromeAccessibility settings_;
  std::unique_ptr<DesktopAccessibility> desktop_;
};

// Drawing of the resolved chrome values.
namespace ChromePainting {
// The surface background: the outline filled with the opaque chrome grey (nothing under glass)
// and its border stroked inside the outline, so a surface never grows by its border.
void paintSurface(QPainter& painter, const QRectF& rect, ChromeSurfaceShape shape, const ChromeAccessibility& settings);
// A control chip: white at the control's fill opacity in a rounded rectangle of the control
// radius filling `rect`. Returns the foreground colour of its content.
QColor paintControl(QPainter& painter, const QRectF& rect, bool active, const ChromeAccessibility& settings);
// The selection cue at the top-trailing corner of `rect`: a filled circle with a check mark cut
// out, 8 points, padded 2; nothing when the presentation shows no cue.
void paintSelectionCue(QPainter& painter, const QRectF& rect, bool active, const ChromeAccessibility& settings,
                       Qt::LayoutDirection direction = Qt::LeftToRight);
// The caption font of chips and pills.
QFont captionFont(const QFont& base);
}  // namespace ChromePainting

// Colours a widget's foreground (texts, icons) with a tone, in step with the settings.
void chromeForeground(QWidget& widget, ChromeTone tone);

// Gives any widget the fill and foreground of a control chip, active or not, in step with the
// settings: the chip is painted behind the widget's own painting, so the widget must not fill its
// background. Call again to change `active`.
void chromeControl(QWidget& widget, bool active);

// Marks any widget as a selected or unselected choice: with differentiate without colour, a
// selected one shows the check-mark cue at its top-trailing corner (the cue takes no clicks and is
// hidden from accessibility). Call again to change `active`.
void chromeSelectionState(QWidget& widget, bool active);

// The dark colour scheme of chrome surfaces, over `base`: the opaque chrome grey behind white
// texts. Windows of their own (popovers) take it, since they do not lie on a surface.
QPalette darkChromePalette(const QPalette& base);

// Gives the whole application the dark chrome palette on the Fusion style (which draws with the
// palette), once at start: menus, file dialogs, alerts, sheets and scroll bars of every window
// then match the dark editor instead of the desktop's light default.
void applyDarkChromeToApplication();

// A chrome surface (bar, island, panel): its content is laid on the surface background, and the
// colour scheme inside is dark whatever the application's appearance.
class ChromeSurface : public QWidget {
 public:
  explicit ChromeSurface(ChromeSurfaceShape shape, QWidget* parent = nullptr);
  ChromeSurfaceShape shape() const { return shape_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ChromeSurfaceShape shape_;
};

// The same as a capsule surface.
ChromeSurface* chromeIsland(QWidget* parent = nullptr);

// A label pill: a symbol and a one-line text on an inactive control chip. Takes no action.
class ChromePill : public QWidget {
 public:
  ChromePill(QString icon, QString text, QWidget* parent = nullptr);
  const QString& icon() const { return icon_; }
  const QString& text() const { return text_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString icon_;
  QString text_;
};

// A toggle-like choice: the title on a control chip that is active while `isOn`; selected
// choices carry the accessibility state "selected" and, when differentiating without colour, a
// check mark. Pressing calls `action`; the caller owns `isOn` and passes the new value back.
class ChromeChoiceButton : public QAbstractButton {
 public:
  ChromeChoiceButton(QString title, bool isOn, std::function<void()> action, QWidget* parent = nullptr);
  const QString& title() const { return title_; }
  bool isOn() const { return isOn_; }
  void setOn(bool isOn);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString title_;
  bool isOn_;
  std::function<void()> action_;
};

// One segment of a segmented picker: a control chip, lit while it is the checked one, its title
// centred in the chip's ink. The platform style draws a checked tool button barely differently from
// an unchecked one on dark chrome. Paint reads the checked state, so setting it with signals blocked
// shows at once.
class ChromeSegmentButton : public QToolButton {
 public:
  explicit ChromeSegmentButton(const QString& title, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The desktop icon name for a platform symbol name ("checkmark.circle.fill" → "emblem-ok-symbolic").
QString desktopIconName(const QString& symbolName);
// The icon of a symbol: the desktop theme's icon, else the bundled "Symbols/<name>.svg"; null
// when neither exists.
QIcon chromeSymbol(const QString& symbolName);
// Draws a symbol as a one-colour glyph of `color` (symbols are templates: only their shape
// counts), fitted into `rect`. Nothing is drawn for an unknown symbol.
void paintChromeSymbol(QPainter& painter, const QRectF& rect, const QString& symbolName, const QColor& color);

// Installs the accessibility interfaces of the chrome controls (once per process; the controls
// do it themselves when first made).
void installChromeAccessibility();

}  // namespace tamrin

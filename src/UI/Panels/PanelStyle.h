#pragma once

#include <QColor>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string_view>

#include "Platform/Observation/Subscription.h"
#include "Playback/ObservableObject.h"

namespace tamrin {

// The type, tones and small helpers the panels and sheets share, so each view states only its
// layout. Texts from documents and users go through `plainLabel`: never rich text.
namespace PanelStyle {

// A text of the program's tables in the current language.
QString localized(std::string_view key, std::string_view comment);

enum class Font { title2, title3, body, callout, caption, caption2 };

// The platform text styles, in pixels.
int pixelSize(Font font);
QFont font(Font font, const QWidget& base, bool bold = false, bool monospaced = false);
QColor white(double opacity);
QColor orange(double opacity = 1);
// The opaque sRGB grey of a white level.
QColor grey(double whiteLevel);

// A plain-text label in a style and colour; wrapping only when asked.
QLabel* plainLabel(const QString& text, QWidget* parent, Font style, const QColor& color, bool bold = false,
                   bool wraps = false);
void setForeground(QWidget& widget, const QColor& color);
// Fills the widget's background with an opaque colour.
void fillBackground(QWidget& widget, const QColor& color);
QPixmap symbolPixmap(const QString& symbol, int side, const QColor& color, qreal scale);
// A system symbol drawn `side` points square in one colour; no text for assistive technologies.
QLabel* symbolMark(QWidget* parent, const QString& symbol, int side, const QColor& color);
// A centred empty state: a 40-point symbol in white at 0.3, a line in white at 0.55 and a caption
// hint in white at `hintOpacity`, `spacing` apart, centred in all the room it is given.
QWidget* emptyState(QWidget* parent, const char* symbol, const QString& title, const QString& hint, int spacing,
                    double hintOpacity);
// A horizontal hairline divider in white at `opacity`.
QWidget* divider(QWidget* parent, double opacity = 0.15);

// Calls `refresh` on the next turn of the event loop after each announced change of `object`
// (several changes in one turn give one refresh), and never after `owner` is gone.
platform::Subscription refreshOnChange(QWidget& owner, ObservableObject& object, std::function<void()> refresh);

// An indeterminate spinner: a turning arc in the foreground colour, turning only while shown.
class Spinner : public QWidget {
  Q_OBJECT

 public:
  explicit Spinner(int side, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QTimer timer_;
  int angle_ = 0;
};

}  // namespace PanelStyle

}  // namespace tamrin

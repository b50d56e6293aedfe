#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include "Editor/TrendCutGalleryController.h"

class QPainter;

namespace tamrin {

// The small rounded label of the trend-cut card and detail page: caption-2 text on a grey 0.2
// rounded rectangle, 6 points in from the sides and 2 from top and bottom.
class TrendCutPill : public QWidget {
 public:
  TrendCutPill(const QString& text, const QColor& color, QWidget* parent = nullptr);

  const QString& text() const { return text_; }
  const QColor& color() const { return color_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  static QFont pillFont(const QWidget& base);
  static QSize size(const QFont& font, const QString& text);
  // Draws a pill with its top-left corner at `origin`; returns its size.
  static QSize paint(QPainter& painter, QPointF origin, const QString& text, const QFont& font, const QColor& color);
  // The text pill: white at 0.7.
  static QColor textColor();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  QColor color_;
};

// The pill that says what happens with a template's platform sound.
class AudioBadgePill final : public TrendCutPill {
 public:
  explicit AudioBadgePill(const TrendCutGalleryController::AudioBadge& badge, QWidget* parent = nullptr);

  static QString text(const TrendCutGalleryController::AudioBadge& badge);
  // Orange for a sound to pick natively or a warning binding, else white at 0.7.
  static QColor color(const TrendCutGalleryController::AudioBadge& badge);
};

}  // namespace tamrin

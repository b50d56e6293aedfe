#pragma once

#include <QWidget>

#include <optional>

#include "Editor/TrendCutGalleryController.h"

namespace tamrin {

// One trend-cut template in the gallery's grid: the category tile, the name with at most one
// status label, the category and sound pills and the rhythm line; dimmed to 0.45 once the
// template's window has ended. Drawn in one pass (the grid holds a card per template). The
// gallery makes it a button and gives it its spoken label; the card itself adds no accessible
// element.
class TrendCutCard final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int tileHeight = 101;
  static constexpr int rowSpacing = 6;
  static constexpr double expiredOpacity = 0.45;

  // What the card shows, in the words of the current language.
  struct Content {
    QString symbol;
    QString name;
    QString status;  // empty when none
    QString category;
    std::optional<TrendCutGalleryController::AudioBadge> badge;
    QString rhythm;  // empty when the recipe has no usable slot
    double opacity = 1;
  };

  explicit TrendCutCard(QWidget* parent = nullptr);
  TrendCutCard(const TrendCutTemplate& trendCut, const TrendCutGalleryController::ExpiryState& expiry,
               std::optional<TrendCutGalleryController::AudioBadge> audioBadge, QWidget* parent = nullptr);

  static Content content(const TrendCutTemplate& trendCut, const TrendCutGalleryController::ExpiryState& expiry,
                         const std::optional<TrendCutGalleryController::AudioBadge>& audioBadge);
  void setContent(Content content);
  const Content& shown() const { return content_; }

  // The card's height for its content; its width is the grid's.
  int contentHeight() const;
  QSize sizeHint() const override { return {180, contentHeight()}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Content content_;
};

}  // namespace tamrin

#pragma once

#include <QImage>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Geometry/CGSize.h"
#include "Platform/Observation/Subscription.h"
#include "Platform/System/UUID.h"
#include "UI/Galleries/TitleStylePreviewStore.h"

class QScrollArea;

namespace tamrin {

class GalleryGrid;
class GalleryTileButton;
class ViziState;

// The "Style preset" block of the title editor: one tile per built-in title style, each the
// title's own text drawn in that style at the shape of the project's frame; a click applies the
// style, and the style the title matches is marked. The tiles come from the gallery's own store,
// rendered at twice their point size. GUI thread.
class TitleStyleGallery : public QWidget {
  Q_OBJECT

 public:
  static constexpr double nominalWidth = 260;
  static constexpr double tileSpacing = 6;
  static constexpr double maxTileHeight = 150;
  static constexpr double minimumTapTarget = 32;
  static constexpr int maximumScrollHeight = 300;

  TitleStyleGallery(ViziState& state, const platform::UUID& titleID, QWidget* parent = nullptr,
                    std::unique_ptr<TitleStylePreviewStore> previews = nullptr);
  ~TitleStyleGallery() override;

  // --- The rules, usable without a view -----------------------------------------------------------
  // Width over height when both are positive and finite, else 16/9.
  static double aspect(const platform::CGSize& size);
  // 3 for a portrait frame, else 2.
  static int columnCount(const platform::CGSize& size);
  // Columns sharing the width with 6 points between them, shaped as the frame and at most
  // `maxHeight` high.
  static platform::CGSize tileSize(const platform::CGSize& renderSize, int columns, double availableWidth,
                                   double maxHeight);

  // --- What each refresh derives ----------------------------------------------------------------
  int columnCount() const;
  platform::CGSize tileSize(double width) const;
  TitleStylePreviewRequest request() const;
  std::optional<std::string> matchingStyleName() const;
  double contentWidth() const { return contentWidth_; }
  const platform::UUID& titleID() const { return titleID_; }

  void refresh();

  TitleStylePreviewStore& previews() const { return *previews_; }
  const std::vector<GalleryTileButton*>& tiles() const;
  QScrollArea& scroll() const { return *scroll_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void updateTiles();
  void requestTiles(bool always);
  QImage pictureOf(const std::string& styleName);

  ViziState& state_;
  platform::UUID titleID_;
  std::unique_ptr<TitleStylePreviewStore> previews_;
  double contentWidth_ = nominalWidth;
  std::optional<TitleStylePreviewRequest> requested_;
  std::vector<TitleStyle> styles_;
  std::map<const platform::PixelBuffer*, QImage> pictures_;
  QScrollArea* scroll_ = nullptr;
  GalleryGrid* grid_ = nullptr;
  platform::Subscription stateSubscription_;
  platform::Subscription tilesSubscription_;
};

}  // namespace tamrin

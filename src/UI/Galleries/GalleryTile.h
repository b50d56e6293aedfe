#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <vector>

namespace tamrin {

// One tile of a preview gallery: a picture (filled and cropped; a faint placeholder while there
// is none) in a rounded frame, outlined in the accent colour while selected, over a one-line
// caption with an optional symbol. A button named by its caption, with a selected state.
class GalleryTileButton : public QAbstractButton {
  Q_OBJECT

 public:
  struct Caption {
    QString symbol;  // none when empty
    QColor symbolColor;
    QColor textColor;
    bool centred = false;
  };

  GalleryTileButton(const QString& name, QWidget* parent = nullptr);

  void setPicture(const QImage& picture);
  const QImage& picture() const { return picture_; }
  void setSelected(bool selected);
  bool isSelected() const { return selected_; }
  void setCaption(const Caption& caption);
  // The whole tile is drawn at 0.45 opacity and takes no clicks when not applicable.
  void setApplicable(bool applicable);
  // The tile's size: the picture is `pictureHeight` high and as wide as the tile.
  void setTileSize(int width, int pictureHeight);
  int pictureHeight() const { return pictureHeight_; }
  QRect pictureRect() const;
  QSize sizeHint() const override;

  static constexpr double cornerRadius = 6;
  static constexpr int captionSpacing = 3;
  static constexpr int minimumHeight = 32;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage picture_;
  bool selected_ = false;
  Caption caption_;
  int tileWidth_ = 88;
  int pictureHeight_ = 52;
};

// A grid of tiles: either columns of at least `minimumWidth` sharing the width, or a fixed count
// of fixed-width columns centred; `spacing` between columns and rows. Its height follows its
// width.
class GalleryGrid : public QWidget {
 public:
  explicit GalleryGrid(QWidget* parent = nullptr);

  void setAdaptiveColumns(int minimumWidth);
  void setFixedColumns(int count, int tileWidth);
  // The tiles, in order; the grid takes them as children.
  void setTiles(std::vector<GalleryTileButton*> tiles);
  const std::vector<GalleryTileButton*>& tiles() const { return tiles_; }
  int columnCount(int width) const;

  static constexpr int spacing = 6;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layoutTiles();

  std::vector<GalleryTileButton*> tiles_;
  int minimumWidth_ = 88;
  int fixedCount_ = 0;
  int fixedWidth_ = 0;
};

// The accessibility of the gallery tiles (once per process; tiles do it themselves).
void installGalleryAccessibility();

}  // namespace tamrin

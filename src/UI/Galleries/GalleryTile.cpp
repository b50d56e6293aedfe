/*
 * Draws the gallery tiles, arranges them in rows and describes them to assistive technology. A
 * tile derives its fixed size from its width, its picture height and its caption font. The grid
 * chooses the column width, passes it to the tiles in adaptive mode, and then reads their heights
 * back to place the rows. Setters that change a tile's look ask for a repaint, and paintEvent
 * draws everything from the stored fields.
 */
#include "UI/Galleries/GalleryTile.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

#include "UI/DesignSystem/Chrome.h"
#include "UI/DesignSystem/SystemColors.h"
#include "UI/Inspector/InspectorWidgets.h"

namespace tamrin {

namespace {

class GalleryTileAccessible : public QAccessibleWidget {
 public:
  explicit GalleryTileAccessible(GalleryTileButton* tile) : QAccessibleWidget(tile, QAccessible::Button) {}
  // The cast holds because the constructor accepts nothing but a GalleryTileButton.
  GalleryTileButton* tile() const { return static_cast<GalleryTileButton*>(widget()); }
  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name) return tile()->text();
    return QAccessibleWidget::text(kind);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.selectable = true;
    s.selected = tile()->isSelected();
    return s;
  }
  QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
  void doAction(const QString& name) override {
    // A press goes through click, so listeners get the same signals as from the mouse.
    if (name == pressAction() && tile()->isEnabled()) {
      tile()->click();
      return;
    }
    QAccessibleWidget::doAction(name);
  }
};

QAccessibleInterface* galleryAccessibleFactory(const QString&, QObject* object) {
  // Qt offers objects of other classes to this factory too; null lets it go on to the next one.
  if (auto* tile = dynamic_cast<GalleryTileButton*>(object)) return new GalleryTileAccessible(tile);
  return nullptr;
}

}  // namespace

void installGalleryAccessibility() {
  // The initializer of a function-local static runs once, so building many tiles registers a
  // single factory.
  static const bool installed = [] {
    QAccessible::installFactory(galleryAccessibleFactory);
    return true;
  }();
  (void)installed;
}

GalleryTileButton::GalleryTileButton(const QString& name, QWidget* parent) : QAbstractButton(parent) {
  installGalleryAccessibility();
  setText(name);
  setAccessibleName(name);
  setFont(InspectorWidgets::caption2Font());
  setFocusPolicy(Qt::TabFocus);
  setAttribute(Qt::WA_TranslucentBackground, true);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  caption_.symbolColor = toQColor(SystemColors::accent);
  caption_.textColor = Qt::white;
  // Comes after setFont because the tile's height includes the height of a caption line.
  setTileSize(tileWidth_, pictureHeight_);
}

void GalleryTileButton::setPicture(const QImage& picture) {
  // The cache key identifies the image data without comparing pixels. Setting the same image again
  // costs no repaint, while an equal picture loaded separately does.
  if (picture.cacheKey() == picture_.cacheKey() && picture.isNull() == picture_.isNull()) return;
  picture_ = picture;
  update();
}

void GalleryTileButton::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  update();
  // The event names the flag that changed, not its new value; a reader learns that from state, so
  // selected_ has to be updated before this.
  QAccessible::State changed;
  changed.selected = true;
  QAccessibleStateChangeEvent event(this, changed);
  QAccessible::updateAccessibility(&event);
}

void GalleryTileButton::setCaption(const Caption& caption) {
  caption_ = caption;
  update();
}

void GalleryTileButton::setApplicable(bool applicable) {
  if (applicable == isEnabled()) return;
  setEnabled(applicable);
  update();
}

void GalleryTileButton::setTileSize(int width, int pictureHeight) {
  tileWidth_ = std::max(width, 1);
  pictureHeight_ = std::max(pictureHeight, 1);
  // sizeHint reads the two fields above, so they must be set first. Both are at least 1, which
  // keeps the scale in paintEvent above zero.
  setFixedSize(sizeHint());
  update();
}

QRect GalleryTileButton::pictureRect() const { return QRect(0, 0, tileWidth_, pictureHeight_); }

QSize GalleryTileButton::sizeHint() const {
  const int captionHeight = QFontMetrics(font()).height();
  return QSize(tileWidth_, std::max(minimumHeight, pictureHeight_ + captionSpacing + captionHeight));
}

void GalleryTileButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  if (!isEnabled()) painter.setOpacity(0.45);

  const QRectF frame(pictureRect());
  QPainterPath shape;
  shape.addRoundedRect(frame, cornerRadius, cornerRadius);
  // The rounded clip applies to the picture alone; restoring the painter lifts it before the
  // outline and caption are drawn, while the opacity set earlier stays.
  painter.save();
  painter.setClipPath(shape);
  if (picture_.isNull()) {
    painter.fillRect(frame, QColor::fromRgbF(1, 1, 1, 0.08f));
  } else {
    // Filled and cropped around the centre.
    const QSizeF source = picture_.size();
    // The larger ratio covers the frame in both directions. A 160 by 90 picture in an 88 by 52
    // frame scales by about 0.578, so a part about 152.3 by 90 is shown, starting about 3.8 from
    // the left.
    const double scale = std::max(frame.width() / source.width(), frame.height() / source.height());
    const QSizeF shown(frame.width() / scale, frame.height() / scale);
    const QRectF from((source.width() - shown.width()) / 2, (source.height() - shown.height()) / 2, shown.width(),
                      shown.height());
    painter.drawImage(frame, picture_, from);
  }
  painter.restore();
  const double stroke = selected_ ? 2 : 1;
  painter.setPen(QPen(selected_ ? toQColor(SystemColors::accent) : QColor::fromRgbF(1, 1, 1, 0.12f), stroke));
  painter.setBrush(Qt::NoBrush);
  // A pen paints half its width on either side of the line, so the outline moves inward by that
  // half to stay inside the picture's frame. When selected, the inset is 1 and the radius drops
  // from 6 to 5.
  const QRectF inset = frame.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
  painter.drawRoundedRect(inset, cornerRadius - stroke / 2, cornerRadius - stroke / 2);

  const QFontMetrics metrics(font());
  QRect line(0, pictureHeight_ + captionSpacing, tileWidth_, metrics.height());
  if (!caption_.symbol.isEmpty()) {
    const int side = metrics.height();
    paintChromeSymbol(painter, QRectF(line.left(), line.top(), side, side), caption_.symbol, caption_.symbolColor);
    // The symbol takes a square as high as the text, and the caption is elided and aligned within
    // what is left.
    line.setLeft(line.left() + side + captionSpacing);
  }
  painter.setPen(caption_.textColor);
  painter.setFont(font());
  const QString shown = metrics.elidedText(text(), Qt::ElideRight, line.width());
  painter.drawText(line, (caption_.centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextSingleLine,
                   shown);
}

GalleryGrid::GalleryGrid(QWidget* parent) : QWidget(parent) {}

void GalleryGrid::setAdaptiveColumns(int minimumWidth) {
  minimumWidth_ = std::max(minimumWidth, 1);
  // Zero marks adaptive mode, which columnCount and layoutTiles test for.
  fixedCount_ = 0;
  layoutTiles();
}

void GalleryGrid::setFixedColumns(int count, int tileWidth) {
  fixedCount_ = std::max(count, 1);
  fixedWidth_ = std::max(tileWidth, 1);
  layoutTiles();
}

void GalleryGrid::setTiles(std::vector<GalleryTileButton*> tiles) {
  for (auto* old : tiles_) {
    // Tiles absent from the new list are destroyed, so callers must drop their pointers to them.
    // The deletion waits for the event loop, which lets a tile's own click handler replace the
    // tiles.
    if (std::find(tiles.begin(), tiles.end(), old) == tiles.end()) old->deleteLater();
  }
  tiles_ = std::move(tiles);
  for (auto* tile : tiles_) {
    tile->setParent(this);
    tile->show();
  }
  layoutTiles();
}

int GalleryGrid::columnCount(int width) const {
  if (fixedCount_ > 0) return fixedCount_;
  // A row of n columns has n - 1 gaps, so one gap is added to the width before dividing. With a
  // width of 300 and a minimum of 88, 306 / 94 gives 3 columns, which layoutTiles makes 96 wide
  // each.
  return std::max(1, (width + spacing) / (minimumWidth_ + spacing));
}

void GalleryGrid::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutTiles();
}

void GalleryGrid::layoutTiles() {
  const int columns = columnCount(width());
  const int tileWidth = fixedCount_ > 0 ? fixedWidth_ : std::max(1, (width() - spacing * (columns - 1)) / columns);
  const int rowWidth = tileWidth * columns + spacing * (columns - 1);
  // Centres the row, or starts it at the left edge when fixed columns are wider than the grid.
  const int left = std::max(0, (width() - rowWidth) / 2);
  int rowHeight = 0;
  int y = 0;
  for (std::size_t i = 0; i < tiles_.size(); ++i) {
    auto* tile = tiles_[i];
    const int column = static_cast<int>(i) % columns;
    if (column == 0 && i > 0) {
      // The tallest tile of the finished row decides where the next one starts, so tiles of
      // different heights do not overlap.
      y += rowHeight + spacing;
      rowHeight = 0;
    }
    // Must come before the height is read below, as it resizes the tile; the picture height stays
    // as it was.
    if (fixedCount_ == 0) tile->setTileSize(tileWidth, tile->pictureHeight());
    tile->move(left + column * (tileWidth + spacing), y);
    rowHeight = std::max(rowHeight, tile->height());
  }
  const int height = tiles_.empty() ? 0 : y + rowHeight;
  // Set only on a change, so that a resize which keeps the height does not disturb the surrounding
  // layout.
  if (minimumHeight() != height) setMinimumHeight(height);
}

}  // namespace tamrin

/*
 * Lays out one button per built-in style in a scrolling grid, sized from the widget's width and
 * the project's frame shape, and fills the buttons with pictures from a preview store. A new width
 * or a change in the editor state leads to refresh(), which sizes the tiles, asks the store for
 * pictures while the widget is visible and then calls updateTiles(). Tiles published by the store
 * lead straight to updateTiles(), with no new layout. Tile i belongs to styles_[i] throughout,
 * since both lists are filled once in the constructor.
 */
#include "UI/Galleries/TitleStyleGallery.h"

#include <QResizeEvent>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Editor/ViziState.h"
#include "Engine/DisplayNames/L10nDisplayNames.h"
#include "Localization/L10n.h"
#include "Platform/Json/SaturatingCast.h"
#include "UI/DesignSystem/SystemColors.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/Galleries/GalleryTile.h"
#include "UI/Inspector/InspectorWidgets.h"
#include "UI/Panels/PanelStyle.h"

namespace tamrin {

using namespace InspectorWidgets;

namespace {

// Infinity would pass the comparison alone, so finiteness is tested too; zero, negative values and
// NaN also fail.
bool positiveFinite(double value) { return std::isfinite(value) && value > 0; }

// Saturates because converting an out-of-range double straight to int is undefined in C++.
int points(double value) { return platform::saturatingInt32(std::round(value)); }

// Makes a deep copy, so the picture does not depend on the buffer's lifetime. Rows are copied one
// at a time because the buffer's stride, bytesPerRow, may be longer than width * 4.
QImage imageOf(const platform::PixelBuffer& bgra) {
  QImage image(bgra.width(), bgra.height(), QImage::Format_ARGB32_Premultiplied);
  const auto rowBytes = static_cast<std::size_t>(bgra.width()) * 4;
  for (int y = 0; y < bgra.height(); ++y)
    std::copy_n(bgra.baseAddress() + static_cast<std::size_t>(y) * bgra.bytesPerRow(), rowBytes, image.scanLine(y));
  return image;
}

QString tooltipOf(const TitleStyle& style) {
  return qs(L10n::trf("%1$@ — animation %2$@, position %3$@", std::nullopt,
                      {L10nDisplayNames::titleStyleName(style), displayName(style.animation), displayName(style.position)},
                      "Title style tile tooltip"));
}

}  // namespace

double TitleStyleGallery::aspect(const platform::CGSize& size) {
  if (positiveFinite(size.width) && positiveFinite(size.height)) return size.width / size.height;
  return 16.0 / 9.0;
}

int TitleStyleGallery::columnCount(const platform::CGSize& size) {
  // 1080 x 1920 gives 0.5625 and so 3 columns; a square frame gives exactly 1 and stays at 2, as
  // does an unusable size.
  return positiveFinite(size.width) && positiveFinite(size.height) && size.width / size.height < 1 ? 3 : 2;
}

// Fits the width first and falls back to the height limit. A 16:9 frame in 260 points with 2
// columns gives (260 - 6) / 2 = 127 by about 71.4. A 9:16 frame in 600 points with 3 columns gives
// 196 by about 348, over the limit of 150, so it becomes 84.375 by 150.
platform::CGSize TitleStyleGallery::tileSize(const platform::CGSize& renderSize, int columns, double availableWidth,
                                             double maxHeight) {
  const double width = positiveFinite(availableWidth) ? availableWidth : nominalWidth;
  const double ceiling = positiveFinite(maxHeight) ? maxHeight : maxTileHeight;
  const int count = std::max(columns, 1);
  // The floor of 1 covers widths smaller than the gaps: 4 points in 2 columns would give -1.
  const double tile = std::max((width - tileSpacing * (count - 1)) / count, 1.0);
  const double a = aspect(renderSize);
  if (tile / a <= ceiling) return {tile, tile / a};
  return {ceiling * a, ceiling};
}

TitleStyleGallery::TitleStyleGallery(ViziState& state, const platform::UUID& titleID, QWidget* parent,
                                     std::unique_ptr<TitleStylePreviewStore> previews)
    : QWidget(parent),
      state_(state),
      titleID_(titleID),
      previews_(previews ? std::move(previews) : std::make_unique<TitleStylePreviewStore>()),
      styles_(TitleStyleLibrary::builtIn()) {
  setObjectName(QStringLiteral("inspector.titleStyleGallery"));
  auto* layout = column(this, 6);
  layout->addWidget(sectionTitle(loc("Style preset", "Title style menu"), this));
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->viewport()->setAutoFillBackground(false);
  grid_ = new GalleryGrid;
  std::vector<GalleryTileButton*> tiles;
  for (const auto& style : styles_) {
    auto* tile = new GalleryTileButton(qs(L10nDisplayNames::titleStyleName(style)), grid_);
    tile->setToolTip(tooltipOf(style));
    // The style is captured by value, so the click does not depend on the loop variable, which is
    // gone by then.
    connect(tile, &QAbstractButton::clicked, this, [this, style] { state_.applyTitleStyle(style, titleID_); });
    tiles.push_back(tile);
  }
  grid_->setTiles(std::move(tiles));
  scroll_->setWidget(grid_);
  layout->addWidget(scroll_);

  tilesSubscription_ = previews_->tiles.subscribe([this](const TitleStylePreviewStore::Tiles&) { updateTiles(); });
  stateSubscription_ = PanelStyle::refreshOnChange(*this, state_, [this] { refresh(); });
  // No resize has arrived yet, so this first layout uses contentWidth_'s starting value,
  // nominalWidth.
  refresh();
}

// Both callbacks capture this, so the subscriptions are given up first, while the store and the
// grid they reach still exist.
TitleStyleGallery::~TitleStyleGallery() {
  tilesSubscription_ = {};
  stateSubscription_ = {};
}

const std::vector<GalleryTileButton*>& TitleStyleGallery::tiles() const { return grid_->tiles(); }

int TitleStyleGallery::columnCount() const {
  const auto& project = state_.project();
  return columnCount(platform::CGSize{static_cast<double>(project.renderWidth()), static_cast<double>(project.renderHeight())});
}

platform::CGSize TitleStyleGallery::tileSize(double width) const {
  const auto& project = state_.project();
  const platform::CGSize render{static_cast<double>(project.renderWidth()), static_cast<double>(project.renderHeight())};
  // A side under one pixel takes the 16/9 shape.
  const platform::CGSize shape = render.width >= 1 && render.height >= 1 ? render : platform::CGSizeZero;
  return tileSize(shape, columnCount(), width, maxTileHeight);
}

TitleStylePreviewRequest TitleStyleGallery::request() const {
  const auto size = tileSize(contentWidth_);
  const auto title = state_.title(titleID_);
  std::string text = title ? TitleStyleLibrary::previewText(*title)
                           : L10n::tr("Your title", {}, "Title style preview sample text");
  const auto& project = state_.project();
  // Doubled sides are rounded in make(): a tile of 127 by 71.4375 asks for 254 by 143 pixels.
  return TitleStylePreviewRequest::make(std::move(text), {2 * size.width, 2 * size.height}, project.renderWidth(),
                                        project.renderHeight());
}

std::optional<std::string> TitleStyleGallery::matchingStyleName() const {
  const auto title = state_.title(titleID_);
  if (!title) return std::nullopt;
  const auto style = TitleStyleLibrary::matchingStyle(*title);
  if (!style) return std::nullopt;
  return style->name;
}

// Changes of height alone are ignored, because refresh() itself sets the scroll area's height and
// can so cause another resize.
void TitleStyleGallery::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A zero width is a collapsed layout pass, not a measurement.
  if (event->size().width() > 0 && event->size().width() != contentWidth_) {
    contentWidth_ = event->size().width();
    refresh();
  }
}

void TitleStyleGallery::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // While hidden, refresh() asks for no tiles, so showing the widget must. Spontaneous events come
  // from the window system, for instance on restoring a minimised window, and need no new request.
  if (!event->spontaneous()) requestTiles(true);
}

void TitleStyleGallery::requestTiles(bool always) {
  auto next = request();
  // The store cancels its pending render on each call, so repeating an equal request after every
  // state change would keep restarting the debounce.
  if (!always && requested_ == next) return;
  requested_ = next;
  previews_->refresh(next, styles_, TitleStylePreviewWork::debounceNanoseconds);
}

void TitleStyleGallery::refresh() {
  const auto size = tileSize(contentWidth_);
  for (auto* tile : grid_->tiles()) tile->setTileSize(std::max(1, points(size.width)), std::max(1, points(size.height)));
  grid_->setFixedColumns(columnCount(), std::max(1, points(size.width)));
  scroll_->setFixedHeight(std::min(maximumScrollHeight, grid_->minimumHeight()));
  if (isVisible()) requestTiles(false);
  // Needed even when nothing was requested: an edit can change which style matches while the
  // request stays equal.
  updateTiles();
}

QImage TitleStyleGallery::pictureOf(const std::string& styleName) {
  const auto& shown = previews_->tiles.value();
  const auto tile = shown.find(styleName);
  if (tile == shown.end() || !tile->second) return {};
  // A first lookup inserts a null image, which the next line fills; later calls reuse the
  // converted picture.
  auto& picture = pictures_[tile->second.get()];
  if (picture.isNull()) picture = imageOf(*tile->second);
  return picture;
}

void TitleStyleGallery::updateTiles() {
  const auto& shown = previews_->tiles.value();
  // The keys are raw addresses, so entries for buffers no longer shown go before any lookup.
  // Otherwise a new buffer allocated at a freed address would get the old picture.
  std::erase_if(pictures_, [&](const auto& item) {
    return std::none_of(shown.begin(), shown.end(), [&](const auto& tile) { return tile.second.get() == item.first; });
  });
  const auto matching = matchingStyleName();
  const auto& tiles = grid_->tiles();
  for (std::size_t i = 0; i < tiles.size() && i < styles_.size(); ++i) {
    // An empty optional equals no name, so no tile is marked when the title is gone or matches no
    // style.
    const bool selected = matching == styles_[i].name;
    auto* tile = tiles[i];
    tile->setPicture(pictureOf(styles_[i].name));
    tile->setSelected(selected);
    GalleryTileButton::Caption caption;
    caption.textColor = selected ? toQColor(SystemColors::accent) : QColor::fromRgbF(1, 1, 1, 0.75f);
    caption.centred = true;
    tile->setCaption(caption);
  }
}

}  // namespace tamrin

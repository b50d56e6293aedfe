/*
 * Builds a gallery of look tiles in two groups, with a folder button, an amount slider and a
 * remove button, and keeps them in step with the editor state. A state change runs refresh(),
 * which refills the groups, shows or hides the optional rows and asks the preview store for new
 * pictures if the preview identity changed. The store publishes its tiles later, and their arrival
 * runs updateTiles(), which pairs tiles with entries by index. Clicks go to the state, not to the
 * widgets. While the section is hidden, refresh() merely sets stale_, and showEvent() catches up.
 */
#include "UI/Galleries/LookGallerySection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

#include "Editor/ViziState.h"
#include "Engine/Color/LUTLibrary.h"
#include "Engine/Document/BuiltInLookLibrary.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/DesignSystem/SystemColors.h"
#include "UI/Galleries/GalleryTile.h"
#include "UI/Inspector/InspectorSlider.h"
#include "UI/Inspector/InspectorWidgets.h"
#include "UI/Panels/PanelStyle.h"

namespace tamrin {

using namespace InspectorWidgets;

namespace {

constexpr int kPictureHeight = 52;
constexpr int kMinimumColumnWidth = 88;
constexpr int kRowHeight = 86;
// Two full rows take 172 points, so a group at this cap shows 68 points of a third row and scrolls
// for the rest.
constexpr int kMaximumGroupHeight = 240;

QString hdrNoteText() {
  return loc("Looks are skipped on HDR projects — creative LUTs are Rec.709-only and would clip in BT.2020-linear.",
             "HDR look skip explanation");
}

// The image gets its own copy of the pixels, so it stays valid after the bitmap is released. The
// bitmap's rows are packed at width * 4 bytes, and going through scanLine() leaves the row stride
// of the target to Qt.
QImage imageOf(const LookBitmap& bitmap) {
  QImage image(bitmap.width, bitmap.height, QImage::Format_RGBA8888_Premultiplied);
  for (int y = 0; y < bitmap.height; ++y) {
    std::copy_n(&bitmap.rgba[static_cast<std::size_t>(y) * bitmap.width * 4], static_cast<std::size_t>(bitmap.width) * 4,
                image.scanLine(y));
  }
  return image;
}

}  // namespace

LookGallerySection::LookGallerySection(ViziState& state, QWidget* parent, std::unique_ptr<LookPreviewStore> previews)
    : QWidget(parent), state_(state), previews_(previews ? std::move(previews) : std::make_unique<LookPreviewStore>()) {
  setObjectName(QStringLiteral("inspector.lookGallery"));
  auto* layout = column(this, 6);

  auto* header = row(6);
  header->addWidget(sectionTitle(loc("Look LUT", "Creative LUT heading"), this));
  header->addStretch();
  folder_ = new QPushButton(loc("Folder…", "Creative LUT action"), this);
  folder_->setFont(captionFont());
  connect(folder_, &QPushButton::clicked, this, [this] { state_.presentLUTFolderPanel(); });
  header->addWidget(folder_);
  layout->addLayout(header);

  hdrNote_ = PanelStyle::plainLabel(hdrNoteText(), this, PanelStyle::Font::caption2, PanelStyle::orange(0.9), false, true);
  layout->addWidget(hdrNote_);

  layout->addWidget(makeGroup(loc("Built-in looks", "Built-in look gallery heading"), builtIn_));
  // makeGroup() is what creates the scroll area, so this pointer can be taken only after the call
  // above.
  builtInScroll_ = builtIn_.scroll;
  userGroup_ = makeGroup(loc("Your LUTs", "User look gallery heading"), user_);
  userScroll_ = user_.scroll;
  layout->addWidget(userGroup_);
  empty_ = supportingNote(loc("Choose a folder of .cube files", "Creative LUT empty state"), this);
  layout->addWidget(empty_);

  amountBlock_ = new QWidget(this);
  auto* amountColumn = column(amountBlock_, 1);
  amount_ = new InspectorSlider(loc("Amount", "Creative LUT slider"), {0.0, 1.0}, InspectorSliderA11y::Unit::percent,
                                [this](double value) { state_.setInspectorLookAmount(value); }, amountBlock_);
  amountColumn->addWidget(amount_);
  layout->addWidget(amountBlock_);
  remove_ = new QPushButton(loc("Remove Look", "Creative LUT action"), this);
  remove_->setFont(captionFont());
  connect(remove_, &QPushButton::clicked, this, [this] { state_.clearInspectorLook(); });
  auto* removeRow = row(0);
  removeRow->addWidget(remove_);
  removeRow->addStretch();
  layout->addLayout(removeRow);

  // Both callbacks reach into the grids, notes and slider, so they are connected once all of those
  // exist.
  tilesSubscription_ = previews_->tiles.subscribe([this](const LookPreviewStore::Tiles&) { updateTiles(); });
  stateSubscription_ = PanelStyle::refreshOnChange(*this, state_, [this] { refresh(); });
  // A widget still under construction is not visible, so this call just marks the section stale;
  // the first showEvent() fills it.
  refresh();
}

LookGallerySection::~LookGallerySection() {
  // Both callbacks capture this, so they are given up before the members they use are destroyed.
  tilesSubscription_ = {};
  stateSubscription_ = {};
}

QWidget* LookGallerySection::makeGroup(const QString& title, Group& group) {
  auto* box = new QWidget(this);
  auto* layout = column(box, 6);
  layout->addWidget(supportingNote(title, box));
  group.scroll = new QScrollArea(box);
  group.scroll->setFrameShape(QFrame::NoFrame);
  group.scroll->setWidgetResizable(true);
  group.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  group.scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  group.scroll->viewport()->setAutoFillBackground(false);
  group.grid = new GalleryGrid;
  group.grid->setAdaptiveColumns(kMinimumColumnWidth);
  // The grid is created without a parent; setWidget() hands it to the scroll area, which then owns
  // it and, being resizable, fits it to the viewport.
  group.scroll->setWidget(group.grid);
  layout->addWidget(group.scroll);
  return box;
}

std::vector<GalleryTileButton*> LookGallerySection::tiles() const {
  auto all = builtIn_.grid->tiles();
  const auto& user = user_.grid->tiles();
  all.insert(all.end(), user.begin(), user.end());
  return all;
}

int LookGallerySection::groupHeight(std::size_t entryCount) {
  // Rounds up to whole rows of two and keeps one row's height for an empty group. Three entries
  // make 2 rows and 172 points; five make 3 rows, whose 258 points are cut to 240.
  const std::size_t rows = entryCount == 0 ? 1 : (entryCount + 1) / 2;
  return static_cast<int>(std::min<std::size_t>(kRowHeight * rows, kMaximumGroupHeight));
}

bool LookGallerySection::isHDR() const { return tamrin::isHDR(state_.project().deliveryTarget); }

std::optional<VideoClip> LookGallerySection::previewClip() const {
  if (auto selected = state_.selectedClip(); selected && state_.selectedClipTrackKind() == VideoTrack::Kind::video)
    return selected;
  for (const auto& track : state_.project().tracks) {
    if (track.kind != VideoTrack::Kind::video) continue;
    // Only the first video track is looked at.
    if (track.clips.empty()) return std::nullopt;
    return track.clips[0];
  }
  return std::nullopt;
}

// Collects what the pictures depend on. The frame is taken at the clip's source start, not at the
// playhead, so scrubbing does not change the identity. With no clip, sourceURL stays empty and the
// store falls back to its reference chart.
LookPreviewIdentity LookGallerySection::previewIdentity() const {
  LookPreviewIdentity identity;
  if (const auto clip = previewClip()) {
    identity.sourceURL = clip->source.resolve();
    identity.time = clip->sourceStart.cmTime();
    identity.inputSpace = clip->color().inputSpace;
  }
  identity.looks = LUTLibrary::builtIn();
  const auto& user = state_.lutEntries();
  identity.looks.insert(identity.looks.end(), user.begin(), user.end());
  identity.isHDR = isHDR();
  return identity;
}

// Asks about the selected clip alone, not the fallback that previewClip() may return, so the tiles
// can show a clip's frame while none of them is ticked. Paths are compared in their persisted
// form, the one matched against the clip's look.
bool LookGallerySection::isCurrentLook(const LUTEntry& entry) const {
  const auto clip = state_.selectedClip();
  if (!clip || !clip->color().look) return false;
  return clip->color().look->path == LUTLibrary::persistedPath(entry);
}

std::string LookGallerySection::displayName(const LUTEntry& entry) const {
  return builtInLookName(entry, LUTLibrary::bundledURL);
}

void LookGallerySection::fillGroup(Group& group, const std::vector<LUTEntry>& entries) {
  group.scroll->setFixedHeight(groupHeight(entries.size()));
  // State changes are frequent and most leave the list alone; keeping the existing tiles then
  // avoids rebuilding the widgets. The tile count is checked too, so entries and tiles must agree
  // before the work is skipped.
  if (entries == group.entries && group.grid->tiles().size() == entries.size()) return;
  // Entries and grid tiles share one order, and updateTiles() relies on it to match them by index.
  group.entries = entries;
  std::vector<GalleryTileButton*> tiles;
  for (const auto& entry : entries) {
    auto* tile = new GalleryTileButton(qs(displayName(entry)), group.grid);
    tile->setTileSize(kMinimumColumnWidth, kPictureHeight);
    // The entry is captured by value because group.entries may be replaced while the button lives.
    connect(tile, &QAbstractButton::clicked, this, [this, entry] { state_.applyInspectorLook(entry); });
    tiles.push_back(tile);
  }
  group.grid->setTiles(std::move(tiles));
}

void LookGallerySection::refresh() {
  // Nothing of it is drawn while it is hidden (at start-up, on another tab): the built-in looks
  // are read and the tiles made once it shows.
  stale_ = !isVisible();
  if (stale_) return;
  fillGroup(builtIn_, LUTLibrary::builtIn());
  const auto& user = state_.lutEntries();
  fillGroup(user_, user);
  showIf(*userGroup_, !user.empty());
  showIf(*empty_, user.empty());
  showIf(*hdrNote_, isHDR());

  const auto clip = state_.selectedClip();
  const bool hasLook = clip && clip->color().look;
  showIf(*amountBlock_, hasLook);
  showIf(*remove_, hasLook);
  if (hasLook) amount_->setValue(clip->color().look->amount);

  if (isVisible()) {
    auto identity = previewIdentity();
    // The amount and the applied look are not part of the identity, so changing them starts no
    // render. Without this test, each state change would empty the tiles and render them again.
    if (!shownIdentity_ || *shownIdentity_ != identity) {
      shownIdentity_ = identity;
      previews_->refresh(identity);
    }
  }
  // Needed even when no render starts, since the ticked tile may have changed.
  updateTiles();
}

void LookGallerySection::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous show events come from the window system, for example when a minimized window is
  // restored, and do not call for a new render.
  if (event->spontaneous()) return;
  // Each time the section comes on screen it renders afresh.
  if (stale_) {
    // Forgetting the identity makes refresh() ask for a render even if nothing changed since the
    // last one. The widget already counts as visible here, so refresh() does not stop at its stale
    // check.
    shownIdentity_.reset();
    refresh();
    return;
  }
  // The groups were filled before and no state change came while hidden, so only the pictures are
  // made anew.
  shownIdentity_ = previewIdentity();
  previews_->refresh(*shownIdentity_);
  updateTiles();
}

QImage LookGallerySection::pictureOf(const LUTEntry& entry) {
  const auto& shown = previews_->tiles.value();
  const auto tile = shown.find(entry.url.string());
  if (tile == shown.end() || !tile->second) return {};
  // Keyed by the bitmap, not the entry, so looks that share one bitmap, as on HDR projects, also
  // share one converted image.
  auto& picture = pictures_[tile->second.get()];
  if (picture.isNull()) picture = imageOf(*tile->second);
  return picture;
}

void LookGallerySection::updateTiles() {
  // Pictures of tiles no longer published go.
  const auto& shown = previews_->tiles.value();
  // The keys are bare addresses that keep no bitmap alive, and a later bitmap may land on a freed
  // address. Entries therefore go as soon as an update finds their bitmap missing from the
  // published tiles.
  std::erase_if(pictures_, [&](const auto& item) {
    return std::none_of(shown.begin(), shown.end(), [&](const auto& tile) { return tile.second.get() == item.first; });
  });
  const bool hdr = isHDR();
  const QColor accent = toQColor(SystemColors::accent);
  for (auto* group : {&builtIn_, &user_}) {
    const auto& tiles = group->grid->tiles();
    for (std::size_t i = 0; i < tiles.size() && i < group->entries.size(); ++i) {
      const auto& entry = group->entries[i];
      auto* tile = tiles[i];
      const bool current = isCurrentLook(entry);
      // An entry that is not valid gets no picture, a red symbol and no way to apply it. A valid
      // one whose tile has not arrived yet also has an empty picture but stays applicable, unless
      // the project is HDR.
      tile->setPicture(entry.valid ? pictureOf(entry) : QImage());
      tile->setSelected(current);
      GalleryTileButton::Caption caption;
      caption.symbol = current ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle");
      caption.symbolColor = entry.valid ? accent : QColor(Qt::red);
      caption.textColor = Qt::white;
      tile->setCaption(caption);
      tile->setApplicable(entry.valid && !hdr);
      tile->setToolTip(hdr ? hdrNoteText() : tile->text());
    }
  }
}

}  // namespace tamrin

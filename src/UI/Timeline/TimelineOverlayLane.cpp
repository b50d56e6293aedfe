/*
 * Lists the project's titles and stickers as block items, gives each block its position and width,
 * and handles dragging, selecting and removing. The first drag step for an item fixes the mode and
 * the anchor span in the shared view state, and later steps rewrite only the preview from that
 * anchor. The geometry reads the preview back through displayedSpan, while the editor state stays
 * untouched until overlayDragEnded commits the result and clears the drag.
 */
#include "UI/Timeline/TimelineOverlayLane.h"

#include <algorithm>
#include <cctype>

#include "Editor/ViziState.h"
#include "Localization/L10n.h"

namespace tamrin {

using platform::CMTimeGetSeconds;
using Item = TimelineOverlayLane::OverlayBlockItem;

namespace {

// Empty text counts as blank too. The unsigned char parameter matters because isspace is undefined
// for negative values, which non-ASCII bytes have where char is signed.
bool isBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

}  // namespace

std::vector<Item> TimelineOverlayLane::overlayBlockItems(const VideoProject& project) {
  std::vector<Item> items;
  items.reserve(project.titles.size() + project.stickers.size());
  for (const auto& title : project.titles) {
    items.push_back({title.id, true,
                     isBlank(title.text) ? L10n::tr("Title", {}, "Empty title block fallback") : title.text,
                     CMTimeGetSeconds(title.start.cmTime()), CMTimeGetSeconds(title.duration.cmTime())});
  }
  for (const auto& sticker : project.stickers) {
    items.push_back({sticker.id, false, sticker.fileNameForDisplay(), CMTimeGetSeconds(sticker.start.cmTime()),
                     CMTimeGetSeconds(sticker.duration.cmTime())});
  }
  return items;
}

TimelineGeometry::OverlaySpan TimelineOverlayLane::displayedSpan(const Item& item) const {
  if (view_.overlayDragID == item.id && view_.overlayPreview) return *view_.overlayPreview;
  return {item.start, item.duration};
}

bool TimelineOverlayLane::isSelected(const Item& item) const {
  return item.isTitle ? state_.selectedTitleID() == item.id : state_.selectedStickerID() == item.id;
}

double TimelineOverlayLane::blockX(const Item& item, double pps) const { return pps * displayedSpan(item).start; }

TimelineOverlayLane::OverlayBlock TimelineOverlayLane::overlayBlockView(const Item& item, double pps) const {
  return {item.label, item.isTitle, TimelineGeometry::blockWidth(pps, displayedSpan(item).duration), blockHeight,
          isSelected(item)};
}

void TimelineOverlayLane::overlayDrag(const Item& item, double width, double pps, double startX, double translationX) {
  if (view_.overlayDragID != item.id) {
    const double x = startX - pps * item.start;
    const double edge = std::min(width / 3, 16.0);
    // At width 90 the edge zones are 16 wide, so x up to 16 trims the start and x from 74 the end;
    // at width 30 they shrink to 10, leaving the middle third for moving.
    view_.overlayDragMode = x <= edge ? DragMode::trimStart : (x >= width - edge ? DragMode::trimEnd : DragMode::move);
    view_.overlayDragID = item.id;
    view_.overlayAnchor = TimelineGeometry::OverlaySpan{item.start, item.duration};
  }
  // The negated test also stops NaN. The drag has begun by now, but without a preview the block
  // keeps showing its stored span.
  if (!view_.overlayAnchor || !(pps > 0)) return;
  const auto [s0, d0] = *view_.overlayAnchor;
  const double dt = translationX / pps;
  const double t = std::max(s0 + dt, 0.0);
  const double frame = 1 / std::max(state_.frameRate(), 1.0);
  switch (view_.overlayDragMode) {
    case DragMode::move:
      view_.overlayPreview = TimelineGeometry::OverlaySpan{t, d0};
      break;
    case DragMode::trimStart: {
      // The end stays put and one frame remains: a block at 2 s lasting 3 s at 30 fps can start no
      // later than about 4.967 s.
      const double start = std::min(t, s0 + d0 - frame);
      view_.overlayPreview = TimelineGeometry::OverlaySpan{start, s0 + d0 - start};
      break;
    }
    case DragMode::trimEnd:
      view_.overlayPreview = TimelineGeometry::OverlaySpan{s0, std::max(d0 + dt, frame)};
      break;
  }
}

void TimelineOverlayLane::overlayDragEnded(const Item& item) {
  if (view_.overlayDragID && view_.overlayPreview) {
    const auto id = *view_.overlayDragID;
    const auto [start, duration] = *view_.overlayPreview;
    const bool setsStart = view_.overlayDragMode != DragMode::trimEnd;
    const bool setsDuration = view_.overlayDragMode != DragMode::move;
    // The id comes from the view state but the kind from `item`, so callers must pass the item
    // being dragged.
    if (setsStart) item.isTitle ? state_.setTitleStart(id, start) : state_.setStickerStart(id, start);
    if (setsDuration) item.isTitle ? state_.setTitleDuration(id, duration) : state_.setStickerDuration(id, duration);
  }
  view_.overlayDragID.reset();
  view_.overlayAnchor.reset();
  view_.overlayPreview.reset();
}

void TimelineOverlayLane::tap(const Item& item) {
  state_.select(item.isTitle ? ViziSelection::title(item.id) : ViziSelection::sticker(item.id));
}

void TimelineOverlayLane::remove(const Item& item) {
  item.isTitle ? state_.removeTitle(item.id) : state_.removeSticker(item.id);
}

}  // namespace tamrin

/*
 * Returns a copy of the project in which the sticker with the synthesized id has become the drawn
 * bar, timed to the editable range or to its overlap with `fillRange`. Without such a sticker, a
 * positive duration, an overlap or a PNG, the project comes back unchanged. The PNG is written
 * before the copy is touched, so no half-set sticker gets out.
 */
#include "Engine/Overlays/ProgressOverlayApplication.h"

#include <algorithm>

#include "Engine/Overlays/ProgressBarAsset.h"

namespace tamrin {

VideoProject applyingProgressOverlay(const VideoProject& project, const std::optional<platform::CMTimeRange>& fillRange) {
  const platform::UUID id = ProgressOverlay::synthesizedStickerID();
  const auto found = std::find_if(project.stickers.begin(), project.stickers.end(),
                                  [&](const Sticker& sticker) { return sticker.id == id; });
  if (found == project.stickers.end()) return project;
  const ProgressOverlay style =
      found->progressBar.value_or(ProgressOverlay(ProgressOverlay::defaultColor, ProgressOverlay::defaultHeight));

  const platform::CMTime duration = project.editableDuration();
  const platform::CMTimeRange editable = platform::CMTimeRangeMake(platform::CMTimeMake(0, duration.timescale), duration);
  if (!platform::CMTimeRangeIsValid(editable) ||
      platform::CMTimeCompare(duration, platform::CMTimeMake(0, duration.timescale)) <= 0)
    return project;

  // A missing, invalid or empty `fillRange` means the whole editable range. With 0–10 s editable,
  // 8–12 s fills 8–10 s.
  platform::CMTimeRange fill = editable;
  if (fillRange && platform::CMTimeRangeIsValid(*fillRange) && !platform::CMTimeRangeIsEmpty(*fillRange)) {
    // Touching or disjoint ranges give an empty overlap here; either way there is nothing to fill.
    fill = platform::CMTimeRangeGetIntersection(*fillRange, editable);
    if (!platform::CMTimeRangeIsValid(fill) || platform::CMTimeRangeIsEmpty(fill)) return project;
  }

  const auto png = ProgressBarAsset::write(style, project.renderSize());
  if (!png) return project;

  VideoProject updated = project;
  // `found` points into `project`, so its index is carried over to the copy.
  Sticker& sticker = updated.stickers[static_cast<std::size_t>(found - project.stickers.begin())];
  sticker.source = MediaReference::make(*png);
  sticker.start = CodableCMTime(fill.start);
  sticker.duration = CodableCMTime(fill.duration);
  sticker.centerX = 0.5;
  sticker.centerY = 0.5;
  sticker.scale = 1;
  sticker.animation = TitleAnimation::progressFill;
  sticker.progressBar = style;
  return updated;
}

}  // namespace tamrin

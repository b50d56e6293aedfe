#include "Engine/Composition/ProgressOverlayApplication.h"

#include <algorithm>

#include "Engine/CompositionPlan/CompositionPlan.h"
#include "Engine/Document/ProgressBarSticker.h"
#include "Engine/Overlays/ProgressBarAsset.h"

namespace tamrin {

VideoProject applyingProgressOverlay(const VideoProject& project, const std::optional<platform::CMTimeRange>& fillRange) {
  const auto found = std::find_if(project.stickers.begin(), project.stickers.end(), isProgressBarSticker);
  if (found == project.stickers.end()) return project;
  const ProgressOverlay style =
      found->progressBar.value_or(ProgressOverlay(ProgressOverlay::defaultColor, ProgressOverlay::defaultHeight));

  // The reel as it plays: transitions shorten it below the timeline's editable end, and the bar
  // itself never counts, so switching it on cannot lengthen what it measures.
  const platform::CMTime duration = CompositionPlan::composedDuration(project);
  const platform::CMTimeRange reel = platform::CMTimeRangeMake(platform::CMTimeMake(0, duration.timescale), duration);
  if (!platform::CMTimeRangeIsValid(reel) ||
      platform::CMTimeCompare(duration, platform::CMTimeMake(0, duration.timescale)) <= 0)
    return project;

  platform::CMTimeRange fill = reel;
  if (fillRange && platform::CMTimeRangeIsValid(*fillRange) && !platform::CMTimeRangeIsEmpty(*fillRange)) {
    // Touching or disjoint ranges give an empty overlap here; either way there is nothing to fill.
    fill = platform::CMTimeRangeGetIntersection(*fillRange, reel);
    if (!platform::CMTimeRangeIsValid(fill) || platform::CMTimeRangeIsEmpty(fill)) return project;
  }

  const auto png = ProgressBarAsset::write(style, project.renderSize());
  if (!png) return project;

  VideoProject updated = project;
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

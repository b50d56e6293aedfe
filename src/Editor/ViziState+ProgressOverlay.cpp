/*
 * Keeps the project's progress bar as a sticker that isProgressBarSticker recognises, so the bar's
 * state is read from the project and no separate flag exists here. Reading and styling use the
 * first such sticker, while switching off removes every one.
 */
#include <algorithm>
#include <cmath>

#include "Editor/ViziState.h"
#include "Engine/Document/ProgressBarSticker.h"

namespace tamrin {

namespace {

std::optional<std::size_t> progressStickerIndex(const VideoProject& project) {
  const auto& stickers = project.stickers;
  const auto at = std::find_if(stickers.begin(), stickers.end(), isProgressBarSticker);
  if (at == stickers.end()) return std::nullopt;
  return static_cast<std::size_t>(at - stickers.begin());
}

}  // namespace

bool ViziState::hasProgressOverlay() const { return progressStickerIndex(project()).has_value(); }

// No value means either that there is no bar or that its sticker carries no style.
std::optional<ProgressOverlay> ViziState::progressOverlayStyle() const {
  const auto index = progressStickerIndex(project());
  if (!index) return std::nullopt;
  return project().stickers[*index].progressBar;
}

void ViziState::setProgressOverlayEnabled(bool enabled) {
  if (!enabled) {
    modifyProject([](VideoProject& p) { std::erase_if(p.stickers, isProgressBarSticker); });
    return;
  }
  // Switching on twice adds no second bar and keeps the style of the first.
  if (hasProgressOverlay()) return;
  // The bar has no file behind it, so its reference is empty. It starts at zero and takes the
  // project's editable duration as it is now.
  Sticker bar(ProgressOverlay::synthesizedStickerID(), MediaReference(std::nullopt, "", std::nullopt),
              platform::CMTimeMake(0, 1), CodableCMTime(project().editableDuration()).cmTime(), 0.5, 0.5, 1.0);
  bar.rotationDegrees = 0;
  bar.opacity = 1.0;
  bar.animation = TitleAnimation::progressFill;
  bar.progressBar = ProgressOverlay(ProgressOverlay::defaultColor, ProgressOverlay::defaultHeight);
  modifyProject([&](VideoProject& p) { p.stickers.push_back(std::move(bar)); });
}

void ViziState::setProgressOverlay(const ProgressOverlayField& field) {
  // Just the field being changed is tested. The test comes before the bar is created, so a height
  // that is not a number adds no bar.
  const bool finiteField = field.kind == ProgressOverlayField::Kind::height
                               ? std::isfinite(field.height)
                               : std::isfinite(field.color.r) && std::isfinite(field.color.g) &&
                                     std::isfinite(field.color.b);
  if (!finiteField) return;
  if (!hasProgressOverlay()) setProgressOverlayEnabled(true);
  // Looked up after the bar may have been added, since the index depends on the current stickers.
  const auto index = progressStickerIndex(project());
  if (!index) return;
  // Starting from the stored style keeps the other field: a new colour leaves the height as it
  // was.
  ProgressOverlay style = project().stickers[*index].progressBar.value_or(
      ProgressOverlay(ProgressOverlay::defaultColor, ProgressOverlay::defaultHeight));
  if (field.kind == ProgressOverlayField::Kind::color) {
    style.color = field.color;
  } else {
    style.setHeightFraction(field.height);
  }
  modifyProject([&](VideoProject& p) { p.stickers[*index].progressBar = style; });
}

}  // namespace tamrin

/*
 * Gives the progress bar's style its fixed sticker id, its height limits and its JSON form.
 * Reading passes through the constructor, so a height from a document is clamped like one set in
 * code.
 */
#include "Engine/Document/ProgressOverlay.h"

#include "Engine/Document/JsonFields.h"

namespace tamrin {

platform::UUID ProgressOverlay::synthesizedStickerID() {
  // Parsed once, on the first call; the dereference relies on the literal being a well-formed
  // UUID.
  static const platform::UUID id = *platform::UUID::parse("70726F67-7265-7373-0000-4F564C415930");
  return id;
}

double ProgressOverlay::clampedHeight(double height) {
  // NaN fails both comparisons of the platform's clamp and stays; keep the bar drawable instead.
  if (height != height) return defaultHeight;
  // For example, 0.5 becomes 0.08, and 0 or a negative height becomes 0.002.
  if (height <= minimumHeight) return minimumHeight;
  if (height > maximumHeight) return maximumHeight;
  return height;
}

nlohmann::json toJson(const ProgressOverlay& overlay) {
  return {{"color", toJson(overlay.color)}, {"heightFraction", overlay.heightFraction()}};
}

ProgressOverlay progressOverlayFromJson(const nlohmann::json& json) {
  fields::requireObject(json, "ProgressOverlay");
  const auto* color = fields::member(json, "color");
  return ProgressOverlay(color ? rgbColorFromJson(*color) : ProgressOverlay::defaultColor,
                         fields::numberOr(json, "heightFraction", ProgressOverlay::defaultHeight));
}

}  // namespace tamrin

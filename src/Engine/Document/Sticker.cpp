/*
 * Turns a sticker into JSON and back, and computes where its image lands on the canvas. Reading
 * builds the sticker with zero times, then fills the fields from their keys or from defaults. The
 * 0.03…1 limit on the scale is applied while reading, not in the constructor, so the placement
 * code keeps a smaller floor of its own for stickers made or changed in code.
 */
#include "Engine/Document/Sticker.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Engine/Document/DocumentFields.h"
#include "Engine/Document/DocumentText.h"
#include "Engine/Document/JsonFields.h"
#include "Platform/System/PathName.h"

namespace tamrin {

Sticker::Sticker(const platform::UUID& id, MediaReference source, const platform::CMTime& start,
                 const platform::CMTime& duration, double centerX, double centerY, double scale)
    : id(id), source(std::move(source)), start(start), duration(duration), centerX(centerX), centerY(centerY),
      scale(scale) {}

platform::CMTimeRange Sticker::timeRange() const {
  return platform::CMTimeRangeMake(start.cmTime(), duration.cmTime());
}

platform::CGAffineTransform Sticker::affine(const platform::CGSize& sourceSize,
                                            const platform::CGSize& renderSize) const {
  // Written as a negated test so that a NaN size also ends here, as does the zero width that would
  // divide by zero below.
  if (!(sourceSize.width > 0 && sourceSize.height > 0 && renderSize.width > 0 && renderSize.height > 0)) {
    return platform::CGAffineTransform::identity();
  }
  // std::max(NaN, 0.001) would return the NaN, hence the separate test.
  const double placedScale = std::isnan(scale) ? 0.001 : std::max(scale, 0.001);
  const double s = renderSize.width * placedScale / sourceSize.width;
  const double angle = rotationDegrees * std::numbers::pi / 180.0;
  // The steps act on a point in reverse order: centre the image on the origin, scale, rotate, then
  // move it to its place. A 400×200 image at scale 0.3 on a 1920×1080 canvas gets s = 1.44 and
  // covers 576×288; centerY 0.25 puts its centre at y = 810, because render space counts y
  // upwards.
  return platform::CGAffineTransform::makeTranslation(renderSize.width * centerX, renderSize.height * (1 - centerY))
      .rotated(angle)
      .scaledBy(s, s)
      .translatedBy(-sourceSize.width / 2, -sourceSize.height / 2);
}

std::string Sticker::fileNameForDisplay() const {
  // An empty display name counts as missing, so the name falls through to the path and then to the
  // fallback text.
  if (source.displayName && !source.displayName->empty()) return *source.displayName;
  const std::string name = platform::lastPathComponent(source.lastKnownPath);
  if (!name.empty()) return name;
  return documentText("Sticker", "Unnamed sticker fallback");
}

nlohmann::json toJson(const Sticker& sticker) {
  nlohmann::json json = {{"id", sticker.id.uuidString()},
                         {"source", toJson(sticker.source)},
                         {"start", toJson(sticker.start)},
                         {"duration", toJson(sticker.duration)},
                         {"centerX", sticker.centerX},
                         {"centerY", sticker.centerY},
                         {"scale", sticker.scale},
                         {"rotationDegrees", sticker.rotationDegrees},
                         {"opacity", sticker.opacity},
                         {"animation", toJson(sticker.animation)}};
  if (sticker.progressBar) json["progressBar"] = toJson(*sticker.progressBar);
  return json;
}

Sticker stickerFromJson(const nlohmann::json& json) {
  fields::requireObject(json, "Sticker");
  const auto* source = fields::member(json, "source");
  Sticker sticker(identifierOrRandom(json, "id"), source ? mediaReferenceFromJson(*source) : MediaReference(),
                  platform::kCMTimeZero, platform::kCMTimeZero);
  sticker.start = timeField(json, "start");
  sticker.duration = timeField(json, "duration");
  sticker.centerX = fields::numberOr(json, "centerX", 0.5);
  sticker.centerY = fields::numberOr(json, "centerY", 0.5);
  const double scale = fields::numberOr(json, "scale", 0.3);
  // A stored 0.01 becomes 0.03 and a stored 2.5 becomes 1.
  sticker.scale = scale <= Sticker::minimumScale ? Sticker::minimumScale : std::min(scale, Sticker::maximumScale);
  sticker.rotationDegrees = fields::numberOr(json, "rotationDegrees", 0);
  sticker.opacity = fields::numberOr(json, "opacity", 1);
  if (const auto* v = fields::member(json, "animation")) sticker.animation = titleAnimationFromJson(*v);
  sticker.progressBar = fields::decodeOptional(json, "progressBar", progressOverlayFromJson);
  return sticker;
}

}  // namespace tamrin

/*
 * Converts titles to and from JSON and keeps their manual offset in one normal form. Offset
 * components are limited when a TitleOffset is built, and the title's setter turns a zero offset
 * into none, so drawing, comparing and writing see the same state. Reading starts from a title
 * with zero times and replaces its fields key by key, with a default for what is missing.
 */
#include "Engine/Document/Title.h"

#include <cmath>

#include "Engine/Document/DocumentFields.h"
#include "Engine/Document/JsonFields.h"

namespace tamrin {

double TitleOffset::clamped(double value) {
  if (!std::isfinite(value)) return 0;
  if (value <= -1) return -1;
  if (value > 1) return 1;
  return value;
}

// Keeping a single form for "not moved" matters because the defaulted comparison of titles would
// otherwise tell a zero offset from an absent one.
std::optional<TitleOffset> TitleOffset::normalized(const std::optional<TitleOffset>& offset) {
  if (!offset || offset->isZero()) return std::nullopt;
  return offset;
}

Title::Title(const platform::UUID& id, std::string text, const platform::CMTime& start,
             const platform::CMTime& duration, TitlePosition position, double fontScale)
    : id(id), text(std::move(text)), start(start), duration(duration), position(position), fontScale(fontScale) {}

// An offset of (0.1, -0.2) on a 1920×1080 render moves the title by 192 to the right and 216 down.
platform::CGAffineTransform Title::offsetTransform(const platform::CGSize& renderSize) const {
  if (!offset_) return platform::CGAffineTransform::identity();
  return platform::CGAffineTransform::makeTranslation(renderSize.width * offset_->x(),
                                                      renderSize.height * offset_->y());
}

platform::CMTimeRange Title::timeRange() const {
  return platform::CMTimeRangeMake(start.cmTime(), duration.cmTime());
}

bool Title::needsRichLayout() const {
  return fontName.has_value() || alignment != TitleAlignment::center || text.find('\n') != std::string::npos;
}

// A zero component is left out and comes back as 0 on reading, so (0.25, 0) is stored with "x"
// alone.
nlohmann::json toJson(const TitleOffset& offset) {
  nlohmann::json json = nlohmann::json::object();
  if (offset.x() != 0) json["x"] = offset.x();
  if (offset.y() != 0) json["y"] = offset.y();
  return json;
}

TitleOffset titleOffsetFromJson(const nlohmann::json& json) {
  return TitleOffset(fields::numberOr(json, "x", 0), fields::numberOr(json, "y", 0));
}

nlohmann::json toJson(const Title& title) {
  nlohmann::json json = {{"id", title.id.uuidString()},
                         {"text", title.text},
                         {"start", toJson(title.start)},
                         {"duration", toJson(title.duration)},
                         {"position", std::string(rawValue(title.position))},
                         {"fontScale", title.fontScale},
                         {"textColor", toJson(title.textColor)},
                         {"bold", title.bold},
                         {"outlineColor", toJson(title.outlineColor)},
                         {"outlineWidth", title.outlineWidth},
                         {"backgroundColor", toJson(title.backgroundColor)},
                         {"backgroundOpacity", title.backgroundOpacity},
                         {"animation", toJson(title.animation)},
                         {"alignment", std::string(rawValue(title.alignment))}};
  // The optional parts get a key only when they are set; reading takes a missing key as unset.
  if (title.fontName) json["fontName"] = *title.fontName;
  if (title.pin) json["pin"] = toJson(*title.pin);
  if (title.offset()) json["offset"] = toJson(*title.offset());
  return json;
}

namespace {

// The fallback covers a key that is not found; a value that is found goes to the colour reader,
// which decides what to make of it.
RGBColor colorOr(const nlohmann::json& json, const char* key, RGBColor fallback) {
  const auto* value = fields::member(json, key);
  return value ? rgbColorFromJson(*value) : fallback;
}

}  // namespace

Title titleFromJson(const nlohmann::json& json) {
  fields::requireObject(json, "Title");
  Title title(identifierOrRandom(json, "id"), fields::string(json, "text").value_or(""), platform::kCMTimeZero,
              platform::kCMTimeZero);
  title.start = timeField(json, "start");
  title.duration = timeField(json, "duration");
  // An unknown position name ends at lowerThird, the same as a missing key. The alignment below
  // does likewise with center.
  if (const auto raw = fields::string(json, "position")) {
    title.position = titlePositionFromRaw(*raw).value_or(TitlePosition::lowerThird);
  }
  // The font scale is taken as stored, without the limits a sticker's scale gets.
  title.fontScale = fields::numberOr(json, "fontScale", 0.08);
  title.textColor = colorOr(json, "textColor", RGBColor::white());
  title.bold = fields::booleanOr(json, "bold", false);
  title.outlineColor = colorOr(json, "outlineColor", RGBColor::black());
  title.outlineWidth = fields::numberOr(json, "outlineWidth", 0);
  title.backgroundColor = colorOr(json, "backgroundColor", RGBColor::black());
  title.backgroundOpacity = fields::numberOr(json, "backgroundOpacity", 0);
  if (const auto* v = fields::member(json, "animation")) title.animation = titleAnimationFromJson(*v);
  title.fontName = fields::string(json, "fontName");
  if (const auto raw = fields::string(json, "alignment")) {
    title.alignment = titleAlignmentFromRaw(*raw).value_or(TitleAlignment::center);
  }
  title.pin = fields::decodeOptional(json, "pin", titlePinFromJson);
  // Anything but an object leaves the title without an offset. Going through the setter keeps the
  // normal form: an x of 3 becomes 1, and an object with both components zero or missing leaves no
  // offset.
  if (const auto* v = fields::member(json, "offset"); v && v->is_object()) {
    title.setOffset(titleOffsetFromJson(*v));
  }
  return title;
}

}  // namespace tamrin

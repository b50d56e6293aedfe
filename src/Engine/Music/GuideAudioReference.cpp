/*
 * Builds a guide reference and moves it to and from JSON. Reading passes through the same
 * constructor as building from values, so a bad tempo or offset in stored JSON is corrected there
 * instead of failing the load.
 */
#include "Engine/Music/GuideAudioReference.h"

#include <cmath>

#include "Engine/Document/JsonFields.h"
#include "Engine/Document/PlatformAudioReference.h"

namespace tamrin {

// A tempo of 0, -90 or NaN becomes none; an offset that yields no value becomes 0.
GuideAudioReference::GuideAudioReference(std::string assetName, std::optional<std::string> licenseNote,
                                         std::optional<double> bpm, double downbeatOffset)
    : assetName(std::move(assetName)), licenseNote(std::move(licenseNote)),
      bpm_(bpm && std::isfinite(*bpm) && *bpm > 0 ? bpm : std::nullopt),
      downbeatOffset_(sanitizedNonNegative(downbeatOffset).value_or(0)) {}

nlohmann::json toJson(const GuideAudioReference& reference) {
  nlohmann::json json = {{"assetName", reference.assetName}, {"downbeatOffset", reference.downbeatOffset()}};
  // Absent optionals are left out, not written as null.
  if (reference.licenseNote) json["licenseNote"] = *reference.licenseNote;
  if (reference.bpm()) json["bpm"] = *reference.bpm();
  return json;
}

GuideAudioReference guideAudioReferenceFromJson(const nlohmann::json& json) {
  fields::requireObject(json, "GuideAudioReference");
  return GuideAudioReference(fields::string(json, "assetName").value_or(""), fields::string(json, "licenseNote"),
                             fields::number(json, "bpm"), fields::numberOr(json, "downbeatOffset", 0));
}

}  // namespace tamrin

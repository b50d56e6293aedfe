/*
 * Converts a clip's colour settings to and from JSON, leaving out the look and the local grade
 * when the clip has none.
 */
#include "Engine/Document/ClipColorParams.h"

#include "Engine/Document/JsonFields.h"

namespace tamrin {

nlohmann::json toJson(const ClipColorParams& color) {
  nlohmann::json out = {{"inputSpace", toJson(color.inputSpace)}, {"grade", toJson(color.grade)}};
  if (color.look) out["look"] = toJson(*color.look);
  if (color.localGrade) out["localGrade"] = toJson(*color.localGrade);
  return out;
}

ClipColorParams clipColorParamsFromJson(const nlohmann::json& json) {
  ClipColorParams color;
  // A value that is not an object gives the default colour, where most sibling decoders throw.
  if (!json.is_object()) return color;
  if (const auto* space = fields::member(json, "inputSpace")) {
    color.inputSpace = inputColorSpaceFromJson(*space);
  }
  color.look = fields::decodeOptional(json, "look", lutRefFromJson);
  // Unlike look and localGrade, grade is not optional in the struct, so an absent one becomes
  // default adjustments.
  color.grade = fields::decodeOptional(json, "grade", globalAdjustmentsFromJson)
                    .value_or(GlobalAdjustments{});
  color.localGrade = fields::decodeOptional(json, "localGrade", clipLocalGradeFromJson);
  return color;
}

}  // namespace tamrin

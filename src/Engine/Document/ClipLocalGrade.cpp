/*
 * Stores a masked grade as two nested objects, both required on reading, so a mask rejected by
 * clipMaskFromJson fails the whole local grade and its grade is never kept alone.
 */
#include "Engine/Document/ClipLocalGrade.h"

#include "Engine/Document/JsonFields.h"

namespace tamrin {

nlohmann::json toJson(const ClipLocalGrade& local) {
  return {{"mask", toJson(local.mask)}, {"grade", toJson(local.grade)}};
}

ClipLocalGrade clipLocalGradeFromJson(const nlohmann::json& json) {
  fields::requireObject(json, "ClipLocalGrade");
  ClipLocalGrade local;
  local.mask = fields::decodeRequired(json, "mask", clipMaskFromJson);
  local.grade = fields::decodeRequired(json, "grade", globalAdjustmentsFromJson);
  return local;
}

}  // namespace tamrin

#pragma once

#include <nlohmann/json.hpp>

#include "Engine/Document/ClipMask.h"
#include "Engine/Document/GlobalAdjustments.h"

namespace tamrin {

// A second grade applied only inside a mask.
struct ClipLocalGrade {
  ClipMask mask;
  GlobalAdjustments grade;

  // The mask plays no part: a neutral grade changes nothing wherever it is applied.
  bool isIdentity() const { return grade.isNeutral(); }
  bool operator==(const ClipLocalGrade&) const = default;
};

nlohmann::json toJson(const ClipLocalGrade& local);
// Strict: "mask" and "grade" are required; the mask's own errors pass through.
ClipLocalGrade clipLocalGradeFromJson(const nlohmann::json& json);

}  // namespace tamrin

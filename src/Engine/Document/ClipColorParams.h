#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "Engine/Document/ClipLocalGrade.h"
#include "Engine/Document/GlobalAdjustments.h"
#include "Engine/Document/InputColorSpace.h"
#include "Engine/Document/LUTRef.h"

namespace tamrin {

// A clip's colour: input interpretation, then look, then grade, then the masked local grade.
struct ClipColorParams {
  InputColorSpace inputSpace;
  std::optional<LUTRef> look;
  GlobalAdjustments grade;
  std::optional<ClipLocalGrade> localGrade;

  // Passed through the colour pipeline untouched. Any look, even at amount 0, counts.
  bool isIdentity() const {
    return inputSpace.kind == InputColorSpace::Kind::rec709 && !look && grade.isNeutral() &&
           (!localGrade || localGrade->isIdentity());
  }
  bool operator==(const ClipColorParams&) const = default;
};

nlohmann::json toJson(const ClipColorParams& color);
// Never fails: each key falls back to its default on its own, so an invalid local-grade mask
// drops the local grade alone.
ClipColorParams clipColorParamsFromJson(const nlohmann::json& json);

}  // namespace tamrin

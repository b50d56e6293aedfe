/*
 * Maps the failure kind to a fixed name, which what() also hands out as a C string, so each
 * returned view must stay on a null-terminated string literal.
 */
#include "Engine/Document/SpeedMapError.h"

namespace tamrin {

std::string_view SpeedMapError::errorDescription() const {
  switch (kind_) {
    case Case::unsupportedRamp: return "unsupportedRamp";
    case Case::invalidRate: return "invalidRate";
    case Case::invalidRampKeyframes: return "invalidRampKeyframes";
    case Case::rampTooComplex: return "rampTooComplex";
    case Case::invalidRampSegments: return "invalidRampSegments";
    case Case::invalidTimelineDuration: return "invalidTimelineDuration";
    case Case::identitySourceDurationOverride: return "identitySourceDurationOverride";
    case Case::missingSourceDurationOverride: return "missingSourceDurationOverride";
    case Case::invalidSourceDurationOverride: return "invalidSourceDurationOverride";
  }
  // Reached when kind_ holds a value outside the enumerators.
  return "invalidRate";
}

}  // namespace tamrin

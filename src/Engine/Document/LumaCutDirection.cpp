/*
 * Maps the luma-cut direction to its raw text, its display name and JSON, and back. The JSON
 * functions go through the raw-text functions, so a renamed raw value changes what is written and
 * what is accepted.
 */
#include "Engine/Document/LumaCutDirection.h"

#include "Engine/Document/DocumentCodingError.h"
#include "Engine/Document/DocumentText.h"

namespace tamrin {

std::string_view rawValue(LumaCutDirection direction) {
  return direction == LumaCutDirection::shadowsFirst ? "shadowsFirst" : "lightsFirst";
}

std::optional<LumaCutDirection> lumaCutDirectionFromRaw(std::string_view raw) {
  // The match is exact and case-sensitive, so "LightsFirst" gives nothing.
  if (raw == "lightsFirst") return LumaCutDirection::lightsFirst;
  if (raw == "shadowsFirst") return LumaCutDirection::shadowsFirst;
  return std::nullopt;
}

std::string displayName(LumaCutDirection direction) {
  constexpr const char* comment = "Luma-cut direction";
  return direction == LumaCutDirection::shadowsFirst ? documentText("Shadows first", comment)
                                                     : documentText("Lights first", comment);
}

nlohmann::json toJson(LumaCutDirection direction) { return std::string(rawValue(direction)); }

LumaCutDirection lumaCutDirectionFromJson(const nlohmann::json& json) {
  if (json.is_string()) {
    // A string that names no direction falls through to the same error as a value that is not a
    // string.
    if (auto d = lumaCutDirectionFromRaw(json.get<std::string>())) return *d;
  }
  throw DocumentCodingError::dataCorrupted(
      "", "Cannot initialize LumaCutDirection from invalid value");
}

}  // namespace tamrin

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tamrin {

// Which tones of the outgoing picture give way first in a luma-cut transition. An absent
// direction is drawn as lightsFirst.
enum class LumaCutDirection { lightsFirst, shadowsFirst };

std::string_view rawValue(LumaCutDirection direction);
std::optional<LumaCutDirection> lumaCutDirectionFromRaw(std::string_view raw);
std::string displayName(LumaCutDirection direction);

nlohmann::json toJson(LumaCutDirection direction);
// Strict: any other value is a data-corrupted error.
LumaCutDirection lumaCutDirectionFromJson(const nlohmann::json& json);

}  // namespace tamrin

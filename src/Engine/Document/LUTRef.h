#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace tamrin {

// A look LUT laid under a grade. A `path` that is a bare file name names a built-in look; any
// other path is a `.cube` file on disk. `amount` mixes the LUT result over the image: ≤ 0 none,
// ≥ 1 full.
struct LUTRef {
  std::string path;
  double amount = 1.0;

  bool operator==(const LUTRef&) const = default;
};

nlohmann::json toJson(const LUTRef& ref);
// Strict: both keys are required.
LUTRef lutRefFromJson(const nlohmann::json& json);

}  // namespace tamrin

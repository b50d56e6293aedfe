#pragma once

#include <cstdint>
#include <string>

namespace tamrin {

// File-style byte counts as the platform writes them: decimal units, "Zero KB" for nothing.
std::string fileStyleByteCount(std::int64_t bytes);

}  // namespace tamrin

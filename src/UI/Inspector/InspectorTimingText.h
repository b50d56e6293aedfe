#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamrin {

// "1.5s → 4.5s  (3.0s)": start, end and length of an overlay in seconds, one decimal each, in
// the given (or current) locale. Qt-free.
std::string timingText(double start, double duration, std::optional<std::string_view> localeID = std::nullopt);

}  // namespace tamrin

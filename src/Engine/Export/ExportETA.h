#pragma once

// The remaining time of a running movie export: a straight-line extrapolation of the fraction
// done, with no estimate before 2 % or at completion. Pure.

#include <optional>
#include <string>

namespace tamrin::ExportETA {

std::optional<double> remainingSeconds(double progress, double elapsed);
// "~30s left", "~1:30 left".
std::optional<std::string> label(double progress, double elapsed);
// Whole seconds ("59s"), or minutes and seconds past 59 ("1:00", "62:05"); no hours field.
std::string format(double seconds);

}  // namespace tamrin::ExportETA

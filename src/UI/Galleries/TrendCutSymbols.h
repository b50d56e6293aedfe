#pragma once

#include <string>

#include "Engine/Vizi/TrendCutTemplate.h"

namespace tamrin {

// The symbol the gallery shows for a trend-cut category. Pure, Qt-free.
namespace TrendCutSymbols {

// Exact, case-sensitive match of the known identifiers; anything else is "film.stack".
std::string symbol(const TrendCutCategory& category);

}  // namespace TrendCutSymbols

}  // namespace tamrin

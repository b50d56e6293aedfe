#pragma once

#include <vector>

#include "Engine/Vizi/TrendCutTemplate.h"

namespace tamrin {

// The eight trend cuts that ship with the program, fixed in code; each access builds a new, equal
// value. Their English names are the keys of their translations.
namespace TrendCutLibrary {
TrendCutTemplate beatRush();
TrendCutTemplate citySprint();
TrendCutTemplate wanderlustFlow();
TrendCutTemplate goldenHour();
TrendCutTemplate powerPlay();
TrendCutTemplate dailyVibe();
TrendCutTemplate plateReveal();
TrendCutTemplate fitSwitch();
// In the catalogue's order, beatRush first.
std::vector<TrendCutTemplate> starterPack();
}  // namespace TrendCutLibrary

}  // namespace tamrin

#pragma once

#include <vector>

#include "Engine/Vizi/ViziTemplate.h"

namespace tamrin {

// The four vizi templates that ship with the editor; each access builds a new value. The stored
// names never change (their display names are translated).
namespace TemplateLibrary {
ViziTemplate quickCuts();
ViziTemplate smoothMontage();
ViziTemplate zoomPunch();
ViziTemplate lumaCut();
// quickCuts, smoothMontage, zoomPunch, lumaCut.
std::vector<ViziTemplate> builtIn();
}  // namespace TemplateLibrary

}  // namespace tamrin

/*
 * Builds the shipped vizi templates from tables of slots: a row holds a length in seconds, then
 * the transition towards the next slot and that transition's length. The last row of a table has
 * no transition, since no slot follows it.
 */
#include "Engine/Vizi/TemplateLibrary.h"

#include "Engine/Vizi/BuiltInSlots.h"

namespace tamrin::TemplateLibrary {

using TK = TransitionKind;
using builtin::slots;

ViziTemplate quickCuts() {
  return {"Quick Cuts", slots({{1.2, TK::whipPanLeft, 0.12}, {1.2, TK::pushLeft, 0.25}, {1.2, TK::whipPanRight, 0.12},
                               {1.2}})};
}

ViziTemplate smoothMontage() {
  return {"Smooth Montage", slots({{2.5, TK::dissolve, 0.5}, {2.5, TK::dissolve, 0.5}, {2.5}})};
}

// The one template here that hands slots a grade as well as the rows.
ViziTemplate zoomPunch() {
  GlobalAdjustments grade;
  grade.contrast = 0.12;
  grade.saturation = 0.1;
  return {"Zoom Punch", slots({{1.5, TK::zoomPunch, 0.3}, {1.5, TK::zoomPunch, 0.3}, {1.5, TK::zoomPunch, 0.3}, {1.5}},
                              grade)};
}

ViziTemplate lumaCut() {
  return {"Luma Cut",
          slots({{1.6, TK::lumaCut, 0.5}, {1.6, TK::irisPunch, 0.4}, {1.6, TK::lumaCut, 0.5}, {1.6}})};
}

std::vector<ViziTemplate> builtIn() { return {quickCuts(), smoothMontage(), zoomPunch(), lumaCut()}; }

}  // namespace tamrin::TemplateLibrary

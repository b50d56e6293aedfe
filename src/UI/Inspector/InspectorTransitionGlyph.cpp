/*
 * Looks up the symbol name for a transition kind in a constant table indexed by the kind's numeric
 * value.
 */
#include "UI/Inspector/InspectorTransitionGlyph.h"

#include <array>

namespace tamrin {

std::string_view inspectorGlyph(TransitionKind kind) {
  // The names must stay in the order of the enumerators. Inserting a kind without its name here
  // shifts the symbols after it.
  static constexpr std::array<std::string_view, transitionKindCount> glyphs{
      "circle.lefthalf.filled", "moon.fill",          "sun.max.fill",        "bolt.fill",        "arrow.left",
      "arrow.right",            "arrow.up",           "arrow.down",          "arrow.left.to.line", "arrow.right.to.line",
      "arrow.up.to.line",       "arrow.down.to.line", "plus.magnifyingglass", "minus.magnifyingglass", "arrow.clockwise",
      "chevron.left.2",         "chevron.right.2",    "rays",                "circle.bottomhalf.filled", "viewfinder.circle",
      "circle.dashed"};
  return glyphs[static_cast<std::size_t>(kind)];
}

}  // namespace tamrin

/*
 * Maps title positions and alignments to their stored names and display texts, using a separate
 * table for each enum. The lists of cases, the names and the lookups by name are all derived from
 * these tables. An unknown name gives nothing here, and the code reading a title picks the
 * default.
 */
#include "Engine/Document/TitlePosition.h"

#include "Engine/Document/DocumentText.h"
#include "Engine/Document/RawValueTable.h"

namespace tamrin {
namespace {

constexpr std::array<RawValueEntry<TitlePosition>, 3> positions{{
    {TitlePosition::upperThird, "upperThird", "Upper"},
    {TitlePosition::center, "center", "Center"},
    {TitlePosition::lowerThird, "lowerThird", "Lower"},
}};
constexpr auto allPositions = allCasesOf(positions);

// Stored names and display texts differ: leading is saved as "leading" but shown from "Left".
// Renaming a stored name would make saved titles fall back to center.
constexpr std::array<RawValueEntry<TitleAlignment>, 3> alignments{{
    {TitleAlignment::leading, "leading", "Left"},
    {TitleAlignment::center, "center", "Center"},
    {TitleAlignment::trailing, "trailing", "Right"},
}};
constexpr auto allAlignments = allCasesOf(alignments);

}  // namespace

const std::array<TitlePosition, 3>& allTitlePositions() { return allPositions; }
std::string_view rawValue(TitlePosition position) { return rawEntry(positions, position).raw; }
std::optional<TitlePosition> titlePositionFromRaw(std::string_view raw) { return caseFromRaw(positions, raw); }
std::string displayName(TitlePosition position) {
  return documentText(rawEntry(positions, position).english, "Title position");
}

const std::array<TitleAlignment, 3>& allTitleAlignments() { return allAlignments; }
std::string_view rawValue(TitleAlignment alignment) { return rawEntry(alignments, alignment).raw; }
std::optional<TitleAlignment> titleAlignmentFromRaw(std::string_view raw) {
  return caseFromRaw(alignments, raw);
}
std::string displayName(TitleAlignment alignment) {
  return documentText(rawEntry(alignments, alignment).english, "Title alignment");
}

}  // namespace tamrin

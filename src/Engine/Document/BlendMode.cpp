/*
 * Answers questions about a blend mode from one constant table holding its stored name, its
 * English display name and its Core Image filter.
 */
#include "Engine/Document/BlendMode.h"

#include "Engine/Document/DocumentText.h"

namespace tamrin {

namespace {

struct BlendModeInfo {
  std::string_view raw;
  const char* displayName;
  std::string_view filter;  // empty: none
};

// Rows must follow the order of the enumerators, because info() uses the enumerator's number as
// the index: multiply is 2 and finds the third row.
constexpr std::array<BlendModeInfo, 8> table{{
    {"normal", "Normal", ""},
    {"screen", "Screen", "CIScreenBlendMode"},
    {"multiply", "Multiply", "CIMultiplyBlendMode"},
    {"overlay", "Overlay", "CIOverlayBlendMode"},
    {"add", "Add", "CIAdditionCompositing"},
    {"lighten", "Lighten", "CILightenBlendMode"},
    {"darken", "Darken", "CIDarkenBlendMode"},
    {"softLight", "Soft Light", "CISoftLightBlendMode"},
}};

const BlendModeInfo& info(BlendMode mode) { return table[static_cast<std::size_t>(mode)]; }

}  // namespace

std::string_view rawValue(BlendMode mode) { return info(mode).raw; }

// Matches the stored spelling exactly, so "softlight" yields nothing while "softLight" is found.
std::optional<BlendMode> blendModeFromRaw(std::string_view raw) {
  for (BlendMode m : allBlendModes) {
    if (info(m).raw == raw) return m;
  }
  return std::nullopt;
}

std::string displayName(BlendMode mode) {
  return documentText(info(mode).displayName, "Clip blend mode");
}

std::optional<std::string_view> ciFilterName(BlendMode mode) {
  // Turns the table's empty filter into an absent one, so callers need not test for an empty name.
  if (info(mode).filter.empty()) return std::nullopt;
  return info(mode).filter;
}

}  // namespace tamrin

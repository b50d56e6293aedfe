/*
 * Answers questions about frame rate and canvas presets from constant tables. Each enum has a
 * table of raw names and a parallel one of numbers, and the numeric lookups use the enum's value
 * as the index, so enum and tables must keep the same order. The reverse lookups scan the cases
 * and give nullopt when nothing matches exactly.
 */
#include "Engine/Document/FrameRatePreset.h"

#include <cmath>

#include "Engine/Document/DocumentText.h"
#include "Engine/Document/RawValueTable.h"

namespace tamrin {
namespace {

// A nominal whole rate plus a flag: fps2997 is held as 30 with ntsc true, which is all that sets
// it apart from fps30.
struct RateInfo {
  std::int32_t fps;
  bool ntsc;
};

constexpr std::array<RawValueEntry<FrameRatePreset>, 8> rates{{
    {FrameRatePreset::fps23976, "fps23976", ""},
    {FrameRatePreset::fps24, "fps24", ""},
    {FrameRatePreset::fps25, "fps25", ""},
    {FrameRatePreset::fps2997, "fps2997", ""},
    {FrameRatePreset::fps30, "fps30", ""},
    {FrameRatePreset::fps50, "fps50", ""},
    {FrameRatePreset::fps5994, "fps5994", ""},
    {FrameRatePreset::fps60, "fps60", ""},
}};
// Row n belongs to the enum case of value n: fps5994 has value 6 and so finds {60, true}. A row
// out of place would still compile and give wrong rates.
constexpr std::array<RateInfo, 8> rateInfo{{
    {24, true}, {24, false}, {25, false}, {30, true}, {30, false}, {50, false}, {60, true}, {60, false}}};
constexpr auto allRates = allCasesOf(rates);

constexpr std::array<RawValueEntry<AspectPreset>, 6> aspects{{
    {AspectPreset::vertical9x16, "vertical9x16", "9:16 Vertical"},
    {AspectPreset::portrait4x5, "portrait4x5", "4:5 Portrait"},
    {AspectPreset::square1x1, "square1x1", "1:1 Square"},
    {AspectPreset::landscape16x9, "landscape16x9", "16:9 Landscape"},
    {AspectPreset::portrait3x4, "portrait3x4", "3:4 Portrait"},
    {AspectPreset::landscape4x3, "landscape4x3", "4:3 Landscape"},
}};
// Also indexed by enum value: portrait4x5 has value 1 and finds 1080 by 1350.
constexpr std::array<PresetSize, 6> aspectSizes{{
    {1080, 1920}, {1080, 1350}, {1080, 1080}, {1920, 1080}, {1080, 1440}, {1440, 1080}}};
constexpr auto allAspects = allCasesOf(aspects);

// Keeps the table's order: false yields 24, 25, 30, 50 and 60, true yields fps23976, fps2997 and
// fps5994.
std::vector<FrameRatePreset> ratesWhere(bool isNTSC) {
  std::vector<FrameRatePreset> out;
  for (auto p : allRates) {
    if (ntsc(p) == isNTSC) out.push_back(p);
  }
  return out;
}

}  // namespace

const std::array<FrameRatePreset, 8>& allFrameRatePresets() { return allRates; }
const std::vector<FrameRatePreset>& integerFrameRatePresets() {
  // Built at the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const auto cases = ratesWhere(false);
  return cases;
}
const std::vector<FrameRatePreset>& ntscFrameRatePresets() {
  static const auto cases = ratesWhere(true);
  return cases;
}
std::string_view rawValue(FrameRatePreset preset) { return rawEntry(rates, preset).raw; }
std::optional<FrameRatePreset> frameRatePresetFromRaw(std::string_view raw) { return caseFromRaw(rates, raw); }
std::int32_t fps(FrameRatePreset preset) { return rateInfo[static_cast<std::size_t>(preset)].fps; }
bool ntsc(FrameRatePreset preset) { return rateInfo[static_cast<std::size_t>(preset)].ntsc; }

std::optional<FrameRatePreset> matchingFrameRatePreset(std::int32_t rate, bool isNTSC) {
  for (auto p : allRates) {
    // Both parts must agree: 30 with true is fps2997, while 25 with true has no preset.
    if (fps(p) == rate && ntsc(p) == isNTSC) return p;
  }
  return std::nullopt;
}

const std::array<AspectPreset, 6>& allAspectPresets() { return allAspects; }
std::string_view rawValue(AspectPreset preset) { return rawEntry(aspects, preset).raw; }
std::optional<AspectPreset> aspectPresetFromRaw(std::string_view raw) { return caseFromRaw(aspects, raw); }
PresetSize size(AspectPreset preset) { return aspectSizes[static_cast<std::size_t>(preset)]; }
std::string displayName(AspectPreset preset) {
  return documentText(rawEntry(aspects, preset).english, "Canvas aspect preset");
}

std::optional<AspectPreset> matchingAspectPreset(std::int64_t width, std::int64_t height) {
  for (auto p : allAspects) {
    // Compares pixels, not shape: 720 by 1280 is also 9:16 but matches nothing.
    if (size(p) == PresetSize{width, height}) return p;
  }
  return std::nullopt;
}

std::optional<double> UnitInterval::clamping(double value) {
  // NaN fails both comparisons below and would pass through unchanged. Infinities are refused too,
  // not limited to an end of the range.
  if (!std::isfinite(value)) return std::nullopt;
  return value < 0 ? 0.0 : (value > 1 ? 1.0 : value);
}

}  // namespace tamrin

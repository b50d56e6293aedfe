/*
 * Turns motion presets into raw strings and localised labels, and raw strings back into presets.
 * The enum value is the index, so both tables and allKenBurnsPresets must keep the enum's order:
 * zoomOut is 2 and reads raws[2].
 */
#include "Editor/KenBurnsPreset.h"

#include "Localization/L10n.h"

namespace tamrin {

namespace {
constexpr std::array<std::string_view, 5> raws{"none", "zoomIn", "zoomOut", "panLeft", "panRight"};
constexpr std::array<std::string_view, 5> names{"None", "Zoom In", "Zoom Out", "Pan \u2190", "Pan \u2192"};
}  // namespace

std::string_view rawValue(KenBurnsPreset preset) { return raws[static_cast<std::size_t>(preset)]; }

std::optional<KenBurnsPreset> kenBurnsPresetFromRaw(std::string_view raw) {
  for (std::size_t i = 0; i < raws.size(); ++i) {
    if (raws[i] == raw) return allKenBurnsPresets[i];
  }
  return std::nullopt;
}

std::string displayName(KenBurnsPreset preset) {
  return L10n::tr(names[static_cast<std::size_t>(preset)], {}, "Motion preset");
}

}  // namespace tamrin

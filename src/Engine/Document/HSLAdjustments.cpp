/*
 * Implements a sparse colour mixer and its JSON form. Writing a neutral band removes it from the
 * map and reading a band not held yields a neutral one, so neutrality and equality can be judged
 * from the map alone. The names from stringValue serve as JSON keys in both directions, so
 * changing one would stop stored bands from being found.
 */
#include "Engine/Document/HSLAdjustments.h"

#include <cmath>

#include "Engine/Document/DocumentText.h"
#include "Engine/Document/JsonFields.h"

namespace tamrin {

std::string_view HSLAdjustments::stringValue(Band band) {
  switch (band) {
    case Band::red: return "red";
    case Band::orange: return "orange";
    case Band::yellow: return "yellow";
    case Band::green: return "green";
    case Band::aqua: return "aqua";
    case Band::blue: return "blue";
    case Band::purple: return "purple";
    case Band::magenta: return "magenta";
  }
  return "red";
}

std::optional<HSLAdjustments::Band> HSLAdjustments::bandFromString(std::string_view key) {
  for (Band b : allBands) {
    // The match is exact, case included: "Red" finds nothing.
    if (stringValue(b) == key) return b;
  }
  return std::nullopt;
}

std::optional<HSLAdjustments::Band> HSLAdjustments::bandFromInt(int raw) {
  // Checked before indexing: 0 is red, 7 is magenta, and 8 or -1 gives nullopt.
  if (raw < 0 || raw > 7) return std::nullopt;
  return allBands[static_cast<std::size_t>(raw)];
}

double HSLAdjustments::centerHueDegrees(Band band) {
  // In enum order and unevenly spaced: 30 degrees from red to orange, 60 from yellow to green.
  static constexpr std::array<double, 8> hues{0, 30, 60, 120, 180, 240, 270, 300};
  return hues[static_cast<std::size_t>(band)];
}

std::string HSLAdjustments::localizedLabel(Band band) {
  static constexpr std::array<const char*, 8> labels{"Red",  "Orange", "Yellow", "Green",
                                                     "Aqua", "Blue",   "Purple", "Magenta"};
  return documentText(labels[static_cast<std::size_t>(band)], "HSL color band");
}

HSLBand HSLAdjustments::operator[](Band band) const {
  // Uses find because the map's own operator[] would insert an empty slot, which this const method
  // cannot do and which would make isNeutral false.
  auto it = slots_.find(band);
  return it == slots_.end() ? HSLBand{} : it->second;
}

void HSLAdjustments::set(Band band, const HSLBand& value) {
  // Moving a band's hue to 0.2 and back to 0 thus leaves no trace in the map.
  if (value.isNeutral()) {
    slots_.erase(band);
  } else {
    slots_[band] = value;
  }
}

nlohmann::json toJson(const HSLBand& band) {
  return {{"hue", band.hue}, {"saturation", band.saturation}, {"luminance", band.luminance}};
}

HSLBand hslBandFromJson(const nlohmann::json& json) {
  fields::requireObject(json, "HSLBand");
  auto component = [&](const char* key) {
    const auto v = fields::number(json, key);
    // A NaN never equals 0, so letting it in would make the band non-neutral and the mixer unequal
    // to its own copy.
    return v && std::isfinite(*v) ? *v : 0.0;
  };
  return {component("hue"), component("saturation"), component("luminance")};
}

nlohmann::json toJson(const HSLAdjustments& mixer) {
  // Starts as an object so that a neutral mixer is written as {} and not as null, which
  // hslAdjustmentsFromJson refuses.
  nlohmann::json out = nlohmann::json::object();
  for (auto band : HSLAdjustments::allBands) {
    const HSLBand value = mixer[band];
    if (!value.isNeutral()) out[std::string(HSLAdjustments::stringValue(band))] = toJson(value);
  }
  return out;
}

HSLAdjustments hslAdjustmentsFromJson(const nlohmann::json& json) {
  fields::requireObject(json, "HSLAdjustments");
  HSLAdjustments mixer;
  for (auto band : HSLAdjustments::allBands) {
    const auto* value = fields::member(json, HSLAdjustments::stringValue(band));
    // Skipping a non-object here avoids the throw in hslBandFromJson, so one damaged band does not
    // cost the others.
    if (!value || !value->is_object()) continue;
    mixer.set(band, hslBandFromJson(*value));
  }
  return mixer;
}

}  // namespace tamrin

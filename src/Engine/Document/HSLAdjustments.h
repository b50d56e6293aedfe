#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tamrin {

struct HSLBand {
  double hue = 0;         // 15° of hue shift per unit
  double saturation = 0;  // added to a saturation factor of 1
  double luminance = 0;   // luminance delta, weighted by 0.5

  bool isNeutral() const { return hue == 0 && saturation == 0 && luminance == 0; }
  bool operator==(const HSLBand&) const = default;
};

// The eight-band colour mixer. Only bands that change something are held, so an empty mixer is
// the neutral one.
class HSLAdjustments {
 public:
  enum class Band { red, orange, yellow, green, aqua, blue, purple, magenta };
  static constexpr std::array<Band, 8> allBands{Band::red,  Band::orange, Band::yellow,
                                                Band::green, Band::aqua,  Band::blue,
                                                Band::purple, Band::magenta};

  static std::string_view stringValue(Band band);
  static std::optional<Band> bandFromString(std::string_view key);
  static std::optional<Band> bandFromInt(int raw);
  static double centerHueDegrees(Band band);
  static std::string localizedLabel(Band band);

  HSLBand operator[](Band band) const;
  void set(Band band, const HSLBand& value);

  bool isNeutral() const { return slots_.empty(); }
  bool operator==(const HSLAdjustments&) const = default;

 private:
  std::map<Band, HSLBand> slots_;
};

nlohmann::json toJson(const HSLBand& band);
// Lenient per component (missing, non-number or non-finite → 0); throws only for a non-object.
HSLBand hslBandFromJson(const nlohmann::json& json);

nlohmann::json toJson(const HSLAdjustments& mixer);
// Keeps every band whose key decodes to a non-neutral band; throws only for a non-object.
HSLAdjustments hslAdjustmentsFromJson(const nlohmann::json& json);

}  // namespace tamrin

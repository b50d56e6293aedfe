/*
 * Serialises the HDR10 static metadata into the two byte payloads the encoder takes. Both builders
 * write through append16() and append32(), which fix the big-endian order whatever the host's own,
 * and the order of the calls is the order of the fields.
 */
#include "Engine/Export/HDR10Metadata.h"

#include <cmath>
#include <string>

namespace tamrin {

namespace {

void append16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void append32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  // High half first: 10,000,000 is written as 00 98 96 80.
  append16(out, static_cast<std::uint16_t>(v >> 16));
  append16(out, static_cast<std::uint16_t>(v));
}

std::uint32_t luminanceField(double nits, const char* name) {
  // A negative luminance is refused even where it would round to 0.
  const double units = std::round(nits * 10000.0);  // halves away from zero
  // The check has to precede the cast, because converting an out-of-range double to an integer is
  // undefined. 1000 nits gives 10,000,000 units and 0.0001 gives 1.
  if (!std::isfinite(units) || nits < 0 || units > 4294967295.0) {
    throw std::invalid_argument(std::string("HDR10 ") + name + " luminance out of range: " + std::to_string(nits));
  }
  return static_cast<std::uint32_t>(units);
}

}  // namespace

std::vector<std::uint8_t> HDR10Metadata::masteringDisplayColorVolume(double maxNits, double minNits) {
  // Green, blue, red, white point; CIE 1931 x, y in steps of 0.00002.
  static constexpr std::uint16_t chromaticity[8] = {13250, 34500, 7500, 3000, 34000, 16000, 15635, 16450};
  const std::uint32_t maximum = luminanceField(maxNits, "maximum");
  const std::uint32_t minimum = luminanceField(minNits, "minimum");
  std::vector<std::uint8_t> out;
  out.reserve(24);
  // Eight 2-byte coordinates and two 4-byte luminances make up the 24 bytes.
  for (std::uint16_t v : chromaticity) append16(out, v);
  append32(out, maximum);
  append32(out, minimum);
  return out;
}

std::vector<std::uint8_t> HDR10Metadata::contentLightLevelInfo(std::uint16_t maxCLL, std::uint16_t maxFALL) {
  std::vector<std::uint8_t> out;
  out.reserve(4);
  append16(out, maxCLL);
  append16(out, maxFALL);
  return out;
}

HDR10Metadata HDR10Metadata::defaultHDR10() {
  // The light levels 1000 and 400 come out as 03 E8 01 90.
  return {masteringDisplayColorVolume(1000, 0.0001), contentLightLevelInfo(1000, 400)};
}

}  // namespace tamrin

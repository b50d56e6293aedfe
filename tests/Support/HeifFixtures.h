#pragma once

#include <libheif/heif.h>

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <optional>
#include <vector>

namespace tamrin::test {

struct HeifOptions {
  heif_orientation orientation = heif_orientation_normal;
  bool alpha = false;
  std::optional<heif_color_primaries> primaries;  // an nclx box naming them, with sRGB's curve
  QByteArray icc;                                 // an ICC profile, as an iPhone writes Display P3
  bool quick = false;  // x265's fastest preset at a middling quality, for pictures of a phone's size
};

// `image` as a HEIC, coded by libheif's HEVC encoder (at its highest quality unless quick).
std::vector<std::uint8_t> heicOf(const QImage& image, const HeifOptions& wanted = {});

}  // namespace tamrin::test

#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "Engine/Document/InputColorSpace.h"

namespace tamrin {

// An 8-bit premultiplied RGBA picture in the Rec.709 colour space, top row first, four bytes a
// pixel with no row padding: the looks gallery's sources and tiles.
struct LookBitmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;

  // Red, green, blue, alpha of one pixel, each 0…1 (premultiplied).
  std::array<double, 4> pixel(int x, int y) const;
  bool operator==(const LookBitmap&) const = default;
};

// The looks gallery's preview tiles: a source seen through one look after the clip's input
// conversion, drawn by the clip's own colour chain for an SDR render; and the chart shown when
// there is no frame of the clip. Stateless, callable from any thread.
namespace LookPreviewRenderer {

// The longest side of the sources the gallery hands over.
inline constexpr double tileMaxPixel = 160;

// Eight full-height bars, bar i from x = i·w/8 with width w/8 + 1 (the next bar paints over the
// overlap): three warm browns, three greys, a blue, a green. Sides below 1 count as 1.
LookBitmap referenceChart(int width, int height);

// The tile at the source's size; nothing when the source or the result has no usable size. A look
// or an input LUT that does not load is left out (through the guarded loader, never opened here).
std::optional<LookBitmap> tile(const LookBitmap& source, const std::filesystem::path& lookURL,
                               const InputColorSpace& inputSpace);

}  // namespace LookPreviewRenderer

}  // namespace tamrin

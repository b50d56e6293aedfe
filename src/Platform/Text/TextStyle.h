#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "Platform/Image/Image.h"
#include "Platform/Text/FontRequest.h"

namespace platform {

enum class TextAlignment { leading, center, trailing };

// A colour over a range of the text, in UTF-16 code units (the unit string ranges use throughout
// the document model). Ranges reaching past the text are cut to it.
struct TextColorRange {
  std::size_t location = 0;
  std::size_t length = 0;
  Color color;

  bool operator==(const TextColorRange&) const = default;
};

// A stroke along the glyph outlines, centred on them and drawn under the fill, so the visible
// outline is the outer half of `width` (pixels).
struct TextOutline {
  Color color;
  double width = 0;

  bool operator==(const TextOutline&) const = default;
};

// How a paragraph is set. Colours are matched from their own space (sRGB unless said otherwise)
// into the canvas's BT.709 space.
struct TextStyle {
  FontRequest font;
  Color color{1, 1, 1, 1};
  TextAlignment alignment = TextAlignment::center;
  std::vector<TextColorRange> colorRanges;  // later ranges win where they overlap
  std::optional<TextOutline> outline;

  bool operator==(const TextStyle&) const = default;
};

}  // namespace platform

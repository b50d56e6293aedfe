#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Engine/Document/Caption.h"
#include "Platform/Geometry/CGRect.h"
#include "Platform/Geometry/CGSize.h"
#include "Platform/Image/Image.h"
#include "Platform/Text/NSRange.h"

namespace tamrin {

// Draws one caption in the project's caption style as it lies on a transparent canvas of the
// render size (BT.709, 8-bit premultiplied), with one word highlighted or none. The image holds
// the pixels around the caption only, at their place on the canvas; beyond them the canvas is
// transparent anyway. The composition renders the base image and one per word once and reuses
// them for every frame. Keeps no state; any thread, once the process has its Qt Gui application.
struct CaptionRenderer {
  // Where the caption goes on a canvas of `renderSize`, y up.
  struct Layout {
    double fontSize = 0;     // max(8, H × fontScale clamped to 0.01…1; NaN counts as 0.01)
    double margin = 0;       // 0.06 × W on each side
    double boxWidth = 0;     // max(1, W − 2 × margin)
    platform::CGRect textBox;  // (margin, y, boxWidth, T), T the text's height rounded up
    std::optional<platform::CGRect> backgroundBox;  // grown by a quarter of the font size, cut to the canvas

    bool operator==(const Layout&) const = default;
  };

  // Nothing for a caption without words, or when the canvas cannot be made.
  static std::optional<platform::Image> image(const Caption& caption, std::optional<std::int64_t> activeWord,
                                              const CaptionStyle& style, const platform::CGSize& renderSize);

  // The layout `image` uses; nothing for a caption without words.
  static std::optional<Layout> layout(const Caption& caption, const CaptionStyle& style,
                                      const platform::CGSize& renderSize);

  // The word's range inside the words joined by single spaces, in UTF-16 code units;
  // (NSNotFound, 0) for an index outside the list.
  static platform::NSRange wordRange(const std::vector<std::string>& words, std::int64_t index);
};

}  // namespace tamrin

#pragma once

#include <optional>

#include "Engine/Document/Title.h"
#include "Platform/Geometry/CGRect.h"
#include "Platform/Geometry/CGSize.h"
#include "Platform/Image/Image.h"
#include "Platform/Text/FontRequest.h"

namespace tamrin {

// Draws one title into a transparent image of the whole render frame (BT.709, 8-bit
// premultiplied, y up). Titles that need nothing more take the legacy layout: one centred line in
// the system font, cut at the margins; the rest (a font, an alignment other than centre, a line
// feed) wrap inside a fixed text box. Keeps no state; any thread, once the process has its Qt Gui
// application.
struct TitleRenderer {
  // Where and how the title goes on a canvas of `renderSize`.
  struct Layout {
    bool rich = false;
    double pointSize = 0;    // max(8, H × fontScale clamped to 0.01…1)
    platform::ResolvedFont font;
    platform::CGRect textBox;  // rich: the wrapped box; legacy: (x, y, w, ascent + descent)
    std::optional<platform::CGRect> backgroundBox;
    std::optional<double> outlineStrokeWidth;  // pixels, centred on the glyph outlines
    int lineCount = 0;
    std::string laidOutText;  // after the legacy cut

    bool operator==(const Layout&) const = default;
  };

  // Nothing for a text of white space alone, or when the frame cannot be drawn.
  static std::optional<platform::Image> image(const Title& title, const platform::CGSize& renderSize);

  // The layout `image` draws; nothing for a text of white space alone.
  static std::optional<Layout> layout(const Title& title, const platform::CGSize& renderSize);
};

}  // namespace tamrin

#pragma once

#include <memory>
#include <string>

#include "Engine/Titles/TitleStyle.h"
#include "Platform/Geometry/CGSize.h"
#include "Platform/Media/PixelBuffer.h"

namespace tamrin {

// The tiles of the title style gallery: a sample text in one style on a dark gradient card. The
// text is laid out by the title renderer at a size with the project's aspect ratio (short edge at
// most 1080, area at most four million pixels) and scaled down to the tile with Lanczos, so a
// tile shows the style as the project would. One tile per call, no state; any thread, once the
// process has its Qt Gui application.
struct TitleStylePreviewRenderer {
  static constexpr double maxPixel = 480;
  static constexpr double layoutShortEdge = 1080;
  static constexpr double layoutPixelBudget = 4'000'000;

  // A BGRA tile of `clamped(pixelSize)` (8-bit premultiplied, BT.709); the bare card when the
  // text draws nothing (white space) or the composite cannot be rendered; nothing when the card
  // itself cannot be made.
  static std::shared_ptr<platform::PixelBuffer> tile(const TitleStyle& style, const std::string& text,
                                                     const platform::CGSize& pixelSize,
                                                     const platform::CGSize& renderSize);

  // At most `maxPixel` on the longer edge, never enlarged, at least 2 × 2; 2 × 2 for a size that
  // is not finite and positive.
  static platform::CGSize clamped(const platform::CGSize& size);
  // The project's render size (each side sanitised as the project does, default 2) scaled to fit
  // the short edge and the pixel budget; never enlarged.
  static platform::CGSize layoutSize(const platform::CGSize& renderSize);
};

}  // namespace tamrin

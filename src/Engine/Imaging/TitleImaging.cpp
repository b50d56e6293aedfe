/*
 * Makes opaque sRGB image colours from title colours, and shifts a title's image by the offset the
 * title works out for the canvas size.
 */
#include "Engine/Imaging/TitleImaging.h"

namespace tamrin {

platform::Color cgColor(const RGBColor& color) {
  return platform::Color{color.r, color.g, color.b, 1.0, platform::ColorSpace::sRGB()};
}

platform::Image offsetPlaced(const Title& title, const platform::Image& image,
                             const platform::CGSize& renderSize) {
  const platform::CGAffineTransform offset = title.offsetTransform(renderSize);
  if (offset.isIdentity()) return image;
  return image.transformed(offset);
}

}  // namespace tamrin

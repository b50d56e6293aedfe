#pragma once

#include <memory>

#include "Platform/Geometry/CGRect.h"
#include "Platform/Image/Image.h"

namespace platform {

class PixelBuffer;
class TextLayout;

// A transparent W×H bitmap, 8 bits per component, premultiplied, in BT.709, drawn in the
// platform's coordinates: origin at the bottom left, y up, one unit per pixel. Colours are
// matched from their own space into BT.709 (a colour without a space is drawn with its values
// as they are). One thread at a time.
class TextCanvas {
 public:
  // TextError(invalidSize) outside 1…32768 on either side; (noApplication) without the Qt Gui
  // application.
  TextCanvas(int width, int height);
  ~TextCanvas();
  TextCanvas(const TextCanvas&) = delete;
  TextCanvas& operator=(const TextCanvas&) = delete;

  int width() const;
  int height() const;

  void fillRect(const CGRect& rect, const Color& color);
  // Corners rounded by `radius` in both directions; a null or empty rectangle draws nothing.
  void fillRoundedRect(const CGRect& rect, double radius, const Color& color);
  // The whole canvas, from `top` at the top edge to `bottom` at the bottom edge.
  void fillVerticalGradient(const Color& top, const Color& bottom);

  // Draws the layout's lines from the top edge of `box` down, each line placed across the box's
  // width by the layout's alignment. Nothing is clipped to the box: lines beyond its bottom or
  // past the canvas edges are drawn as far as the canvas reaches. The outline (when the style has
  // one) goes under the fill.
  void draw(const TextLayout& layout, const CGRect& box);

  // The pixels so far, top row first, as a BGRA buffer (8-bit premultiplied, untagged).
  std::shared_ptr<PixelBuffer> pixelBuffer() const;
  // The same as an image recipe in BT.709 with extent (0, 0, width, height).
  Image image() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform

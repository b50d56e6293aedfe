#pragma once

// Inside the text layer only: the Qt side of fonts, colours and devices.

#include <QColor>
#include <QFont>
#include <QImage>

#include "Platform/Image/Image.h"
#include "Platform/Text/FontRequest.h"

namespace platform::text {

// Throws TextError(noApplication) unless a QGuiApplication exists.
void requireGuiApplication();

// Canvases and layouts work at 72 dots per inch, so a point is a pixel and fractional pixel
// sizes (115.2) reach the font engine unrounded.
inline constexpr int kDotsPerMeter = 2835;  // 72.009 dpi, which Qt rounds to 72
const QImage& layoutDevice();

QFont makeQFont(const ResolvedFont& font);

// The colour matched into the canvas space (BT.709), alpha as given, both clamped to 0…1.
QColor canvasColor(const Color& color);

}  // namespace platform::text

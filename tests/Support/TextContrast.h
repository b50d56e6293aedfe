#pragma once

// How readable a drawn text is, measured on a widget's grab(): the background is the commonest
// colour of the area and the text the pixels that stand out from it the most, compared by the
// usual contrast ratio of relative luminances (1 for equal colours, 21 for black on white).

#include <QColor>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <map>

namespace tamrin::test {

inline double relativeLuminance(const QColor& c) {
  auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

inline double contrastRatio(const QColor& a, const QColor& b) {
  const double la = relativeLuminance(a), lb = relativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct ContrastReading {
  QColor background;
  double strongest = 1;
};

// The reading of `area` of `image` (the whole image without an area).
inline ContrastReading readContrast(const QImage& image, QRect area = {}) {
  if (area.isNull()) area = image.rect();
  area &= image.rect();
  std::map<QRgb, int> counts;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y) | 0xff000000u];
  ContrastReading reading;
  if (counts.empty()) return reading;
  reading.background = QColor::fromRgb(
      std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; })
          ->first);
  for (const auto& entry : counts)
    reading.strongest = std::max(reading.strongest, contrastRatio(QColor::fromRgb(entry.first), reading.background));
  return reading;
}

}  // namespace tamrin::test

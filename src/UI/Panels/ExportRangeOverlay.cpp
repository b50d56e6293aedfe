/*
 * Turns two optional marks into a rectangle in points and paints it. `band()` holds the checks and
 * the arithmetic; `paint()` draws what it returns, or nothing, so the geometry can be read without
 * a painter.
 */
#include "UI/Panels/ExportRangeOverlay.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "Platform/CoreMedia/CMTimeRange.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/DesignSystem/SystemColors.h"

namespace tamrin {

ExportRangeOverlay::ExportRangeOverlay(std::optional<platform::CMTime> in, std::optional<platform::CMTime> out,
                                       double scale, double bandHeight)
    : markIn(std::move(in)), markOut(std::move(out)), pps(scale), height(bandHeight) {}

std::optional<ExportRangeOverlay::Band> ExportRangeOverlay::band() const {
  if (!markIn || !markOut || !markIn->isValid() || !markOut->isValid()) return std::nullopt;
  // Equal marks count as no range too, so the minimum width below widens only a real, short one.
  if (platform::CMTimeCompare(*markOut, *markIn) <= 0) return std::nullopt;
  const auto range = platform::CMTimeRangeFromTimeToTime(*markIn, *markOut);
  const double start = platform::CMTimeGetSeconds(range.start);
  const double duration = platform::CMTimeGetSeconds(range.duration);
  // At 50 points per second, marks at 2 s and 5 s give an offset of 100 and a width of 150. A
  // range of 0.01 s gives 0.5, which is raised to 1.
  const double width = pps * duration;
  const double offset = pps * start;
  // A product that is not a number counts as nothing, at both ends.
  return Band{offset >= 0 ? offset : 0, width >= 1 ? width : 1, height};
}

void ExportRangeOverlay::paint(QPainter& painter) const {
  const auto shown = band();
  if (!shown) return;
  const QColor yellow = toQColor(SystemColors::yellow);
  QColor fill = yellow;
  fill.setAlphaF(static_cast<float>(bandOpacity));
  QColor edge = yellow;
  edge.setAlphaF(static_cast<float>(edgeOpacity));
  // Whole pixels: a 1-point edge must not smear over two columns.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.fillRect(QRectF(shown->x, 0, shown->width, shown->height), fill);
  painter.fillRect(QRectF(shown->x, 0, 1, shown->height), edge);
  // The end line lies inside the band: with x 100 and width 150 it covers 249 to 250. In a band 1
  // point wide both lines fall on the same column.
  painter.fillRect(QRectF(shown->x + shown->width - 1, 0, 1, shown->height), edge);
  painter.restore();
}

}  // namespace tamrin

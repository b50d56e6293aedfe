/*
 * Maps a canvas box back to a fraction of the raw frame, trims it to what the crop leaves visible,
 * and checks that enough pixels remain to track. effectiveROI() drives the work: it inverts the
 * spatial chain at the anchor time, clips the resulting quadrilateral against allowedRawRect(),
 * takes its bounding box and maps that box forward again for display. Three coordinate spaces are
 * involved (canvas, raw pixels and unit fractions), and the clipping and the bounding box work in
 * fractions.
 */
#include "Engine/TitlePins/TitlePinROIMapping.h"

#include <algorithm>
#include <cmath>

namespace tamrin::TitlePinROIMapping {

namespace {

using platform::CGAffineTransform;
using platform::CGPoint;
using platform::CGRect;

// The finite test refuses NaN and infinite entries. Scaling both axes by 0.5 gives 0.25 and
// passes; scaling both by 1e-7 gives 1e-14 and is refused.
bool invertible(const CGAffineTransform& t) {
  const double det = std::fabs(t.a * t.d - t.b * t.c);
  return std::isfinite(det) && det > degenerateDeterminant;
}

enum class Edge { left, right, top, bottom };

// Points on the edge count as inside, which fits crossing(): a vertex it creates passes the same
// edge's test.
bool inside(const CGPoint& p, Edge edge, const CGRect& r) {
  switch (edge) {
    case Edge::left: return p.x >= r.minX();
    case Edge::right: return p.x <= r.maxX();
    case Edge::top: return p.y >= r.minY();
    case Edge::bottom: return p.y <= r.maxY();
  }
  return false;
}

// Where previous→current crosses the edge's line; the crossing coordinate is the line's own, so
// a clipped vertex lies exactly on the edge.
CGPoint crossing(const CGPoint& previous, const CGPoint& current, Edge edge, const CGRect& r) {
  // clip() calls this only for points on opposite sides of the edge, so the divisor is not zero.
  // For x going from -0.5 to 0.5 across a left edge at 0, k is 0.5 and y is taken halfway.
  if (edge == Edge::left || edge == Edge::right) {
    const double X = edge == Edge::left ? r.minX() : r.maxX();
    const double k = (X - previous.x) / (current.x - previous.x);
    return {X, previous.y + (current.y - previous.y) * k};
  }
  const double Y = edge == Edge::top ? r.minY() : r.maxY();
  const double k = (Y - previous.y) / (current.y - previous.y);
  return {previous.x + (current.x - previous.x) * k, Y};
}

// The corners run around the perimeter. clip() relies on neighbours in the list being joined by a
// side, and renderQuad promises this order.
std::vector<CGPoint> corners(double x, double y, double w, double h) {
  return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
}

}  // namespace

std::vector<CGPoint> clip(const std::vector<CGPoint>& polygon, const CGRect& rect) {
  std::vector<CGPoint> output = polygon;
  for (Edge edge : {Edge::left, Edge::right, Edge::top, Edge::bottom}) {
    if (output.empty()) return output;
    // The output of one edge becomes the input of the next. The clear() after the move puts the
    // vector back into a known empty state before it is refilled.
    const std::vector<CGPoint> input = std::move(output);
    output.clear();
    for (std::size_t i = 0; i < input.size(); ++i) {
      const CGPoint& current = input[i];
      // The first vertex is paired with the last, which closes the polygon.
      const CGPoint& previous = input[i == 0 ? input.size() - 1 : i - 1];
      const bool currentIn = inside(current, edge, rect);
      const bool previousIn = inside(previous, edge, rect);
      if (currentIn) {
        // The entry point goes in before the vertex to keep the perimeter order. A vertex inside
        // with both neighbours outside yields entry point, vertex, exit point.
        if (!previousIn) output.push_back(crossing(previous, current, edge, rect));
        output.push_back(current);
      } else if (previousIn) {
        output.push_back(crossing(previous, current, edge, rect));
      }
    }
  }
  return output;
}

std::vector<CGPoint> clipToUnitSquare(const std::vector<CGPoint>& polygon) {
  return clip(polygon, platform::CGRectMake(0, 0, 1, 1));
}

CGRect allowedRawRect(const PinnedTitleProjection::SpatialChain& chain, const platform::CGSize& rawSize) {
  const CGRect unit = platform::CGRectMake(0, 0, 1, 1);
  // Without a crop, or with a raw size that cannot be divided by, the whole frame is allowed.
  if (!chain.cropsAnything() || !(rawSize.width > 0) || !(rawSize.height > 0)) return unit;
  if (!invertible(chain.toDisplay)) return unit;
  // The crop rectangle lies in display space, so the inverse brings it to raw pixels and the
  // division to fractions. With an identity transform and a raw width of 1920, a crop from x 480
  // that is 960 wide becomes 0.25 and 0.5.
  const CGRect raw = chain.cropRect.applying(chain.toDisplay.inverted());
  const CGRect normalized = platform::CGRectMake(raw.minX() / rawSize.width, raw.minY() / rawSize.height,
                                                 raw.width() / rawSize.width, raw.height() / rawSize.height);
  return normalized.intersection(unit);  // null when they do not overlap: every box is then refused
}

Result effectiveROI(const CGRect& renderRect, const PinnedBaseLayerRef& base, const platform::CMTime& anchorSourcePTS,
                    const platform::CGSize& rawSize, const platform::CGSize& renderSize) {
  const double W = rawSize.width;
  const double H = rawSize.height;
  // Writing the tests as !(x > 0) also catches NaN, for which a plain x <= 0 would be false.
  if (!std::isfinite(renderRect.size.width) || !std::isfinite(renderRect.size.height) ||
      !std::isfinite(renderRect.minX()) || !std::isfinite(renderRect.minY()) || !(renderRect.size.width > 0) ||
      !(renderRect.size.height > 0) || !(W > 0) || !(H > 0) || !(renderSize.width > 0) || !(renderSize.height > 0))
    return Rejection::outsideSource;

  const platform::CMTime placed = base.placedTime(anchorSourcePTS);
  const PinnedTitleProjection::SpatialChain chain =
      PinnedTitleProjection::spatialChain(base, rawSize, renderSize, anchorSourcePTS, placed);
  const CGAffineTransform C = chain.combined();
  if (!invertible(C)) return Rejection::degenerateGeometry;

  const CGAffineTransform back = C.inverted();
  std::vector<CGPoint> quad;
  for (const CGPoint& corner :
       corners(renderRect.minX(), renderRect.minY(), renderRect.size.width, renderRect.size.height)) {
    const CGPoint raw = corner.applying(back);
    const CGPoint unit{raw.x / W, raw.y / H};
    if (!std::isfinite(unit.x) || !std::isfinite(unit.y)) return Rejection::degenerateGeometry;
    quad.push_back(unit);
  }

  const std::vector<CGPoint> visible = clip(quad, allowedRawRect(chain, rawSize));
  // Fewer than three vertices enclose no area.
  if (visible.size() < 3) return Rejection::outsideSource;
  double minX = visible[0].x, maxX = visible[0].x, minY = visible[0].y, maxY = visible[0].y;
  // The tracked region is upright in the raw frame, so a rotated placement can make it larger than
  // the dragged box.
  for (const CGPoint& p : visible) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  const NormalizedSourceRect roi{minX, minY, maxX - minX, maxY - minY};
  // A box that only touches the allowed area can still leave three or more vertices, but with zero
  // width or height.
  if (!(roi.width > 0) || !(roi.height > 0) || !roi.isValid()) return Rejection::outsideSource;

  // The cap at 1 means small sources are not enlarged. A 1920 by 1080 frame has scale 0.25, so a
  // width fraction of 0.015 leaves 7.2 pixels and is refused, while 0.02 leaves 9.6 and passes.
  const double scale = std::min(analysisMaxPixel / std::max(W, H), 1.0);
  if (W * roi.width * scale < minimumTrackedPixels || H * roi.height * scale < minimumTrackedPixels)
    return Rejection::tooSmall;

  EffectiveROI result{roi, {}};
  // Maps the final region rather than the dragged box, so the canvas shows what will be tracked
  // after clipping and squaring up.
  for (const CGPoint& corner : corners(roi.x * W, roi.y * H, roi.width * W, roi.height * H))
    result.renderQuad.push_back(corner.applying(C));
  return result;
}

}  // namespace tamrin::TitlePinROIMapping

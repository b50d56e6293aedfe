/*
 * Draws a small coloured preview of a transition by turning the time into progress, the progress
 * into tiles and the tiles into filled shapes. paint runs that chain and draws nothing when
 * progress has no value. visualization picks the tile recipe from the kind, and the tiles are
 * painted in list order, so the incoming one lies over the outgoing one. isAnimating answers
 * separately whether the passing time still changes the picture.
 */
#include "UI/Timeline/TransitionTeaserOverlay.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "UI/DesignSystem/Chrome.h"
#include "UI/Timeline/TimelinePalette.h"

namespace tamrin {

using platform::CGRect;
using Tile = TransitionTeaserOverlay::Tile;
using K = TransitionKind;

namespace {

ChromeColor opacity(ChromeColor color, double value) { return TimelinePalette::withOpacity(color, value); }

// The size stops at zero: a width of 3 inset by 2 becomes 0 instead of -1.
CGRect inset(const CGRect& rect, double by) {
  return {{rect.minX() + by, rect.minY() + by}, {std::max(rect.size.width - 2 * by, 0.0), std::max(rect.size.height - 2 * by, 0.0)}};
}

CGRect offset(CGRect rect, double dx) {
  rect.origin.x += dx;
  return rect;
}

}  // namespace

// No value means this overlay's clip is not the active one. Reduced motion gives the same fixed
// progress at any time.
std::optional<double> TransitionTeaserOverlay::progress(TransitionHoverTeaser::Date now) const {
  if (!teaser.isActive(leftID)) return std::nullopt;
  const auto& session = *teaser.session;
  if (!session || session->reduceMotion) return TransitionHoverTeaser::staticProgress;
  return teaser.progress(now);
}

bool TransitionTeaserOverlay::isAnimating(TransitionHoverTeaser::Date now) const {
  if (!teaser.isActive(leftID) || !teaser.shouldAnimate()) return false;
  // After one cycle the picture rests on its start.
  const auto elapsed = std::chrono::duration<double>(now - (*teaser.session)->start).count();
  return elapsed <= TransitionHoverTeaser::cycleDuration;
}

ChromeColor TransitionTeaserOverlay::incomingColor() const {
  switch (kind) {
    case K::dipToBlack: return TimelinePalette::black(1);
    case K::dipToWhite: return TimelinePalette::white(1);
    case K::flash: return TimelinePalette::yellow;
    default: return TimelinePalette::purple;
  }
}

// The opacities cross: at p = 0.25 blue has 0.465 and the incoming colour 0.165. The inset leaves
// a blue rim around the incoming tile.
std::vector<Tile> TransitionTeaserOverlay::crossFade(double p, const CGRect& rect) const {
  return {{rect, opacity(TimelinePalette::blue, 0.62 * (1 - p))}, {inset(rect, 2), opacity(incomingColor(), 0.66 * p)}};
}

// Both tiles travel one full width together. For a width of 40 at p = 0.25, pushRight moves the
// outgoing tile by 10 and places the incoming one at -30; at p = 1 that one sits at 0. The up and
// down kinds also move sideways.
std::vector<Tile> TransitionTeaserOverlay::push(double p, const CGRect& rect) const {
  const bool negative = kind == K::pushLeft || kind == K::pushUp || kind == K::whipPanLeft;
  const double s = negative ? -1 : 1;
  const double w = rect.size.width;
  return {{offset(rect, w * p * s), opacity(TimelinePalette::blue, 0.62)},
          {offset(inset(rect, 2), -w * s * (1 - p)), opacity(incomingColor(), 0.66)}};
}

std::vector<Tile> TransitionTeaserOverlay::wipe(double p, const CGRect& rect) const {
  const bool trailing = kind == K::wipeRight || kind == K::wipeDown;
  const double w = p * rect.size.width;
  const double h = rect.size.height;
  const double incomingX = trailing ? rect.maxX() - w : rect.minX();
  // The one-unit front lies just outside the incoming tile. At p = 1 it falls beyond the
  // rectangle, where the clip in paint hides it.
  const double frontX = trailing ? rect.maxX() - 1 - w : rect.minX() + w;
  return {{rect, opacity(TimelinePalette::blue, 0.62)},
          {{{incomingX, rect.minY()}, {w, h}}, opacity(incomingColor(), 0.7)},
          {{{frontX, rect.minY()}, {1, h}}, TimelinePalette::white(0.8), 0}};
}

std::vector<Tile> TransitionTeaserOverlay::visualization(double progress, const CGRect& rect) const {
  // std::clamp would let NaN through, so non-finite progress becomes 0 first; this sends infinity
  // to 0 as well.
  const double p = std::clamp(std::isfinite(progress) ? progress : 0.0, 0.0, 1.0);
  switch (kind) {
    case K::pushLeft: case K::pushRight: case K::pushUp: case K::pushDown: case K::whipPanLeft: case K::whipPanRight:
      return push(p, rect);
    case K::wipeLeft: case K::wipeRight: case K::wipeUp: case K::wipeDown:
      return wipe(p, rect);
    case K::zoomPunch: {
      // q rises from 0 to 1 at the midpoint and falls back, so the scale peaks at 1.6; at p =
      // 0.25, q is 0.5 and the scale 1.15.
      const double q = 1 - std::abs(2 * p - 1);
      // The whole fade fits between p = 0.43 and 0.57, around the peak of the scale.
      auto tiles = crossFade(std::clamp((p - 0.43) / 0.14, 0.0, 1.0), rect);
      for (auto& tile : tiles) tile.scale = 1 + 0.6 * q * q;
      return tiles;
    }
    default:
      return crossFade(p, rect);
  }
}

void TransitionTeaserOverlay::paint(QPainter& painter, const CGRect& rect, TransitionHoverTeaser::Date now) const {
  const auto shown = progress(now);
  if (!shown) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  // Pushed and enlarged tiles reach past the rectangle, so they are cut here, within the caller's
  // own clip. Antialiasing is off while the clip is set and on again for the tiles.
  painter.setClipRect(QRectF(rect.minX(), rect.minY(), rect.size.width, rect.size.height), Qt::IntersectClip);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  const QPointF centre(rect.midX(), rect.midY());
  for (const auto& tile : visualization(*shown, rect)) {
    // Each tile gets its own saved state, or the scales would multiply from one tile to the next.
    painter.save();
    if (tile.scale != 1) {
      // Moving the centre to the origin and back makes the tile grow in place: with the centre at
      // 50, scale 1.6 takes x = 60 to 66.
      painter.translate(centre);
      painter.scale(tile.scale, tile.scale);
      painter.translate(-centre);
    }
    const QRectF box(tile.rect.minX(), tile.rect.minY(), tile.rect.size.width, tile.rect.size.height);
    QPainterPath path;
    path.addRoundedRect(box, tile.cornerRadius, tile.cornerRadius);
    painter.fillPath(path, toQColor(tile.color));
    painter.restore();
  }
  painter.restore();
}

}  // namespace tamrin

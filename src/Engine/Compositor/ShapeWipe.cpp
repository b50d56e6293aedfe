/*
 * Builds the alpha mask of a shape wipe for one progress value, keeping no state between frames.
 * An invalid mask is replaced by the default before anything is measured. A linear mask slides its
 * finished ramp along its own direction, while a radial one is redrawn at a size derived from the
 * farthest frame corner.
 */
#include "Engine/Compositor/ShapeWipe.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "Engine/Imaging/AlphaRamp.h"
#include "Engine/Imaging/ClipMaskImage.h"
#include "Platform/Geometry/CGAffineTransform.h"

namespace tamrin::ShapeWipe {

namespace {

using platform::CGAffineTransform;

}  // namespace

ClipMask defaultMask() { return ClipMask::radial(0.5, 0.5, 0.35, 0.35, 0, 0.25, false); }

ClipMask authored(const std::optional<ClipMask>& mask) {
  return mask && mask->isValid() ? *mask : defaultMask();
}

std::optional<platform::Image> mask(const ClipMask& given, double progress, const platform::CGRect& extent) {
  const ClipMask m = given.isValid() ? given : defaultMask();
  const double W = extent.width(), H = extent.height();
  if (!std::isfinite(progress) || !std::isfinite(W) || !std::isfinite(H) || !(W > 0) || !(H > 0)) return std::nullopt;
  const auto alpha = ClipMaskImage::uncroppedAlphaRamp(m, extent);
  if (!alpha) return std::nullopt;
  const double p = std::clamp(progress, 0.0, 1.0);
  const double minX = extent.minX(), minY = extent.minY();
  const double cx = minX + m.centerX * W, cy = minY + m.centerY * H;
  const std::array<std::array<double, 2>, 4> corners{{{minX, minY}, {minX + W, minY}, {minX, minY + H}, {minX + W, minY + H}}};

  if (m.kind() == ClipMask::Kind::linear) {
    const double theta = m.angleDegrees * std::numbers::pi / 180;
    const double ux = std::cos(theta), uy = std::sin(theta);
    double L = 0.5 * std::sqrt(W * W + H * H) * m.softness;
    if (L <= 0.5 || m.softness <= 0) L = 0.5;
    // D is the farthest corner's distance from the centre along the ramp, L half the ramp's width.
    // On 800x600, centred, at angle 0 with softness 0.2, L = 100 and D = 400, so the shift runs
    // from 500 through 0 to -500.
    double D = 0;
    for (const auto& q : corners) D = std::max(D, std::abs(ux * (q[0] - cx) + uy * (q[1] - cy)));
    const double g = (m.isInverted ? (2 * p - 1) : (1 - 2 * p)) * (L + D);
    return alpha->transformed(CGAffineTransform::makeTranslation(g * ux, g * uy)).cropped(extent);
  }

  const double ax = std::max(m.radialRadiusX().value_or(0) * W, 1e-6);
  const double ay = std::max(m.radialRadiusY().value_or(0) * H, 1e-6);
  const double phi = -m.angleDegrees * std::numbers::pi / 180;
  double U = 0;
  for (const auto& q : corners) {
    const double dx = q[0] - cx, dy = q[1] - cy;
    U = std::max(U, std::hypot((std::cos(phi) * dx - std::sin(phi) * dy) / ax, (std::sin(phi) * dx + std::cos(phi) * dy) / ay));
  }
  // U becomes the scale at which the ramp's inner radius reaches the farthest corner. The default
  // mask gives 2.02 / 0.75 = 2.69: z is 1, the authored size, at w = 0.5, then 1.85 at 0.75 and
  // 2.69 at 1. The floor avoids dividing by zero at full softness.
  U /= (1 - m.softness <= 1e-6) ? 1e-6 : (1 - m.softness);
  const double w = m.isInverted ? 1 - p : p;
  if (!m.isInverted && w <= 0) return std::nullopt;
  double z;
  if (U <= 1e-6) z = w * 1e-6;
  else if (U <= 1) z = w * U;
  else if (w <= 0.5) z = 2 * w;
  else z = 1 + (w - 0.5) * 2 * (U - 1);
  // An inverted mask runs backwards and ends at w = 0; the floor keeps a tiny shape there, so a
  // mask is still returned.
  z = m.isInverted ? std::max(z, 1e-6) : std::max(z, 0.0);
  if (z <= 0) return std::nullopt;
  // The ramp scaled by z about its centre, drawn at that size rather than resampled: a shape
  // shrunk to a point would otherwise ask the renderer for a million-fold larger source region.
  const double rx = W * m.radialRadiusX().value_or(0), ry = H * m.radialRadiusY().value_or(0);
  const double r = std::max(rx, ry);
  auto circle = AlphaRamp::radial({cx, cy}, (1 - m.softness) * r * z, r * z, m.isInverted);
  if (!circle) return std::nullopt;
  const double theta = m.angleDegrees * std::numbers::pi / 180;
  // Applied from the last call to the first: centre to the origin, circle squeezed to the ellipse,
  // rotated, moved back. Dividing by the larger radius means the circle is only ever shrunk.
  const CGAffineTransform shape = CGAffineTransform::identity()
                                      .translatedBy(cx, cy)
                                      .rotated(theta)
                                      .scaledBy(rx / r, ry / r)
                                      .translatedBy(-cx, -cy);
  return (shape.isIdentity() ? *circle : circle->transformed(shape)).cropped(extent);
}

}  // namespace tamrin::ShapeWipe

/*
 * Draws the frame between two canvases, outgoing O and incoming I, at a fraction f of a
 * transition, and reports how far that transition moves or enlarges them. `transition` picks a
 * drawing by kind from the helpers above it, which hold no state and fall back to one of their
 * inputs when a filter can't be made. `canvasMoves`, `transitionEnlargement` and
 * `largestTransitionEnlargement` repeat the geometry `transition` draws with, so that layers can
 * be read and sampled at a fitting size before it runs; a change to one has to be carried to the
 * others. `smokeRender` draws a single frame without a composition request.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "Engine/Color/LumaCut.h"
#include "Engine/Compositor/ShapeWipe.h"
#include "Engine/Compositor/ViziVideoCompositor.h"
#include "Engine/Compositor/ZoomPunchCurve.h"
#include "Engine/Document/TransitionMotionMatch.h"
#include "Engine/Imaging/ClipMaskImage.h"
#include "Platform/Image/Filter.h"

namespace tamrin {

namespace {

using platform::CGAffineTransform;
using platform::CGRect;
using platform::Image;

constexpr double kDefaultSoftness = 0.25;

// Quadratic ease in and out: 0.25 gives 0.125 and 0.75 gives 0.875, and the two halves meet at
// 0.5.
double eased(double f) { return f < 0.5 ? 2 * f * f : 1 - (2 - 2 * f) * (2 - 2 * f) / 2; }

// At or past either end the picture itself comes back, with no filter run. When the filter fails
// the result is `b`, so a blend turns into a cut to its second picture.
Image dissolve(const Image& a, const Image& b, double f) {
  if (f <= 0) return a;
  if (f >= 1) return b;
  auto filter = platform::Filter::make("CIDissolveTransition");
  if (!filter) return b;
  filter->setValue(platform::kCIInputImageKey, a);
  filter->setValue(platform::kCIInputTargetImageKey, b);
  filter->setValue(platform::kCIInputTimeKey, f);
  const auto out = filter->outputImage();
  return out ? *out : b;
}

// `top` over `background`; nothing when the filter yields nothing.
std::optional<Image> over(const Image& top, const Image& background) {
  auto filter = platform::Filter::make("CISourceOverCompositing");
  if (!filter) return std::nullopt;
  filter->setValue(platform::kCIInputImageKey, top);
  filter->setValue(platform::kCIInputBackgroundImageKey, background);
  return filter->outputImage();
}

Image colourImage(double r, double g, double b, double a, const platform::ColorSpace& space, const CGRect& rect) {
  return Image::constantColor(platform::Color{r, g, b, a, space}).cropped(rect);
}

Image moved(const Image& image, double dx, double dy) {
  return image.transformed(CGAffineTransform::makeTranslation(dx, dy));
}

// `concatenating` applies the left transform first: the centre goes to the origin, `t` acts there,
// and the centre goes back. Scaling by 2 about x = 100 takes 150 to 50, then 100, then 200.
CGAffineTransform about(const CGAffineTransform& t, double cx, double cy) {
  return CGAffineTransform::makeTranslation(-cx, -cy).concatenating(t).concatenating(
      CGAffineTransform::makeTranslation(cx, cy));
}

// A zoom enlarges the whole canvas: sampled sharp, as an enlarged picture is, unless it is one of
// a shutter's smear of several.
Image scaled(const Image& image, double k, double cx, double cy, bool smeared = false) {
  const auto sampling = k > 1 && !smeared ? Image::Sampling::sharp : Image::Sampling::bilinear;
  return image.transformed(about(CGAffineTransform::makeScale(k, k), cx, cy), sampling);
}

// How far a zoom in or out enlarges a picture at most.
constexpr double kZoomStep = 0.3;

// Long side over short side, so at least 1 whichever way the canvas lies; an empty canvas counts
// as square.
double canvasAspect(const platform::CGSize& size) {
  const double W = size.width, H = size.height;
  return (W > 0 && H > 0) ? std::max(W / H, H / W) : 1;
}

// A spun picture is enlarged so that its corners keep the canvas covered, with a margin.
constexpr double kSpinMargin = 1.02;
// At a quarter turn on 1920×1080 this is 1.02 × 1.78, about 1.81. With no turn it is still 1.02,
// so a spin starts and ends slightly enlarged.
double spinZoom(double angle, const platform::CGSize& canvas) {
  return kSpinMargin * std::max(1.0, std::abs(std::cos(angle)) + std::abs(std::sin(angle)) * canvasAspect(canvas));
}

CGAffineTransform spin(double angle, const CGRect& R) {
  const double k = spinZoom(angle, R.size);
  return about(CGAffineTransform::makeRotation(angle).concatenating(CGAffineTransform::makeScale(k, k)), R.midX(), R.midY());
}

CGAffineTransform zoom(double k, const CGRect& R) { return about(CGAffineTransform::makeScale(k, k), R.midX(), R.midY()); }

// I over O after the moves; the moved I when compositing fails. The pictures move by whole
// pixels, the nearest to O's move, so that each is shifted rather than resampled (taps between
// pixels would soften the whole frame for as long as it moves), and I keeps its distance from O.
Image push(const Image& O, const Image& I, double ox, double oy, double ix, double iy) {
  const double wx = std::round(ox), wy = std::round(oy);
  const auto mi = moved(I, wx + (ix - ox), wy + (iy - oy));
  return over(mi, moved(O, wx, wy)).value_or(mi);
}

Image wipe(const Image& O, const Image& I, const CGRect& strip) { return over(I.cropped(strip), O).value_or(O); }

// The anchor is a share of the canvas, not pixels, so one anchor fits any render size.
std::pair<double, double> punchCentre(const TransitionRenderParams& p, const CGRect& R) {
  const auto a = p.punchAnchor.value_or(ZoomPunchAnchor{});
  return {R.minX() + a.x * R.width(), R.minY() + a.y * R.height()};
}

Image zoomPunch(const TransitionRenderParams& p, const Image& O, const Image& I, double f, const CGRect& R) {
  const auto centre = punchCentre(p, R);  // plain names: clang 14 cannot capture structured bindings
  const double cx = centre.first;
  const double cy = centre.second;
  const auto plan = ZoomPunchCurve::shutterSamples(f);
  const auto picture = [&](const ZoomPunchCurve::Sample& s) {
    return scaled(s.layer == ZoomPunchCurve::Layer::incoming ? I : O, ZoomPunchCurve::scale(s.fraction), cx, cy,
                  !plan.rest.empty());
  };
  Image result = picture(plan.head);
  double total = plan.head.weight;
  // A running weighted mean: each sample is mixed in by its share of the weight so far. Three
  // equal weights mix at 1/2 and then 1/3, which leaves each with a third. Dissolving by the bare
  // weight would favour the wrong samples.
  for (const auto& s : plan.rest) {
    total += s.weight;
    result = dissolve(result, picture(s), s.weight / total);
  }
  return result;
}

Image irisPunch(const TransitionRenderParams& p, const Image& O, const Image& I, double e, const CGRect& R) {
  const auto [cx, cy] = punchCentre(p, R);
  // The full radius reaches the corner farthest from the centre, so the circle covers the canvas
  // at e = 1 even when the anchor is off centre. Centred on 1920×1080 that is about 1101 pixels.
  const double r = e * std::hypot(std::max(cx - R.minX(), R.maxX() - cx), std::max(cy - R.minY(), R.maxY() - cy));
  if (!(r > 0)) return O;
  const double s = p.softness.value_or(kDefaultSoftness);
  // The soft edge lies outside `r`, running out to `r / k`: softness 0.25 gives k = 0.75 and an
  // outer radius of 1.33 r, and 0 gives a hard edge. The floor of 1e-6 keeps the division finite
  // when softness reaches 1.
  const double k = s < 0 ? 1 : (s >= 1 ? 1e-6 : std::max(1 - s, 1e-6));
  auto gradient = platform::Filter::make("CIRadialGradient");
  if (!gradient) return O.cropped(R);
  gradient->setValue(platform::kCIInputCenterKey, platform::FilterVector{cx, cy});
  gradient->setValue("inputRadius0", r);
  gradient->setValue("inputRadius1", r / k);
  gradient->setValue("inputColor0", platform::Color{0, 0, 0, 1, std::nullopt});
  gradient->setValue("inputColor1", platform::Color{0, 0, 0, 0, std::nullopt});
  const auto mask = gradient->outputImage();
  if (!mask) return O.cropped(R);
  // A radial gradient has no bounds of its own, so the mask is cut to the canvas before blending.
  return ClipMaskImage::blend(I, O, mask->cropped(R)).cropped(R);
}

}  // namespace

// Without a mask the outgoing picture stays whole.
Image ViziVideoCompositor::blendIncoming(const Image& incoming, const Image& outgoing, const std::optional<Image>& mask) {
  return mask ? ClipMaskImage::blend(incoming, outgoing, *mask) : outgoing;
}

// Between the ends, whether there are moves depends on the kind alone. `drawnSourceSize` relies on
// this when it asks at 0.5 whether a kind has them.
std::optional<ViziVideoCompositor::CanvasMoves> ViziVideoCompositor::canvasMoves(const TransitionRenderParams& p, double f,
                                                                               const CGRect& R) {
  if (!(f > 0) || f >= 1) return std::nullopt;
  using K = TransitionKind;
  switch (p.kind) {
    // The outgoing side grows from 1 to 1.3 while the incoming one settles from 1.3 to 1: at f =
    // 0.25 they stand at 1.075 and 1.225.
    case K::zoomIn: return CanvasMoves{zoom(1 + kZoomStep * f, R), zoom(1 + kZoomStep * (1 - f), R)};
    case K::zoomOut: return CanvasMoves{CGAffineTransform::identity(), zoom(1 + kZoomStep * (1 - f), R)};
    // Both sides turn the same way, a quarter turn each: the outgoing from 0° to 90°, the incoming
    // from -90° to 0°.
    case K::spin: return CanvasMoves{spin(f * std::numbers::pi / 2, R), spin(-(1 - f) * std::numbers::pi / 2, R)};
    default: return std::nullopt;
  }
}

Image ViziVideoCompositor::transition(const TransitionRenderParams& p, const Image& O, const Image& I, double f,
                                      const CGRect& R, const platform::ColorSpace& S, bool moved) {
  if (!(f > 0)) return O;
  if (f >= 1) return I;
  const double W = R.width(), H = R.height();
  const double e = eased(f);
  using K = TransitionKind;
  switch (p.kind) {
    case K::dissolve: return dissolve(O, I, f);
    case K::dipToBlack:
    case K::dipToWhite: {
      const double v = p.kind == K::dipToWhite ? 1 : 0;
      const auto colour = colourImage(v, v, v, 1, S, R);
      // Each half runs a full dissolve of its own: f = 0.25 is half colour over O, 0.75 half of I.
      // At 0.5 the frame is the plain colour.
      return f < 0.5 ? dissolve(O, colour, 2 * f) : dissolve(colour, I, 2 * f - 1);
    }
    case K::flash: {
      // The background switches at 0.5, just when the white is opaque, so the cut is hidden. At f
      // = 0.25 the white's alpha is 0.5.
      const auto& background = f < 0.5 ? O : I;
      const auto white = colourImage(1, 1, 1, 1 - std::abs(2 * f - 1), S, R);
      return over(white, background).value_or(background).cropped(R);
    }
    case K::pushLeft: return push(O, I, -f * W, 0, (1 - f) * W, 0).cropped(R);
    case K::pushRight: return push(O, I, f * W, 0, -(1 - f) * W, 0).cropped(R);
    // Image coordinates run upwards, so a push up adds to y, and a wipe up grows from `minY`.
    case K::pushUp: return push(O, I, 0, f * H, 0, -(1 - f) * H).cropped(R);
    case K::pushDown: return push(O, I, 0, -f * H, 0, (1 - f) * H).cropped(R);
    case K::wipeLeft: return wipe(O, I, CGRect{{R.maxX() - f * W, R.minY()}, {f * W, H}}).cropped(R);
    case K::wipeRight: return wipe(O, I, CGRect{{R.minX(), R.minY()}, {f * W, H}}).cropped(R);
    case K::wipeUp: return wipe(O, I, CGRect{{R.minX(), R.minY()}, {W, f * H}}).cropped(R);
    case K::wipeDown: return wipe(O, I, CGRect{{R.minX(), R.maxY() - f * H}, {W, f * H}}).cropped(R);
    // `canvasMoves` has a value for these three kinds at any fraction that gets past the early
    // returns, so it is dereferenced unchecked. A kind added here needs a case there too.
    case K::zoomIn:
    case K::zoomOut:
    case K::spin: {
      // A zoom enlarges the whole canvas sharply, as an enlarged picture is; a spin turns it.
      const auto moves = *canvasMoves(p, f, R);
      const auto sampling = p.kind == K::spin ? Image::Sampling::bilinear : Image::Sampling::sharp;
      const auto movedSide = [&](const Image& side, const CGAffineTransform& t) {
        return moved ? side : side.transformed(t, sampling);
      };
      return dissolve(movedSide(O, moves.from), movedSide(I, moves.into), f);
    }
    case K::whipPanLeft:
    case K::whipPanRight: {
      const double sign = p.kind == K::whipPanLeft ? -1 : 1;
      const auto P = push(O, I, sign * e * W, 0, -sign * (1 - e) * W, 0).cropped(R);
      return dissolve(P, dissolve(O, I, f), 0.25);
    }
    case K::zoomPunch: return zoomPunch(p, O, I, f, R);
    case K::lumaCut: {
      // The mask is worked out from the outgoing picture's own content and follows f without
      // easing.
      const auto mask = LumaCut::mask(O, f, p.softness.value_or(kDefaultSoftness),
                                      p.lumaDirection.value_or(LumaCutDirection::lightsFirst), S);
      if (!mask) return O;
      return ClipMaskImage::blend(I, O, *mask);
    }
    case K::irisPunch: return irisPunch(p, O, I, e, R);
    case K::shapeWipe: {
      const auto mask = ShapeWipe::mask(ShapeWipe::authored(p.mask), e, R);
      return blendIncoming(I, O, mask).cropped(R);
    }
  }
  // Reached by a kind that has no case above.
  return dissolve(O, I, f);
}

// The enlargement at this moment, of whichever side is larger. `composeBase` hands it to its
// layers when there are no canvas moves, so that their sampling allows for the zoom that follows.
double ViziVideoCompositor::transitionEnlargement(const TransitionRenderParams& p, double f,
                                                 const platform::CGSize& canvas) {
  if (!(f > 0) || f >= 1) return 1;
  using K = TransitionKind;
  switch (p.kind) {
    case K::zoomIn: return 1 + kZoomStep * std::max(f, 1 - f);
    case K::zoomOut: return 1 + kZoomStep * (1 - f);
    case K::spin:
      return std::max(spinZoom(f * std::numbers::pi / 2, canvas), spinZoom(-(1 - f) * std::numbers::pi / 2, canvas));
    case K::zoomPunch: {
      // Starting from 1 keeps samples drawn smaller than the canvas from lowering the answer.
      double most = 1;
      for (const auto& s : ZoomPunchCurve::shutterSamples(f).samples())
        most = std::max(most, ZoomPunchCurve::scale(s.fraction));
      return most;
    }
    default: return 1;
  }
}

// A bound over the whole transition, independent of f, so that the size a source is read at
// doesn't change from frame to frame. A spin on 1920×1080 gives about 2.08, more than the 1.81 of
// its quarter turn, since the peak lies between the ends.
double ViziVideoCompositor::largestTransitionEnlargement(const TransitionRenderParams& p,
                                                        const platform::CGSize& canvas) {
  using K = TransitionKind;
  switch (p.kind) {
    case K::zoomIn:
    case K::zoomOut: return 1 + kZoomStep;
    // cos a + k·sin a is at most √(1 + k²).
    case K::spin: return kSpinMargin * std::hypot(1.0, canvasAspect(canvas));
    case K::zoomPunch: return ZoomPunchCurve::peakScale;
    default: return 1;
  }
}

Image ViziVideoCompositor::smokeRender(TransitionKind kind, double fraction, platform::CGSize size,
                                       const std::optional<ClipTransitionAlignment>& alignment,
                                       const std::optional<ZoomPunchAnchor>& punchAnchor,
                                       const std::optional<double>& softness,
                                       const std::optional<LumaCutDirection>& lumaDirection,
                                       const std::optional<ClipMask>& mask, const std::optional<Image>& outgoing,
                                       const std::optional<Image>& incoming) {
  const auto space = platform::ColorSpace::sRGB();
  const CGRect R{{0, 0}, size};
  // A side that isn't given becomes a plain colour, reddish for outgoing and bluish for incoming,
  // so the two can be told apart in the result.
  Image O = (outgoing ? *outgoing : colourImage(0.85, 0.1, 0.1, 1, space, R)).cropped(R);
  Image I = (incoming ? *incoming : colourImage(0.1, 0.1, 0.85, 1, space, R)).cropped(R);
  // Alignment is applied to the pictures before the blend, as `composeBase` does, because
  // `transition` itself ignores `alignment`.
  if (kind == TransitionKind::dissolve && alignment && alignment->shouldApply()) {
    O = O.transformed(TransitionMotionMatch::outgoingTransform(*alignment, fraction, R));
    I = I.transformed(TransitionMotionMatch::incomingTransform(*alignment, fraction, R));
  }
  const TransitionRenderParams params{kind, alignment, punchAnchor, softness, lumaDirection, mask};
  return transition(params, O, I, fraction, R, space).cropped(R);
}

}  // namespace tamrin

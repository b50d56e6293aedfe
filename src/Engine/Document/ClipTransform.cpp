/*
 * Places a clip's picture on the canvas and keeps its crop valid. For drawing, effective picks or
 * blends the transform for an instant, then cropRect, cropNormalization and affine turn it into
 * geometry for a given source and render size. For editing, applying takes a CropRequest, changes
 * the lock and the edges, and hands the result to solvedCrop, which works in source pixels and
 * returns fractions. When no source size is known, clampCrop bounds the fractions instead and a
 * lock is not fitted. The JSON functions store the fields under fixed strings.
 */
#include "Engine/Document/ClipTransform.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "Engine/Document/DocumentText.h"
#include "Engine/Document/JsonFields.h"

namespace tamrin {

using platform::CGAffineTransform;
using platform::CGRect;
using platform::CGSize;

namespace {

// Used twice: as the most one edge may cut, and as the most two opposite edges may cut together,
// so at least 2% of each side remains.
constexpr double maxEdge = 1.0 - ClipTransform::minCropSpan;  // 0.98
constexpr double pi = 3.141592653589793;

}  // namespace

std::string_view rawValue(ClipTransform::FitMode mode) {
  switch (mode) {
    case ClipTransform::FitMode::none: return "none";
    case ClipTransform::FitMode::fit: return "fit";
    case ClipTransform::FitMode::fill: return "fill";
    case ClipTransform::FitMode::stretch: return "stretch";
  }
  return "none";
}

// Searches through rawValue instead of a second list of strings, so a mode added to allFitModes
// and rawValue is found here too.
std::optional<ClipTransform::FitMode> fitModeFromRaw(std::string_view raw) {
  for (auto m : allFitModes) {
    if (rawValue(m) == raw) return m;
  }
  return std::nullopt;
}

std::string displayName(ClipTransform::FitMode mode) {
  // Indexed by the enum's numeric value, so the order must follow the declaration of FitMode.
  static constexpr std::array<const char*, 4> names{"Original", "Fit", "Fill", "Stretch"};
  return documentText(names[static_cast<std::size_t>(mode)], "Clip fit mode");
}

std::string_view rawValue(ClipTransform::CropAspect aspect) {
  switch (aspect) {
    case ClipTransform::CropAspect::portrait9x16: return "portrait9x16";
    case ClipTransform::CropAspect::square1x1: return "square1x1";
    case ClipTransform::CropAspect::portrait4x5: return "portrait4x5";
    case ClipTransform::CropAspect::landscape16x9: return "landscape16x9";
  }
  return "portrait9x16";
}

std::optional<ClipTransform::CropAspect> cropAspectFromRaw(std::string_view raw) {
  for (auto a : allCropAspects) {
    if (rawValue(a) == raw) return a;
  }
  return std::nullopt;
}

std::string displayName(ClipTransform::CropAspect aspect) {
  static constexpr std::array<const char*, 4> names{"9:16", "1:1", "4:5", "16:9"};
  return documentText(names[static_cast<std::size_t>(aspect)], "Clip crop aspect");
}

// Width divided by height, so a locked height is width / ratio: 607.5 wide at 9:16 is 1080 high.
double ratio(ClipTransform::CropAspect aspect) {
  switch (aspect) {
    case ClipTransform::CropAspect::portrait9x16: return 0.5625;
    case ClipTransform::CropAspect::square1x1: return 1.0;
    case ClipTransform::CropAspect::portrait4x5: return 0.8;
    case ClipTransform::CropAspect::landscape16x9: return 1.7777777777777777;
  }
  return 1.0;
}

std::string_view rawValue(ClipTransform::CropEdge edge) {
  switch (edge) {
    case ClipTransform::CropEdge::left: return "left";
    case ClipTransform::CropEdge::right: return "right";
    case ClipTransform::CropEdge::top: return "top";
    case ClipTransform::CropEdge::bottom: return "bottom";
  }
  return "left";
}

bool isHorizontal(ClipTransform::CropEdge edge) {
  return edge == ClipTransform::CropEdge::left || edge == ClipTransform::CropEdge::right;
}

std::string_view rawValue(ClipTransform::ReframeField field) {
  switch (field) {
    case ClipTransform::ReframeField::scale: return "scale";
    case ClipTransform::ReframeField::offsetX: return "offsetX";
    case ClipTransform::ReframeField::offsetY: return "offsetY";
    case ClipTransform::ReframeField::rotationDegrees: return "rotationDegrees";
  }
  return "scale";
}

// Returns a reference into t, so applying can assign through it; it is valid only as long as t
// lives.
double& ClipTransform::field(ClipTransform& t, CropEdge edge) {
  switch (edge) {
    case CropEdge::left: return t.cropLeft;
    case CropEdge::right: return t.cropRight;
    case CropEdge::top: return t.cropTop;
    case CropEdge::bottom: return t.cropBottom;
  }
  return t.cropLeft;
}

double& ClipTransform::field(ClipTransform& t, ReframeField f) {
  switch (f) {
    case ReframeField::scale: return t.scale;
    case ReframeField::offsetX: return t.offsetX;
    case ReframeField::offsetY: return t.offsetY;
    case ReframeField::rotationDegrees: return t.rotationDegrees;
  }
  return t.scale;
}

// MARK: Aspect updates and requests

std::optional<ClipTransform::CropAspect> ClipTransform::AspectUpdate::resolved(
    std::optional<CropAspect> current) const {
  switch (kind) {
    case Kind::locked: return aspect;
    case Kind::unchanged: return current;
    case Kind::free: return std::nullopt;
  }
  return current;
}

std::optional<std::string> ClipTransform::AspectUpdate::spokenName() const {
  switch (kind) {
    case Kind::locked: return std::string(rawValue(aspect));
    case Kind::unchanged: return std::nullopt;
    case Kind::free: return std::string("free");
  }
  return std::nullopt;
}

ClipTransform::CropRequest ClipTransform::CropRequest::reset() {
  CropRequest r;
  r.aspect = AspectUpdate::free();
  // All four edges are named because applying writes only the edges in the map; an edge left out
  // would keep its old cut.
  r.edges = {{CropEdge::left, 0}, {CropEdge::right, 0}, {CropEdge::top, 0}, {CropEdge::bottom, 0}};
  r.scope = CropScope::clip;
  return r;
}

ClipTransform::CropRequest ClipTransform::CropRequest::edge(CropEdge edge, double fraction) {
  CropRequest r;
  r.edges = {{edge, fraction}};
  r.driving = edge;
  return r;
}

std::optional<ClipTransform::CropEdge> ClipTransform::CropRequest::drivingAmong(
    const std::vector<CropEdge>& edges) {
  for (auto e : edges) {
    if (isHorizontal(e)) return e;
  }
  if (edges.empty()) return std::nullopt;
  return edges.front();
}

// Together with edgesOnly this splits one request in two: the shape with clip scope and no edges,
// and the edges with their own scope and driving edge but no change to the lock.
ClipTransform::CropRequest ClipTransform::CropRequest::shapeOnly() const {
  CropRequest r;
  r.aspect = aspect;
  r.scope = CropScope::clip;
  return r;
}

ClipTransform::CropRequest ClipTransform::CropRequest::edgesOnly() const {
  CropRequest r = *this;
  r.aspect = AspectUpdate::unchanged();
  return r;
}

// MARK: Placement

CGRect ClipTransform::cropRect(const CGSize& source) const {
  const double w = source.width;
  const double h = source.height;
  const CGRect full = platform::CGRectMake(0, 0, w, h);
  if (!hasCrop() || w <= 0 || h <= 0) return full;
  const double cw = w * (1 - cropLeft - cropRight);
  const double ch = h * (1 - cropTop - cropBottom);
  // Written as a negated test so that NaN also ends up with the full picture, as does a crop that
  // leaves nothing.
  if (!(cw > 0) || !(ch > 0)) return full;
  // The image space is y up, so the origin uses cropBottom, not cropTop. A 1000x500 source with
  // cropLeft 0.1 and cropBottom 0.2 gives origin (100, 100) and size 900x400.
  return platform::CGRectMake(w * cropLeft, h * cropBottom, cw, ch);
}

// Repeats the conditions of cropRect so both fall back together; if they differed, the picture
// would be shifted by a crop that was never cut.
CGAffineTransform ClipTransform::cropNormalization(const CGSize& source) const {
  const double w = source.width;
  const double h = source.height;
  if (!hasCrop() || w <= 0 || h <= 0) return platform::CGAffineTransformMakeTranslation(0, 0);
  const double cw = w * (1 - cropLeft - cropRight);
  const double ch = h * (1 - cropTop - cropBottom);
  if (!(cw > 0) || !(ch > 0)) return platform::CGAffineTransformMakeTranslation(0, 0);
  return platform::CGAffineTransformMakeTranslation(-w * cropLeft, -h * cropBottom);
}

CGAffineTransform ClipTransform::affine(const CGSize& source, const CGSize& render) const {
  const double rw = render.width;
  const double rh = render.height;
  if (fitMode == FitMode::none || !(source.width > 0) || !(source.height > 0) || !(rw > 0) ||
      !(rh > 0)) {
    return platform::CGAffineTransformIdentity;
  }
  const CGRect crop = cropRect(source);
  const double cw = crop.size.width;
  const double ch = crop.size.height;
  double kx = 1;
  double ky = 1;
  // The factors compare the cropped size with the render size. For 1920x1080 on 1080x1920 the
  // ratios are 0.5625 and about 1.778: fit takes the smaller and leaves bars, fill takes the
  // larger and overflows, stretch uses one on each axis.
  switch (fitMode) {
    case FitMode::fit: kx = ky = std::min(rw / cw, rh / ch); break;
    case FitMode::fill: kx = ky = std::max(rw / cw, rh / ch); break;
    case FitMode::stretch: kx = rw / cw; ky = rh / ch; break;
    case FitMode::none: break;
  }
  // The floor keeps a zero or negative scale from collapsing or mirroring the picture.
  const double s = std::max(scale, 0.001);
  const double theta = rotationDegrees * pi / 180;
  const double px = rw * 0.5 + rw * offsetX;
  const double py = rh * 0.5 + rh * offsetY;
  // Each later call acts on a point before the earlier ones. Read from the bottom: the crop's
  // centre goes to the origin, is scaled, rotated about that centre, and then moved to its place
  // on the canvas. Another order would rotate or scale the offset as well.
  CGAffineTransform t = platform::CGAffineTransformMakeTranslation(px, py);
  t = platform::CGAffineTransformRotate(t, theta);
  t = platform::CGAffineTransformScale(t, kx * s, ky * s);
  return platform::CGAffineTransformTranslate(t, -cw / 2, -ch / 2);
}

ClipTransform ClipTransform::lerp(const ClipTransform& a, const ClipTransform& b, double t) {
  const double u = clampedFraction(t);
  auto mix = [u](double x, double y) { return x + (y - x) * u; };
  ClipTransform out = a;
  out.scale = mix(a.scale, b.scale);
  out.offsetX = mix(a.offsetX, b.offsetX);
  out.offsetY = mix(a.offsetY, b.offsetY);
  out.rotationDegrees = mix(a.rotationDegrees, b.rotationDegrees);
  // The edges blend one by one without a new solve. Two crops of the same shape on the same source
  // still keep that shape, since width and height both change linearly.
  out.cropLeft = mix(a.cropLeft, b.cropLeft);
  out.cropRight = mix(a.cropRight, b.cropRight);
  out.cropTop = mix(a.cropTop, b.cropTop);
  out.cropBottom = mix(a.cropBottom, b.cropBottom);
  return out;
}

ClipTransform ClipTransform::effective(const ClipTransform& base,
                                       const std::optional<ClipTransform>& end,
                                       const std::optional<KeyframeTrack<ClipTransform>>& keyframes,
                                       const platform::CMTimeRange& span,
                                       const platform::CMTime& at) {
  // Key times count from the start of the span, not from the timeline's zero.
  const platform::CMTime local = platform::CMTimeSubtract(at, span.start);
  // A track with keys wins over the end transform; an empty one counts as none.
  if (keyframes && !keyframes->isEmpty()) return keyframes->sample(local).value_or(base);
  if (!end) return base;
  const double d = platform::CMTimeGetSeconds(span.duration);
  // For a 4 s span starting at 10 s, the instant 11 s gives 0.25, so a scale going from 1 to 2 is
  // 1.25 there. A span without length stays at the base.
  const double p = d > 0 ? platform::CMTimeGetSeconds(local) / d : 0.0;
  return lerp(base, *end, p);
}

// MARK: Crop

std::pair<double, double> ClipTransform::clampedEdgePair(double first, double second) {
  auto one = [](double v) {
    if (!std::isfinite(v)) return 0.0;
    v = std::min(v, maxEdge);
    return v >= 0 ? v : 0.0;
  };
  double l = one(first);
  double r = one(second);
  // Scales both cuts by one factor, which keeps their proportion: 0.9 and 0.9 become 0.49 and
  // 0.49.
  if (l + r > maxEdge) {
    const double k = maxEdge / (l + r);
    l *= k;
    r *= k;
  }
  return {l, r};
}

void ClipTransform::clampCrop() {
  std::tie(cropLeft, cropRight) = clampedEdgePair(cropLeft, cropRight);
  std::tie(cropTop, cropBottom) = clampedEdgePair(cropTop, cropBottom);
}

namespace {

// The widest rectangle of this shape inside w by h, limited by the width or by what the height
// allows: 1920x1080 at 9:16 gives 607.5.
double largestWidth(ClipTransform::CropAspect aspect, double w, double h) {
  if (aspect == ClipTransform::CropAspect::square1x1) return std::min(w, h);
  return std::min(w, h * ratio(aspect));
}

}  // namespace

// A shape fits only if its largest rectangle still meets the 2% minimum on both sides. A 10000x100
// picture at 9:16 allows 56.25 of width but needs 200, so it is refused.
bool ClipTransform::canHost(CropAspect aspect, const CGSize& source) {
  const double w = source.width;
  const double h = source.height;
  if (!(w > 0) || !(h > 0)) return false;
  const double maxW = largestWidth(aspect, w, h);
  const double minW = std::max(w * minCropSpan, h * minCropSpan * ratio(aspect));
  return maxW >= minW;
}

// Turns the fractions into pixel edges, chooses a size, places it around an anchor, moves it
// inside the picture and converts back. Without a usable source size the fractions are just
// clamped.
ClipTransform ClipTransform::solvedCrop(const CGSize& source, std::optional<CropEdge> driving) const {
  ClipTransform out = *this;
  const double w = source.width;
  const double h = source.height;
  if (!(w > 0) || !(h > 0)) {
    out.clampCrop();
    return out;
  }
  auto unit = [](double x) { return std::isfinite(x) ? std::clamp(x, 0.0, 1.0) : 0.0; };
  double L = w * unit(cropLeft);
  double R = w * (1 - unit(cropRight));
  double B = h * unit(cropBottom);
  double T = h * (1 - unit(cropTop));
  const double minW = w * minCropSpan;
  const double minH = h * minCropSpan;

  double width = 0;
  double height = 0;
  // A lock the picture cannot host is ignored here but stays set in the result; reconformCrop is
  // where it is dropped.
  if (cropAspect && canHost(*cropAspect, source)) {
    const double r = ratio(*cropAspect);
    const double maxW = largestWidth(*cropAspect, w, h);
    const double minLockedW = std::max(minW, minH * r);
    const double curW = R - L;
    const double hW = (T - B) * r;
    // With no dragged edge the new shape fits inside the current crop: 800x400 locked to a square
    // becomes 400. A dragged edge decides through its own axis instead, so dragging left gives 800
    // if the picture allows it.
    double wanted = std::min(curW, hW);
    if (driving && isHorizontal(*driving)) wanted = curW;
    if (driving && !isHorizontal(*driving)) wanted = hW;
    width = std::min(maxW, std::max(minLockedW, wanted));
    height = width / r;
  } else {
    // Cuts may cross. On a width of 1000, cuts of 0.8 and 0.5 give edges at 800 and 500; the
    // negative span falls back to 20, centred on 650.
    width = std::max(minW, R - L);
    height = std::max(minH, T - B);
  }

  // The edge opposite the dragged one stays put; an axis without a dragged edge keeps its centre.
  // In a 1000x800 picture locked to a square, dragging left to 0.3 gives 700x700 from x 300 to
  // 1000 and y 50 to 750.
  if (driving == CropEdge::left) {
    L = R - width;
  } else if (driving == CropEdge::right) {
    R = L + width;
  } else {
    const double cx = (L + R) / 2;
    L = cx - width / 2;
    R = cx + width / 2;
  }
  if (driving == CropEdge::top) {
    T = B + height;
  } else if (driving == CropEdge::bottom) {
    B = T - height;
  } else {
    const double cy = (B + T) / 2;
    B = cy - height / 2;
    T = cy + height / 2;
  }

  // Move, never shrink, a rectangle that fits.
  if (R - L > w) {
    L = 0;
    R = w;
  } else if (L < 0) {
    // The far edge must move first, while L still holds the overshoot: -50 to 650 becomes 0 to
    // 700. The other three cases work the same way.
    R -= L;
    L = 0;
  } else if (R > w) {
    L -= R - w;
    R = w;
  }
  if (T - B > h) {
    B = 0;
    T = h;
  } else if (B < 0) {
    T -= B;
    B = 0;
  } else if (T > h) {
    B -= T - h;
    T = h;
  }

  // Rounding can leave an edge slightly outside the picture; the floor at 0 stops that from
  // becoming a negative cut.
  out.cropLeft = std::max(0.0, L / w);
  out.cropRight = std::max(0.0, 1 - R / w);
  out.cropBottom = std::max(0.0, B / h);
  out.cropTop = std::max(0.0, 1 - T / h);
  return out;
}

void ClipTransform::applyCropAspect(std::optional<CropAspect> aspect, const CGSize& source) {
  cropAspect = aspect;
  if (!aspect) return;
  // Clears the old cuts so that the solve starts from the whole picture and finds the largest
  // centred rectangle, not one inside the previous crop. 1920x1080 at 9:16 loses about 0.342 on
  // the left and right.
  cropLeft = cropRight = cropTop = cropBottom = 0;
  solveCrop(source, std::nullopt);
}

ClipTransform ClipTransform::applying(const CropRequest& request,
                                      const std::optional<CGSize>& source) const {
  ClipTransform out = *this;
  // The lock goes first because applyCropAspect zeroes the edges; edges written before it would be
  // lost. The final solve then fits the named edges to the lock.
  switch (request.aspect.kind) {
    case AspectUpdate::Kind::unchanged: break;
    case AspectUpdate::Kind::free: out.cropAspect.reset(); break;
    case AspectUpdate::Kind::locked:
      if (source) {
        out.applyCropAspect(request.aspect.aspect, *source);
      } else {
        out.cropAspect.reset();  // no lock can be fitted without a size
      }
      break;
  }
  for (const auto& [edge, value] : request.edges) field(out, edge) = value;
  if (!source) {
    out.clampCrop();
    return out;
  }
  return out.solvedCrop(*source, request.driving);
}

// Refits an existing crop to a possibly different picture. Without a size the shape cannot be
// checked, so the lock goes and the clamped cuts stay.
void ClipTransform::reconformCrop(const std::optional<CGSize>& source) {
  if (!hasCrop() && !cropAspect) return;
  if (!source) {
    cropAspect.reset();
    clampCrop();
    return;
  }
  if (cropAspect && !canHost(*cropAspect, *source)) cropAspect.reset();
  solveCrop(*source, std::nullopt);
}

void ClipTransform::resetCrop() {
  cropLeft = cropRight = cropTop = cropBottom = 0;
  cropAspect.reset();
}

// MARK: JSON

nlohmann::json toJson(const ClipTransform& t) {
  nlohmann::json out = {
      {"fitMode", std::string(rawValue(t.fitMode))},
      {"scale", t.scale},
      {"offsetX", t.offsetX},
      {"offsetY", t.offsetY},
      {"rotationDegrees", t.rotationDegrees},
  };
  // A lock may exist with all cuts at zero, such as 1:1 on a square picture, so the lock alone is
  // enough to write the edges. Otherwise they are left out and read back as zero.
  if (t.hasCrop() || t.cropAspect) {
    out["cropLeft"] = t.cropLeft;
    out["cropRight"] = t.cropRight;
    out["cropTop"] = t.cropTop;
    out["cropBottom"] = t.cropBottom;
  }
  if (t.cropAspect) out["cropAspect"] = std::string(rawValue(*t.cropAspect));
  return out;
}

ClipTransform ClipTransform::fromJson(const nlohmann::json& json) {
  ClipTransform t;
  if (!json.is_object()) return t;
  if (const auto mode = fields::string(json, "fitMode")) {
    t.fitMode = fitModeFromRaw(*mode).value_or(FitMode::none);
  }
  t.scale = fields::numberOr(json, "scale", 1.0);
  t.offsetX = fields::numberOr(json, "offsetX", 0);
  t.offsetY = fields::numberOr(json, "offsetY", 0);
  t.rotationDegrees = fields::numberOr(json, "rotationDegrees", 0);
  t.cropLeft = fields::numberOr(json, "cropLeft", 0);
  t.cropRight = fields::numberOr(json, "cropRight", 0);
  t.cropTop = fields::numberOr(json, "cropTop", 0);
  t.cropBottom = fields::numberOr(json, "cropBottom", 0);
  if (const auto aspect = fields::string(json, "cropAspect")) t.cropAspect = cropAspectFromRaw(*aspect);
  // Stored numbers may be out of range. The source size is not known here, so the cuts are only
  // bounded and not fitted to the lock.
  t.clampCrop();
  return t;
}

}  // namespace tamrin

#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Document/KeyframeTrack.h"
#include "Platform/CoreMedia/CMTimeRange.h"
#include "Platform/Geometry/CGAffineTransform.h"
#include "Platform/Geometry/CGRect.h"
#include "Platform/Geometry/CGSize.h"

namespace tamrin {

// The geometry of a clip on the canvas, in the y-up image space: how the cropped source is fitted
// into the render frame, an extra zoom, an offset of its centre (in canvas widths/heights), a
// rotation in degrees (counter-clockwise) and a crop as fractions cut away at each edge. The
// compositor crops to cropRect, moves the crop to the origin with cropNormalization, then applies
// affine — sourceSize always being the full, uncropped source.
struct ClipTransform {
  enum class FitMode { none, fit, fill, stretch };
  enum class CropAspect { portrait9x16, square1x1, portrait4x5, landscape16x9 };
  enum class CropEdge { left, right, top, bottom };
  enum class ReframeField { scale, offsetX, offsetY, rotationDegrees };
  enum class CropScope { sample, clip };

  // What a crop request does to the aspect lock.
  struct AspectUpdate {
    enum class Kind { locked, unchanged, free };
    Kind kind = Kind::unchanged;
    CropAspect aspect = CropAspect::portrait9x16;  // meaningful only when locked

    static AspectUpdate locked(CropAspect a) { return {Kind::locked, a}; }
    static AspectUpdate unchanged() { return {Kind::unchanged, CropAspect::portrait9x16}; }
    static AspectUpdate free() { return {Kind::free, CropAspect::portrait9x16}; }

    std::optional<CropAspect> resolved(std::optional<CropAspect> current) const;
    // The aspect's raw string for `locked`, "free", or nothing for `unchanged`.
    std::optional<std::string> spokenName() const;
    bool operator==(const AspectUpdate& o) const {
      return kind == o.kind && (kind != Kind::locked || aspect == o.aspect);
    }
  };

  // One crop edit: an aspect change, new positions for some edges, the edge being dragged.
  struct CropRequest {
    AspectUpdate aspect;
    std::map<CropEdge, double> edges;
    std::optional<CropEdge> driving;
    CropScope scope = CropScope::sample;

    static CropRequest reset();
    static CropRequest edge(CropEdge edge, double fraction);
    // A horizontal edge wins: the first left or right, else the first edge.
    static std::optional<CropEdge> drivingAmong(const std::vector<CropEdge>& edges);

    CropRequest shapeOnly() const;
    CropRequest edgesOnly() const;
    bool namesNothing() const { return aspect.kind == AspectUpdate::Kind::unchanged && edges.empty(); }
    bool namesAShape() const { return aspect.kind == AspectUpdate::Kind::locked; }
    bool operator==(const CropRequest&) const = default;
  };

  static constexpr double minCropSpan = 0.02;
  static constexpr double scaleRangeMin = 0.25;
  static constexpr double scaleRangeMax = 4.0;

  FitMode fitMode = FitMode::none;
  double scale = 1.0;
  double offsetX = 0;
  double offsetY = 0;
  double rotationDegrees = 0;
  double cropLeft = 0;
  double cropRight = 0;
  double cropTop = 0;
  double cropBottom = 0;
  std::optional<CropAspect> cropAspect;

  static ClipTransform identity() { return {}; }

  // Fit mode none places nothing, so scale, offsets and rotation do not count.
  bool isIdentity() const { return fitMode == FitMode::none && !hasCrop(); }
  bool hasCrop() const { return cropLeft > 0 || cropRight > 0 || cropTop > 0 || cropBottom > 0; }

  platform::CGRect cropRect(const platform::CGSize& sourceSize) const;
  platform::CGAffineTransform cropNormalization(const platform::CGSize& sourceSize) const;
  platform::CGAffineTransform affine(const platform::CGSize& sourceSize,
                                     const platform::CGSize& renderSize) const;

  // Numbers interpolate; fit mode and aspect always come from a.
  static ClipTransform lerp(const ClipTransform& a, const ClipTransform& b, double t);
  static ClipTransform effective(const ClipTransform& base, const std::optional<ClipTransform>& end,
                                 const std::optional<KeyframeTrack<ClipTransform>>& keyframes,
                                 const platform::CMTimeRange& span, const platform::CMTime& at);

  void clampCrop();
  static std::pair<double, double> clampedEdgePair(double first, double second);

  static bool canHost(CropAspect aspect, const platform::CGSize& sourceSize);
  ClipTransform solvedCrop(const platform::CGSize& sourceSize,
                           std::optional<CropEdge> driving) const;
  void solveCrop(const platform::CGSize& sourceSize, std::optional<CropEdge> driving) {
    *this = solvedCrop(sourceSize, driving);
  }
  void applyCropAspect(std::optional<CropAspect> aspect, const platform::CGSize& sourceSize);
  ClipTransform applying(const CropRequest& request,
                         const std::optional<platform::CGSize>& sourceSize) const;
  void reconformCrop(const std::optional<platform::CGSize>& sourceSize);
  void resetCrop();

  static double& field(ClipTransform& t, CropEdge edge);
  static double& field(ClipTransform& t, ReframeField f);

  static ClipTransform fromJson(const nlohmann::json& json);  // never fails
  bool operator==(const ClipTransform&) const = default;
};

inline constexpr std::array<ClipTransform::FitMode, 4> allFitModes{
    ClipTransform::FitMode::none, ClipTransform::FitMode::fit, ClipTransform::FitMode::fill,
    ClipTransform::FitMode::stretch};
inline constexpr std::array<ClipTransform::CropAspect, 4> allCropAspects{
    ClipTransform::CropAspect::portrait9x16, ClipTransform::CropAspect::square1x1,
    ClipTransform::CropAspect::portrait4x5, ClipTransform::CropAspect::landscape16x9};

std::string_view rawValue(ClipTransform::FitMode mode);
std::optional<ClipTransform::FitMode> fitModeFromRaw(std::string_view raw);
std::string displayName(ClipTransform::FitMode mode);
std::string_view rawValue(ClipTransform::CropAspect aspect);
std::optional<ClipTransform::CropAspect> cropAspectFromRaw(std::string_view raw);
std::string displayName(ClipTransform::CropAspect aspect);
double ratio(ClipTransform::CropAspect aspect);
std::string_view rawValue(ClipTransform::CropEdge edge);
bool isHorizontal(ClipTransform::CropEdge edge);
std::string_view rawValue(ClipTransform::ReframeField field);

nlohmann::json toJson(const ClipTransform& transform);

}  // namespace tamrin

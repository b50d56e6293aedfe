#pragma once

#include <variant>
#include <vector>

#include "Engine/Compositor/PinnedBaseLayerRef.h"
#include "Engine/Compositor/PinnedTitleProjection.h"
#include "Engine/Document/TrackingFingerprint.h"
#include "Engine/TitlePins/TitlePinROIRejection.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/Geometry/CGPoint.h"
#include "Platform/Geometry/CGRect.h"
#include "Platform/Geometry/CGSize.h"

namespace tamrin {

// Turns a box dragged on the canvas back into the region of the raw source frame that the tracker
// follows, through everything between the raw anchor frame and the composed one (stabilization,
// orientation, crop, placement), and says where that region lands on the canvas. Pure.
namespace TitlePinROIMapping {

struct EffectiveROI {
  NormalizedSourceRect roi;
  // The region's corners on the canvas: (x, y), (x + w, y), (x + w, y + h), (x, y + h) of the raw
  // frame, mapped forward; a rotated placement makes it a general quadrilateral.
  std::vector<platform::CGPoint> renderQuad;

  bool operator==(const EffectiveROI&) const = default;
};

using Result = std::variant<EffectiveROI, Rejection>;

// The tracker works on frames whose longer side is at most this many pixels, and needs a region
// of at least `minimumTrackedPixels` on each side there.
inline constexpr double analysisMaxPixel = 480;
inline constexpr double minimumTrackedPixels = 8;
// A combined transform whose |determinant| is at most this cannot be inverted reliably.
inline constexpr double degenerateDeterminant = 1e-12;

Result effectiveROI(const platform::CGRect& renderRect, const PinnedBaseLayerRef& base,
                    const platform::CMTime& anchorSourcePTS, const platform::CGSize& rawSize,
                    const platform::CGSize& renderSize);

// The part of the raw frame, in unit-square fractions, that survives the chain's crop.
platform::CGRect allowedRawRect(const PinnedTitleProjection::SpatialChain& chain, const platform::CGSize& rawSize);

// Sutherland–Hodgman against an axis-aligned rectangle (edges inclusive); possibly empty.
std::vector<platform::CGPoint> clip(const std::vector<platform::CGPoint>& polygon, const platform::CGRect& rect);
std::vector<platform::CGPoint> clipToUnitSquare(const std::vector<platform::CGPoint>& polygon);

}  // namespace TitlePinROIMapping

}  // namespace tamrin

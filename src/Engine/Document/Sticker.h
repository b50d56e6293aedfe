#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Engine/Document/CodableCMTime.h"
#include "Engine/Document/MediaReference.h"
#include "Engine/Document/ProgressOverlay.h"
#include "Engine/Document/TitleAnimation.h"
#include "Platform/Geometry/CGAffineTransform.h"
#include "Platform/Geometry/CGSize.h"
#include "Platform/System/UUID.h"

namespace tamrin {

// An image overlay of the project. The centre is in fractions of the canvas with y from the top;
// the scale is the placed width as a fraction of the canvas width.
struct Sticker {
  static constexpr double minimumScale = 0.03;
  static constexpr double maximumScale = 1.0;

  platform::UUID id;
  MediaReference source;
  CodableCMTime start;
  CodableCMTime duration;
  double centerX = 0.5;
  double centerY = 0.5;
  double scale = 0.3;
  double rotationDegrees = 0;
  double opacity = 1;
  TitleAnimation animation = TitleAnimation::none;
  std::optional<ProgressOverlay> progressBar;

  Sticker(const platform::UUID& id, MediaReference source, const platform::CMTime& start,
          const platform::CMTime& duration, double centerX = 0.5, double centerY = 0.5, double scale = 0.3);

  platform::CMTimeRange timeRange() const;
  // Places the loaded image (its own size, y up) into render space; identity for degenerate sizes.
  platform::CGAffineTransform affine(const platform::CGSize& sourceSize, const platform::CGSize& renderSize) const;
  std::string fileNameForDisplay() const;

  bool operator==(const Sticker&) const = default;
};

nlohmann::json toJson(const Sticker& sticker);
// Throws only when `json` is not an object; the scale is limited to 0.03…1 after reading.
Sticker stickerFromJson(const nlohmann::json& json);

}  // namespace tamrin

#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Engine/Document/CodableCMTime.h"
#include "Engine/Document/CodableGeometry.h"
#include "Platform/Geometry/CGRect.h"
#include "Platform/System/UUID.h"

namespace tamrin {

// A region drawn on a source frame, in fractions of the raw (untransformed) frame. Made
// unchecked; isValid says whether it lies inside the unit square with a positive area.
struct NormalizedSourceRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  double centerX() const { return x + width * 0.5; }
  double centerY() const { return y + height * 0.5; }
  platform::CGRect cgRect() const;
  bool isValid() const;

  bool operator==(const NormalizedSourceRect&) const = default;
};

// The identity of an analysed source file. Paths compare under canonical equivalence.
struct TrackingSourceIdentity {
  std::string canonicalPath;
  std::int64_t fileSize = 0;
  std::int64_t modificationTimeNanoseconds = 0;
  std::optional<std::string> volumeFileID;  // "dev-<device>/ino-<inode>"

  bool isValid() const { return !canonicalPath.empty() && fileSize >= 0; }
  // The volume file ids count only when both sides have one.
  bool isConsistent(const TrackingSourceIdentity& other) const;

  bool operator==(const TrackingSourceIdentity&) const = default;
};

// What a tracked path was computed from.
struct TrackingFingerprint {
  std::int64_t analyzerVersion = 1;
  TrackingSourceIdentity sourceIdentity;
  platform::UUID clipID;
  CodableCMTimeRange analyzedSourceRange;
  std::int64_t rawWidth = 0;
  std::int64_t rawHeight = 0;
  std::optional<CodableCGAffineTransform> sourceTransform;
  CodableCMTime anchorSourcePTS;
  NormalizedSourceRect roi;

  bool isValid() const;
  bool operator==(const TrackingFingerprint&) const = default;
};

nlohmann::json toJson(const NormalizedSourceRect& rect);
nlohmann::json toJson(const TrackingSourceIdentity& identity);
nlohmann::json toJson(const TrackingFingerprint& fingerprint);
// Strict readers of the pin's wire form: every required key, exact integer widths, then the
// record's own validity check.
NormalizedSourceRect normalizedSourceRectFromJson(const nlohmann::json& json);
TrackingSourceIdentity trackingSourceIdentityFromJson(const nlohmann::json& json);
TrackingFingerprint trackingFingerprintFromJson(const nlohmann::json& json);

// Strict UUID text under `key`.
platform::UUID requireUUID(const nlohmann::json& object, const char* key);

}  // namespace tamrin

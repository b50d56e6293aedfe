/*
 * Validates, compares and serialises the record of what a tracked path was computed from. The
 * toJson functions and the FromJson readers mirror each other key by key, with the source identity
 * and the region nested in the fingerprint. Each reader checks the shape of its fields first and
 * then calls isValid on the finished record, so a nested record is already valid when the
 * fingerprint is checked as a whole.
 */
#include "Engine/Document/TrackingFingerprint.h"

#include <cmath>

#include "Engine/Document/UnicodeText.h"
#include "Engine/Document/JsonFields.h"
#include "Engine/Document/StrictWireTime.h"

namespace tamrin {

platform::CGRect NormalizedSourceRect::cgRect() const {
  return platform::CGRect{platform::CGPoint{x, y}, platform::CGSize{width, height}};
}

bool NormalizedSourceRect::isValid() const {
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height)) {
    return false;
  }
  // Edges may touch the border: x 0.25 with width 0.75 sums to 1 and passes, while x 0.5 with
  // width 0.6 sums to 1.1 and fails. There is no tolerance for rounding.
  return x >= 0 && y >= 0 && width > 0 && height > 0 && x + width <= 1 && y + height <= 1;
}

// Looser than operator==, which compares path strings exactly and counts a missing volume id as a
// difference. It is not transitive: a record without an id can match two records whose ids differ
// from each other.
bool TrackingSourceIdentity::isConsistent(const TrackingSourceIdentity& other) const {
  if (!canonicallyEqual(canonicalPath, other.canonicalPath)) return false;
  if (fileSize != other.fileSize || modificationTimeNanoseconds != other.modificationTimeNanoseconds) {
    return false;
  }
  if (volumeFileID && other.volumeFileID) return canonicallyEqual(*volumeFileID, *other.volumeFileID);
  return true;
}

// The clip id, the analysed range and the anchor time are not examined here; the reader passes
// both times through the strict time readers instead. The transform is optional, and its six
// numbers need only be finite.
bool TrackingFingerprint::isValid() const {
  if (analyzerVersion < 1 || !sourceIdentity.isValid() || rawWidth < 1 || rawHeight < 1 || !roi.isValid()) {
    return false;
  }
  if (sourceTransform) {
    const auto& t = *sourceTransform;
    for (double v : {t.a, t.b, t.c, t.d, t.tx, t.ty}) {
      if (!std::isfinite(v)) return false;
    }
  }
  return true;
}

// A missing or non-text value fails in requireString; text that does not parse fails as corrupted
// data under the same key.
platform::UUID requireUUID(const nlohmann::json& object, const char* key) {
  const auto text = fields::requireString(object, key);
  const auto id = platform::UUID::parse(text);
  if (!id) throw DocumentCodingError::dataCorrupted(key, "Attempted to decode UUID from invalid UUID string.");
  return *id;
}

nlohmann::json toJson(const NormalizedSourceRect& rect) {
  return {{"x", rect.x}, {"y", rect.y}, {"width", rect.width}, {"height", rect.height}};
}

nlohmann::json toJson(const TrackingSourceIdentity& identity) {
  nlohmann::json json = {{"canonicalPath", identity.canonicalPath},
                         {"fileSize", identity.fileSize},
                         {"modificationTimeNanoseconds", identity.modificationTimeNanoseconds}};
  // An absent id leaves the key out, so no null is written.
  if (identity.volumeFileID) json["volumeFileID"] = *identity.volumeFileID;
  return json;
}

nlohmann::json toJson(const TrackingFingerprint& f) {
  nlohmann::json json = {{"analyzerVersion", f.analyzerVersion},
                         {"sourceIdentity", toJson(f.sourceIdentity)},
                         {"clipID", f.clipID.uuidString()},
                         {"analyzedSourceRange", toJson(f.analyzedSourceRange)},
                         {"rawWidth", f.rawWidth},
                         {"rawHeight", f.rawHeight},
                         {"anchorSourcePTS", toJson(f.anchorSourcePTS)},
                         {"roi", toJson(f.roi)}};
  // Omitted when there is no transform, which keeps "none" distinct from a stored identity
  // transform.
  if (f.sourceTransform) json["sourceTransform"] = toJson(*f.sourceTransform);
  return json;
}

NormalizedSourceRect normalizedSourceRectFromJson(const nlohmann::json& json) {
  fields::requireObject(json, "NormalizedSourceRect");
  NormalizedSourceRect rect{fields::requireNumber(json, "x"), fields::requireNumber(json, "y"),
                            fields::requireNumber(json, "width"), fields::requireNumber(json, "height")};
  // The error names "x" whichever of the four numbers broke the rule.
  if (!rect.isValid()) throw DocumentCodingError::dataCorrupted("x", "ROI outside [0,1]² or degenerate");
  return rect;
}

TrackingSourceIdentity trackingSourceIdentityFromJson(const nlohmann::json& json) {
  fields::requireObject(json, "TrackingSourceIdentity");
  TrackingSourceIdentity identity;
  identity.canonicalPath = fields::requireString(json, "canonicalPath");
  identity.fileSize = fields::requireInt64(json, "fileSize");
  identity.modificationTimeNanoseconds = fields::requireInt64(json, "modificationTimeNanoseconds");
  identity.volumeFileID = fields::decodeOptionalStrict(json, "volumeFileID", [](const nlohmann::json& v) {
    if (!v.is_string()) throw DocumentCodingError::typeMismatch("", "String");
    return v.get<std::string>();
  });
  // Covers an empty path as well as a negative file size, though the error names only the path.
  if (!identity.isValid()) throw DocumentCodingError::dataCorrupted("canonicalPath", "invalid source identity");
  return identity;
}

// Fields are read in a fixed order, so the first bad one decides the error.
TrackingFingerprint trackingFingerprintFromJson(const nlohmann::json& json) {
  fields::requireObject(json, "TrackingFingerprint");
  TrackingFingerprint f;
  f.analyzerVersion = fields::requireInt64(json, "analyzerVersion");
  f.sourceIdentity = fields::decodeRequired(json, "sourceIdentity", trackingSourceIdentityFromJson);
  f.clipID = requireUUID(json, "clipID");
  f.analyzedSourceRange = fields::decodeRequired(json, "analyzedSourceRange", strictWireTimeRangeFromJson);
  f.rawWidth = fields::requireInt64(json, "rawWidth");
  f.rawHeight = fields::requireInt64(json, "rawHeight");
  f.sourceTransform = fields::decodeOptionalStrict(json, "sourceTransform", codableCGAffineTransformFromJson);
  f.anchorSourcePTS = fields::decodeRequired(json, "anchorSourcePTS", strictWireTimeFromJson);
  f.roi = fields::decodeRequired(json, "roi", normalizedSourceRectFromJson);
  // Catches what the field readers let through: a rawWidth of 0 is a good integer but fails here,
  // and the error is filed under "analyzerVersion".
  if (!f.isValid()) throw DocumentCodingError::dataCorrupted("analyzerVersion", "invalid tracking fingerprint");
  return f;
}

}  // namespace tamrin

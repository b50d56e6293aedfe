/*
 * Builds, checks and stores title pins. The constructor takes over its arguments and then tests
 * them against one another, throwing a ValidationError for the first rule that fails. Both the
 * JSON reader and the move to another clip go through it, so neither can produce a pin that breaks
 * those rules; the reader turns the failure into a document error, the move into an empty result.
 */
#include "Engine/Document/TitlePin.h"

#include <array>

#include "Engine/Document/StrictWireTime.h"

namespace tamrin {
namespace {

using Error = TitlePin::ValidationError;

// Both ends are inside; NaN fails the comparisons and counts as outside.
bool insideUnit(double v) { return v >= 0 && v <= 1; }

}  // namespace

std::string_view TitlePin::ValidationError::errorDescription() const {
  // Indexed by the enum value, so the order must match Case. what() hands out data() from here,
  // which relies on the entries being whole, null-terminated literals.
  static constexpr std::array<std::string_view, 5> names{
      "invalidROI", "invalidFingerprint", "anchorSeedMismatch", "fingerprintInconsistent", "offsetOutsideFrame"};
  return names[static_cast<std::size_t>(kind_)];
}

TitlePin::TitlePin(platform::UUID clipID, CodableCMTime anchor, NormalizedSourceRect roi,
                   TrackingFingerprint fingerprint, TrackedPath path, bool needsReanalysis)
    : clipID_(clipID),
      anchorSourcePTS_(anchor),
      roi_(roi),
      fingerprint_(std::move(fingerprint)),
      path_(std::move(path)),
      needsReanalysis_(needsReanalysis) {
  // The checks use the members because the fingerprint and path parameters have already been moved
  // from.
  if (!roi_.isValid()) throw Error(Error::Case::invalidROI);
  if (!fingerprint_.isValid()) throw Error(Error::Case::invalidFingerprint);
  const auto& keys = path_.offsets().keyframes();
  // The path must begin exactly at the anchor. The empty test has to come first, since front()
  // needs a key.
  if (keys.empty() || !(keys.front().time == anchorSourcePTS_)) throw Error(Error::Case::anchorSeedMismatch);
  const auto& fr = fingerprint_.analyzedSourceRange;
  const auto& pr = path_.analyzedSourceRange();
  // The fingerprint repeats the clip, anchor, region and analysed range, and each copy must equal
  // the pin's or the path's own.
  if (fingerprint_.clipID != clipID_ || !(fingerprint_.anchorSourcePTS == anchorSourcePTS_) ||
      !(fingerprint_.roi == roi_) || !(fr.start == pr.start) || !(fr.duration == pr.duration)) {
    throw Error(Error::Case::fingerprintInconsistent);
  }
  // Key values are offsets from the region's centre. With centerX 0.75, a dx of 0.25 reaches 1 and
  // passes, while 0.3 gives 1.05 and throws.
  for (const auto& key : keys) {
    if (!insideUnit(roi_.centerX() + key.value.dx) || !insideUnit(roi_.centerY() + key.value.dy)) {
      throw Error(Error::Case::offsetOutsideFrame);
    }
  }
}

std::optional<TitlePin> TitlePin::retargeted(const platform::UUID& clipID) const {
  TrackingFingerprint moved = fingerprint_;
  // The fingerprint must name the new clip too, or the constructor would reject the pin as
  // inconsistent.
  moved.clipID = clipID;
  try {
    return TitlePin(clipID, anchorSourcePTS_, roi_, std::move(moved), path_, true);
  } catch (const Error&) {
    return std::nullopt;
  }
}

nlohmann::json toJson(const TitlePin& pin) {
  nlohmann::json json = {{"clipID", pin.clipID().uuidString()},
                         {"anchorSourcePTS", toJson(pin.anchorSourcePTS())},
                         {"roi", toJson(pin.roi())},
                         {"fingerprint", toJson(pin.fingerprint())},
                         {"path", toJson(pin.path())}};
  // Written only when true; the reader takes a missing key as false.
  if (pin.needsReanalysis()) json["needsReanalysis"] = true;
  return json;
}

TitlePin titlePinFromJson(const nlohmann::json& json) {
  fields::requireObject(json, "TitlePin");
  const auto clipID = requireUUID(json, "clipID");
  const auto anchor = fields::decodeRequired(json, "anchorSourcePTS", strictWireTimeFromJson);
  const auto roi = fields::decodeRequired(json, "roi", normalizedSourceRectFromJson);
  auto fingerprint = fields::decodeRequired(json, "fingerprint", trackingFingerprintFromJson);
  auto path = fields::decodeRequired(json, "path", trackedPathFromJson);
  bool needsReanalysis = false;
  if (fields::member(json, "needsReanalysis")) needsReanalysis = fields::requireBoolean(json, "needsReanalysis");
  // Callers reading a document then meet the same error type as for a malformed field. Whichever
  // rule failed, it is reported under "path" with the case name in the text.
  try {
    return TitlePin(clipID, anchor, roi, std::move(fingerprint), std::move(path), needsReanalysis);
  } catch (const Error& e) {
    throw DocumentCodingError::dataCorrupted("path", "inconsistent title pin: " + std::string(e.errorDescription()));
  }
}

}  // namespace tamrin

/*
 * Holds a measured shift between two clips together with a stamp of the cut it belongs to: the
 * successor's ID and the source times on both sides. make bounds the numbers, stamped adds the
 * cut, and trusted returns the record only while matches finds the same cut. The JSON reader goes
 * through make as well, so stored numbers get the same bounds.
 */
#include "Engine/Document/ClipTransitionAlignment.h"

#include <cmath>

#include "Engine/Document/JsonFields.h"

namespace tamrin {

ClipTransitionAlignment ClipTransitionAlignment::make(double dx, double dy, double confidence) {
  ClipTransitionAlignment a;
  a.dx = std::isfinite(dx) ? dx : 0;
  a.dy = std::isfinite(dy) ? dy : 0;
  // Confidence ends up within 0 to 1: 1.7 becomes 1 and -0.2 becomes 0. Infinity counts as
  // unusable and gives 0, not 1.
  if (!std::isfinite(confidence) || confidence < 0) {
    a.confidence = 0;
  } else {
    a.confidence = confidence >= 1 ? 1 : confidence;
  }
  return a;
}

ClipTransitionAlignment ClipTransitionAlignment::stamped(const platform::UUID& successor,
                                                         const platform::CMTime& outgoingOut,
                                                         const platform::CMTime& incomingIn) const {
  ClipTransitionAlignment a = *this;
  a.successorID = successor;
  a.outgoingSourceOut = CodableCMTime(outgoingOut);
  a.incomingSourceIn = CodableCMTime(incomingIn);
  return a;
}

bool ClipTransitionAlignment::matches(const platform::UUID& successor,
                                      const platform::CMTime& outgoingOut,
                                      const platform::CMTime& incomingIn) const {
  // A record with any part of its stamp absent matches no cut, so a fresh result from make has to
  // pass through stamped first.
  if (!successorID || !outgoingSourceOut || !incomingSourceIn) return false;
  return *successorID == successor &&
         platform::CMTimeCompare(outgoingSourceOut->cmTime(), outgoingOut) == 0 &&
         platform::CMTimeCompare(incomingSourceIn->cmTime(), incomingIn) == 0;
}

std::optional<ClipTransitionAlignment> ClipTransitionAlignment::trusted(
    const platform::UUID& successor, const platform::CMTime& outgoingOut,
    const platform::CMTime& incomingIn) const {
  if (!matches(successor, outgoingOut, incomingIn)) return std::nullopt;
  return *this;
}

nlohmann::json toJson(const ClipTransitionAlignment& a) {
  nlohmann::json out = {{"dx", a.dx}, {"dy", a.dy}, {"confidence", a.confidence}};
  if (a.successorID) out["successorID"] = a.successorID->uuidString();
  if (a.outgoingSourceOut) out["outgoingSourceOut"] = toJson(*a.outgoingSourceOut);
  if (a.incomingSourceIn) out["incomingSourceIn"] = toJson(*a.incomingSourceIn);
  return out;
}

ClipTransitionAlignment clipTransitionAlignmentFromJson(const nlohmann::json& json) {
  if (!json.is_object()) return ClipTransitionAlignment::make(0, 0, 0);
  ClipTransitionAlignment a =
      ClipTransitionAlignment::make(fields::numberOr(json, "dx", 0), fields::numberOr(json, "dy", 0),
                                    fields::numberOr(json, "confidence", 0));
  if (const auto id = fields::string(json, "successorID")) a.successorID = platform::UUID::parse(*id);
  auto stamp = [&](const char* key) -> std::optional<CodableCMTime> {
    const auto* v = fields::member(json, key);
    // An absent or null time stays unset, which makes matches refuse the record instead of
    // comparing with a default time.
    if (!v || v->is_null()) return std::nullopt;
    return codableCMTimeFromJson(*v);
  };
  a.outgoingSourceOut = stamp("outgoingSourceOut");
  a.incomingSourceIn = stamp("incomingSourceIn");
  return a;
}

}  // namespace tamrin

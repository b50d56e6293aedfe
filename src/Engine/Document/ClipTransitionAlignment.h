#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "Engine/Document/CodableCMTime.h"
#include "Platform/System/UUID.h"

namespace tamrin {

// The measured displacement across one cut: how far the incoming frame must move (in fractions of
// the outgoing frame, y up) to lie on the outgoing one, with its confidence. Stamped with the
// incoming clip and the two source times at the cut, so that a later edit makes it stale rather
// than wrong.
struct ClipTransitionAlignment {
  static constexpr double minimumConfidence = 0.5;

  double dx = 0;
  double dy = 0;
  double confidence = 0;
  std::optional<platform::UUID> successorID;
  std::optional<CodableCMTime> outgoingSourceOut;
  std::optional<CodableCMTime> incomingSourceIn;

  // Non-finite shifts become 0; the confidence is limited to 0…1 with NaN and ±∞ as 0.
  static ClipTransitionAlignment make(double dx, double dy, double confidence);

  bool shouldApply() const { return confidence >= minimumConfidence; }
  ClipTransitionAlignment stamped(const platform::UUID& successor, const platform::CMTime& outgoingOut,
                                  const platform::CMTime& incomingIn) const;
  bool matches(const platform::UUID& successor, const platform::CMTime& outgoingOut,
               const platform::CMTime& incomingIn) const;
  // The alignment itself when it still describes this cut.
  std::optional<ClipTransitionAlignment> trusted(const platform::UUID& successor,
                                                 const platform::CMTime& outgoingOut,
                                                 const platform::CMTime& incomingIn) const;

  bool operator==(const ClipTransitionAlignment&) const = default;
};

nlohmann::json toJson(const ClipTransitionAlignment& alignment);
// Never fails.
ClipTransitionAlignment clipTransitionAlignmentFromJson(const nlohmann::json& json);

}  // namespace tamrin

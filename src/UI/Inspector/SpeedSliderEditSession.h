#pragma once

#include <optional>
#include <set>

#include "Engine/Document/CodableCMTime.h"
#include "Platform/System/UUID.h"

namespace tamrin {

// What a speed slider edit is aimed at: the primary clip, the whole selection, and either the
// constant rate or the ramp point at a clip-relative time.
struct SpeedSliderEditContext {
  struct Target {
    enum class Kind { point, constant };
    Kind kind = Kind::constant;
    CodableCMTime time;  // the point's time; unused for constant

    static Target point(CodableCMTime t) { return {Kind::point, t}; }
    static Target constant() { return {}; }
    // Point times by instant (1/2 == 300/600).
    bool operator==(const Target& other) const {
      return kind == other.kind && (kind == Kind::constant || time == other.time);
    }
  };

  platform::UUID clipID;
  std::set<platform::UUID> selectionIDs;
  Target target;

  bool operator==(const SpeedSliderEditContext&) const = default;
};

// The guard of a speed slider: a drag commits at most once, on release, and only while what it
// was aimed at is unchanged, the editor is not busy and the selection allows the edit.
struct SpeedSliderEditSession {
  std::optional<SpeedSliderEditContext> capturedContext;

  bool isActive() const { return capturedContext.has_value(); }
  void begin(const SpeedSliderEditContext& context) { capturedContext = context; }
  void cancel() { capturedContext.reset(); }
  // Always ends the session; true only when not busy, compatible, a context was captured and
  // it equals the current one.
  bool consumeRelease(const std::optional<SpeedSliderEditContext>& currentContext, bool isBusy, bool isCompatible);

  bool operator==(const SpeedSliderEditSession&) const = default;
};

}  // namespace tamrin

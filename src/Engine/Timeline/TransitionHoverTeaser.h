#pragma once

#include <optional>

#include "Engine/Document/TransitionKind.h"
#include "Platform/Concurrency/Clock.h"
#include "Platform/Observation/Published.h"
#include "Platform/System/UUID.h"

namespace tamrin {

// The little preview that plays on a transition marker while the pointer rests on it: at most
// one hover at a time, turned into a progress that rises from 0 to 1 and falls back to 0 over one
// cycle, then rests at 0 until the hover ends. Main thread only.
class TransitionHoverTeaser {
 public:
  using Date = platform::Clock::WallTimePoint;

  struct Session {
    platform::UUID leftClipID;  // the outgoing clip, which stores the transition
    TransitionKind kind = TransitionKind::dissolve;
    double seconds = 0;
    bool reduceMotion = false;
    Date start;

    bool operator==(const Session&) const = default;
  };

  static constexpr double staticProgress = 0.5;  // shown, still, when motion is reduced
  static constexpr double cycleDuration = 0.9;

  // Every assignment notifies, also of an equal value.
  platform::Published<std::optional<Session>> session;

  void begin(const platform::UUID& leftClipID, TransitionKind kind, double seconds, bool reduceMotion, Date now);
  void cancel();
  bool isActive() const { return session->has_value(); }
  bool isActive(const platform::UUID& leftClipID) const;
  bool shouldAnimate() const { return isActive() && !(*session)->reduceMotion; }
  // In 0…1.
  double progress(Date date) const;
};

}  // namespace tamrin

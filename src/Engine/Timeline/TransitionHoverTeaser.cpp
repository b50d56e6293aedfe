/*
 * Keeps the current hover session and computes its progress purely from the date passed in, with
 * no timer of its own; begin replaces a running session.
 */
#include "Engine/Timeline/TransitionHoverTeaser.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tamrin {

void TransitionHoverTeaser::begin(const platform::UUID& leftClipID, TransitionKind kind, double seconds,
                                  bool reduceMotion, Date now) {
  session.set(Session{leftClipID, kind, seconds, reduceMotion, now});
}

void TransitionHoverTeaser::cancel() { session.set(std::nullopt); }

bool TransitionHoverTeaser::isActive(const platform::UUID& leftClipID) const {
  return session->has_value() && (*session)->leftClipID == leftClipID;
}

double TransitionHoverTeaser::progress(Date date) const {
  if (!session->has_value()) return 0;
  if ((*session)->reduceMotion) return staticProgress;
  const double elapsed = std::chrono::duration<double>(date - (*session)->start).count();
  if (!(elapsed > 0) || !(elapsed < cycleDuration)) return 0;
  // A triangle wave, then eased: at 0.09 s t is 0.2 and the result 0.104; at 0.45 s both are 1.
  const double t = 1 - std::abs(2 * elapsed / cycleDuration - 1);
  return std::clamp(t * t * (3 - 2 * t), 0.0, 1.0);
}

}  // namespace tamrin

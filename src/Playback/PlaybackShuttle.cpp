/*
 * Computes the next shuttle step from a command and the current step, keeping no state. Direction
 * is read from the sign of the step's raw value, and repeats in one direction climb 1, 2, 4 and
 * stay there.
 */
#include "Playback/PlaybackShuttle.h"

namespace tamrin {

namespace {

using Step = PlaybackShuttle::Step;

bool isReverse(Step step) { return static_cast<int>(step) < 0; }
bool isForward(Step step) { return static_cast<int>(step) > 0; }

// One speed up in the same direction, capped at four times.
Step faster(Step step) {
  switch (step) {
    case Step::reverse1: return Step::reverse2;
    case Step::reverse2:
    case Step::reverse4: return Step::reverse4;
    case Step::forward1: return Step::forward2;
    case Step::forward2:
    case Step::forward4: return Step::forward4;
    case Step::paused: break;
  }
  return step;
}

}  // namespace

std::optional<Step> PlaybackShuttle::stepFromRawValue(int rawValue) {
  for (Step step : allSteps) {
    if (static_cast<int>(step) == rawValue) return step;
  }
  return std::nullopt;
}

Step PlaybackShuttle::stepAfter(Command after, Step from, bool canPlayReverse) {
  const bool moving = from != Step::paused;
  switch (after) {
    case Command::reverse:
      // J on an item that cannot run backwards stops playback, even from a forward step.
      if (!canPlayReverse) return Step::paused;
      return isReverse(from) ? faster(from) : Step::reverse1;
    case Command::forward:
      // Changing direction starts again at normal speed: L from reverse4 gives forward1, not a
      // slower reverse.
      return isForward(from) ? faster(from) : Step::forward1;
    case Command::pause:
      return Step::paused;
    case Command::space:
      return moving ? Step::paused : Step::forward1;
    case Command::playheadJump:
      return moving ? Step::forward1 : Step::paused;
  }
  // Reached only by a value outside the enumeration, which stops the transport.
  return Step::paused;
}

}  // namespace tamrin

#pragma once

#include <array>
#include <optional>

namespace tamrin {

// The J/K/L transport as a plain value: J plays backwards and speeds up on repeat, K stops, L
// plays forwards and speeds up on repeat, space toggles play/stop, and a seek brings any
// shuttling back to normal forward speed. No side effects; the playback controller turns the
// step into a pause or a player rate.
struct PlaybackShuttle {
  enum class Step : int { reverse4 = -4, reverse2 = -2, reverse1 = -1, paused = 0, forward1 = 1, forward2 = 2, forward4 = 4 };
  enum class Command { reverse, pause, forward, space, playheadJump };

  static constexpr std::array<Step, 7> allSteps = {Step::reverse4, Step::reverse2, Step::reverse1, Step::paused,
                                                   Step::forward1, Step::forward2, Step::forward4};

  // Exactly the seven raw values; any other integer gives nothing.
  static std::optional<Step> stepFromRawValue(int rawValue);
  static float rateOf(Step step) { return static_cast<float>(static_cast<int>(step)); }

  // The step that follows `after` from `from` (the member `step` takes the plain name).
  static Step stepAfter(Command after, Step from, bool canPlayReverse);

  Step step = Step::paused;

  PlaybackShuttle() = default;
  explicit PlaybackShuttle(Step initial) : step(initial) {}

  float rate() const { return rateOf(step); }
  bool isMoving() const { return step != Step::paused; }
  void handle(Command command, bool canPlayReverse) { step = stepAfter(command, step, canPlayReverse); }

  bool operator==(const PlaybackShuttle&) const = default;
};

}  // namespace tamrin

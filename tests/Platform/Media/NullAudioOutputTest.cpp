#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "Platform/Media/NullAudioOutput.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// The headless output consumes what it holds at 48 kHz of the injected clock, and only that.
TEST(NullAudioOutput, CountsFramesAsTheClockMovesAndNeverAheadOfWhatItHolds) {
  ManualClock clock;
  NullAudioOutput output(clock);
  const std::vector<float> second(2 * AudioOutput::kSampleRate, 0.25f);
  EXPECT_EQ(output.write(second.data(), AudioOutput::kSampleRate), std::size_t(NullAudioOutput::kCapacityFrames));
  clock.advance(100ms);
  EXPECT_EQ(output.playedFrames(), 0);  // not started

  output.start();
  clock.advance(100ms);
  EXPECT_EQ(output.playedFrames(), 4800);
  EXPECT_EQ(output.write(second.data(), AudioOutput::kSampleRate), 4800u);  // room for what was played

  output.pause();
  clock.advance(1s);
  EXPECT_EQ(output.playedFrames(), 4800);

  output.start();
  clock.advance(1s);  // runs dry after a quarter of a second; the rest of the second is lost
  EXPECT_EQ(output.playedFrames(), 4800 + NullAudioOutput::kCapacityFrames);
  EXPECT_EQ(output.write(second.data(), 480), 480u);
  clock.advance(5ms);
  EXPECT_EQ(output.playedFrames(), 4800 + NullAudioOutput::kCapacityFrames + 240);

  output.flush();
  EXPECT_EQ(output.playedFrames(), 0);
  clock.advance(1s);
  EXPECT_EQ(output.playedFrames(), 0);
}

}  // namespace
}  // namespace platform

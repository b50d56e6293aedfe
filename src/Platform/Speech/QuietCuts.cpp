/*
 * Picks cut points in one pass over frame energies. Each cut starts from its even-split position,
 * slides a ten-frame window through the allowed range and lands in the middle of the quietest one.
 * Each range also depends on the cut before it, which keeps the starts ascending.
 */
#include "Platform/Speech/QuietCuts.h"

#include <algorithm>
#include <limits>

namespace platform {

std::vector<std::size_t> quietCutPoints(std::span<const std::int16_t> samples, std::size_t pieces,
                                        std::size_t sampleRate, std::size_t searchRadius) {
  std::vector<std::size_t> starts{0};
  const std::size_t frame = std::max<std::size_t>(1, sampleRate / 100);  // 10 ms
  const std::size_t span = 10;                                           // frames in the quiet window
  const std::size_t frames = samples.size() / frame;
  // Two pieces need at least 40 frames, or 0.4 s; anything shorter stays whole.
  if (pieces < 2 || frames < 2 * span * pieces) return starts;

  // Energy per 10 ms frame, then running sums so any window's energy is one subtraction.
  std::vector<std::uint64_t> running(frames + 1, 0);
  for (std::size_t f = 0; f < frames; ++f) {
    std::uint64_t energy = 0;
    for (std::size_t i = f * frame; i < (f + 1) * frame; ++i) {
      const auto s = static_cast<std::int64_t>(samples[i]);
      energy += static_cast<std::uint64_t>(s * s);
    }
    running[f + 1] = running[f] + energy;
  }
  const std::size_t radius = searchRadius / frame;
  for (std::size_t piece = 1; piece < pieces; ++piece) {
    const std::size_t nominal = frames * piece / pieces;
    // The comparison keeps the unsigned subtraction from wrapping below zero.
    const std::size_t low = std::max(nominal > radius ? nominal - radius : 0, starts.back() / frame + span);
    // The window reads running[f + span], so it must start at least span frames before the end.
    const std::size_t high = std::min(nominal + radius, frames - span);
    if (low > high) continue;
    std::size_t best = low;
    std::uint64_t quietest = std::numeric_limits<std::uint64_t>::max();
    for (std::size_t f = low; f <= high; ++f) {
      const std::uint64_t energy = running[f + span] - running[f];
      // On a tie the earliest window wins.
      if (energy < quietest) {
        quietest = energy;
        best = f;
      }
    }
    // At 16 kHz a frame is 160 samples, so a best window at frame 795 cuts at 800 * 160 = 128000.
    starts.push_back((best + span / 2) * frame);
  }
  return starts;
}

}  // namespace platform

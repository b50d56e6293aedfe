#pragma once

#include <cmath>
#include <filesystem>
#include <string>

#include "Support/TempDir.h"

namespace tamrin::test {

// The crop offset of each frame of a shot: jitter of whole cycles, so the path is back where it
// started at the shot's end, rounded as ffmpeg gets it (already whole numbers).
struct Jitter {
  double ax, fx, ay, fy;
  int x(double t) const { return static_cast<int>(std::floor(ax * std::sin(2 * M_PI * fx * t) + 0.5)); }
  int y(double t) const { return static_cast<int>(std::floor(ay * std::sin(2 * M_PI * fy * t + 0.0) + 0.5)); }
  std::string expression(const char* axis, int base) const {
    const double a = axis[0] == 'x' ? ax : ay, f = axis[0] == 'x' ? fx : fy;
    return std::to_string(base) + "+floor(" + std::to_string(a) + "*sin(2*PI*" + std::to_string(f) + "*t)+0.5)";
  }
};

inline constexpr int shakyFps = 30;
inline constexpr int shotFrames = 60;
inline const Jitter shotA{12, 3.0, 9, 4.5};
inline const Jitter shotB{10, 4.5, 8, 3.0};

// Two shots of 2 s cut from textured stills by a shaking 1280 × 720 window; the second still is
// unrelated to the first, so the join is a hard cut. Also a 0.5 s 60 fps 320 × 240 shaking clip.
struct ShakyClip {
  TempDir dir{"tamrin-stabilization"};
  std::filesystem::path clip = dir / "shaky.mp4";
  std::filesystem::path fast = dir / "fast60.mp4";
  ShakyClip();
};

// Made once per process.
const ShakyClip& shaky();

}  // namespace tamrin::test

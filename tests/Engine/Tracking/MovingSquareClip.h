#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "Engine/Document/TrackingFingerprint.h"
#include "Platform/CoreMedia/CMTime.h"

namespace tamrin::test {

// A clip made by ffmpeg at test time: a textured square (the first frame of ffmpeg's test card)
// moving over colour bars on a known path, H.264 with B-frames. Its top left corner is at
// x = x0 + vx·t, y = y0 + ay·sin(π·t) pixels, y down; optionally a flat bar hides it from
// `coverFrom` seconds on, and the track can carry a quarter-turn display matrix.
struct MovingSquareClip {
  int width = 1920;
  int height = 1080;
  int side = 120;
  int fps = 30;
  double seconds = 2;
  double x0 = 200, vx = 500, y0 = 470, ay = 250;
  bool rotated = false;
  std::optional<double> coverFrom;

  // Made once per process for each distinct clip.
  const std::filesystem::path& file() const;

  // The square in the normalised space of the stored frame (y up) at `t` seconds.
  NormalizedSourceRect box(double t) const;
  NormalizedSourceRect box(const platform::CMTime& t) const { return box(t.seconds()); }
  std::string name() const;
};

}  // namespace tamrin::test

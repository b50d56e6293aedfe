#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// What the vision layer asks of OpenCV, built as a module of its own ("libtamrin-opencv.so") and
// opened the first time a frame is tracked or registered: OpenCV and the libraries it brings are
// then loaded and bound only by the work that uses them, not by every launch before its window.
// Only the plain values below cross between the two; the module sees no other type of ours.
namespace platform::opencv {

// A box in frame pixels, x from the left, y from the top row down.
struct Box {
  double x = 0, y = 0, width = 0, height = 0;
};

// 8-bit rows: BGRA (4 channels) or grey (1 channel), read in place.
struct Pixels {
  const std::uint8_t* base = nullptr;
  int width = 0, height = 0;
  std::size_t bytesPerRow = 0;
  int channels = 4;
};

// Why a step gave nothing: the frame does not fit the sequence, the box lies outside the frame,
// or OpenCV failed (its words in `message`).
struct Failure {
  enum class Kind { none, invalidImage, outsideFrame, failed };
  Kind kind = Kind::none;
  std::string message;
  explicit operator bool() const { return kind != Kind::none; }
};

// The object tracker's filter and seed, on one sequence of frames of one size.
class Tracker {
 public:
  virtual ~Tracker() = default;
  struct Result {
    Failure failure;
    bool found = false;
    Box box;  // the whole box, rim included
    double confidence = 0;
  };
  // Learns the seed (`seed`, rim included) on its own frame; the confidence is 0 for a seed with
  // no texture, else 1, and the box is the seed.
  virtual Result start(const Pixels& frame, const Box& seed) = 0;
  // The box in the next frame. `relearn` learns `input` on the previous frame first. A failure
  // leaves the state as it was; otherwise the frame becomes the previous one.
  virtual Result track(const Pixels& frame, const Box& input, bool relearn) = 0;
};

// The grey levels of a picture (0…1) and, once asked for, their windowed spectrum. Safe to
// correlate from several threads at once.
class GreyFrame {
 public:
  virtual ~GreyFrame() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
};

struct GreyResult {
  Failure failure;
  std::shared_ptr<const GreyFrame> frame;
};

struct Alignment {
  Failure failure;
  bool found = false;
  double tx = 0, ty = 0;  // pixels, y up
  float confidence = 0;
};

// The module's entry points. `version` is kModuleVersion of the build that made it.
struct Functions {
  int version = 0;
  std::unique_ptr<Tracker> (*makeTracker)() = nullptr;
  // Grey levels with Rec. 709 weights from RGBA floats (`width` × `height`, rows packed).
  GreyResult (*greyFromRGBA)(const float* rgba, int width, int height) = nullptr;
  // From BGRA or grey rows, reduced by area averaging when the longer side exceeds `maxSide`.
  GreyResult (*greyFromPixels)(const Pixels& pixels, double maxSide) = nullptr;
  // Phase correlation: the move that lays `target` onto `reference` (frames of one size).
  Alignment (*correlate)(const GreyFrame& reference, const GreyFrame& target) = nullptr;
};

inline constexpr int kModuleVersion = 1;
inline constexpr const char* kModuleFileName = "libtamrin-opencv.so";
inline constexpr const char* kEntryPointName = "tamrin_opencv_functions";

// The module's entry points, opened once (beside the executable, one folder up for the build
// tree's test programs, or in lib/tamrin of an installed layout); nullptr with `error` set when
// it cannot be opened or is of another build.
const Functions* functions(std::string& error);

}  // namespace platform::opencv

extern "C" {
// Exported by the module.
const platform::opencv::Functions* tamrin_opencv_functions();
}

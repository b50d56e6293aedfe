// The colour kernels' vector forms against their plain loops, on a real video test frame.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "ColorTestSupport.h"
#include "Engine/Color/Adjustments.h"
#include "Engine/Color/HSLProcessor.h"
#include "Engine/Color/InputTransform.h"
#include "Engine/Color/LUTLibrary.h"
#include "Engine/Color/ToneCurveProcessor.h"
#include "Engine/Color/VideoCubeLUT.h"
#include "Platform/Image/VectorRows.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

using platform::Image;

// Runs `fn` with the vector forms switched as asked, restoring them afterwards.
template <class Fn>
auto withVectors(bool on, Fn fn) {
  // The switch outlives this call, so the value found on entry is what has to come back, not
  // simply true.
  const bool was = platform::vectorRows::enabled();
  platform::vectorRows::setEnabled(on);
  // Restoring in a destructor puts the switch back after the result of fn has been built, and also
  // when fn throws.
  struct Restore {
    bool was;
    ~Restore() { platform::vectorRows::setEnabled(was); }
  } restore{was};
  return fn();
}

// One frame of FFmpeg's testsrc2 (bars, gradients, moving shapes, text), 318 pixels wide so that
// every row ends in a part-group of pixels. Rows are then varied as frames carry them: some
// translucent, some with transparent pixels, some beyond 0…1 as wide-gamut and log footage is.
struct Frame {
  // 318 = 39 × 8 + 6, so with groups of eight pixels each row leaves six over. The 48 rows give
  // each of the four row variants below twelve rows.
  long width = 318, height = 48;
  std::vector<float> rgba;
};

// Built on the first call and kept for the rest of the process, so ffmpeg runs once however many
// callers ask, and each of them gets the same pixels by reference.
const Frame& testFrame() {
  static const Frame frame = [] {
    Frame f;
    test::TempDir dir("vector-path");
    const auto raw = dir / "frame.rgba";
    test::runCommand("ffmpeg -v error -f lavfi -i testsrc2=size=" + std::to_string(f.width) + "x" +
                     std::to_string(f.height) + ":rate=1 -frames:v 1 -f rawvideo -pix_fmt rgba -y '" + raw.string() + "'");
    std::ifstream in(raw, std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(bytes.size(), std::size_t(f.width * f.height * 4));
    f.rgba.resize(bytes.size());
    for (long y = 0; y < f.height; ++y) {
      for (long x = 0; x < f.width; ++x) {
        float* p = &f.rgba[std::size_t((y * f.width + x) * 4)];
        const unsigned char* b = &bytes[std::size_t((y * f.width + x) * 4)];
        for (int c = 0; c < 3; ++c) p[c] = b[c] / 255.0f;
        p[3] = 1;
        // Row 0 of each four stays as decoded, opaque and within 0…1. The other three each bring
        // one kind of pixel that a group kernel could treat differently from a plain loop.
        switch (y % 4) {
          case 1:  // translucent, premultiplied
            // Alpha runs from 0.25 at x % 7 = 0 through 0.5 at 3 to 0.75 at 6. The colours are
            // multiplied by it afterwards, so they stay premultiplied.
            p[3] = 0.25f + 0.5f * float(x % 7) / 6;
            for (int c = 0; c < 3; ++c) p[c] *= p[3];
            break;
          case 2:
            // Every fifth pixel becomes fully transparent while its neighbours stay opaque, so a
            // group of eight holds both kinds and cannot be handled as one.
            if (x % 5 == 0) p[0] = p[1] = p[2] = p[3] = 0;
            break;
          case 3:
            // Maps 0 to -0.3 and 1 to 1.3, which gives values on both sides of the unit range.
            for (int c = 0; c < 3; ++c) p[c] = p[c] * 1.6f - 0.3f;
            break;
          default: break;
        }
      }
    }
    return f;
  }();
  return frame;
}

Image frameImage() {
  const auto& f = testFrame();
  return Image::fromRGBA(f.width, f.height, f.rgba, std::nullopt);
}

// The name has to be one that bundledURL can resolve, as the result is dereferenced directly.
VideoCubeLUT bundled(const char* name) { return VideoCubeLUT::load(*LUTLibrary::bundledURL(name)); }

// hueScale multiplies only the first value of each band; the other two stay put. With 8, red goes
// from 0.4 to 3.2 and blue from -0.4 to -3.2, while their second and third values are those of
// mixer(1).
HSLAdjustments mixer(double hueScale) {
  HSLAdjustments m;
  m.set(HSLAdjustments::Band::red, {0.4 * hueScale, 0.3, -0.2});
  m.set(HSLAdjustments::Band::orange, {0.3 * hueScale, 0.2, 0.1});
  m.set(HSLAdjustments::Band::green, {-0.2 * hueScale, -0.5, 0.3});
  m.set(HSLAdjustments::Band::blue, {-0.4 * hueScale, 0.3, -0.2});
  m.set(HSLAdjustments::Band::magenta, {0.1 * hueScale, -0.2, 0.4});
  return m;
}

// Without parts the grade holds only the five plain settings. With them it also carries the mixer
// at scale 1 and a four-point curve, so the per-clip chain runs all of it in one apply.
GlobalAdjustments grade(bool withParts) {
  GlobalAdjustments g;
  g.exposureEV = 0.3;
  g.contrast = 0.15;
  g.saturation = 0.2;
  g.vibrance = 0.4;
  g.temperature = 0.2;
  if (withParts) {
    g.setHSL(mixer(1));
    g.setToneCurve(ToneCurve{{{0, 0.02}, {0.25, 0.2}, {0.75, 0.82}, {1, 0.97}}});
  }
  return g;
}

struct Case {
  const char* name;
  std::function<Image(const Image&)> recipe;
};

TEST(VectorPaths, GiveThePlainLoopsPixelsOnARealFrame) {
  // Where the vector forms start out disabled there is no second form to compare, so the test is
  // skipped instead of passing on two plain renders.
  if (!platform::vectorRows::enabled()) GTEST_SKIP() << "this processor has no vector units for the kernels";
  const std::vector<Case> cases{
      {"33-point cube", [](const Image& i) { return *bundled("11-Rec709Filmic.cube").apply(i, VideoRenderContext::rec709()); }},
      {"look cube", [](const Image& i) { return *bundled("02-TealOrange.cube").apply(i, VideoRenderContext::rec709()); }},
      {"grade without mixer or curve", [](const Image& i) { return Adjustments::apply(grade(false), i); }},
      {"HSL mixer", [](const Image& i) { return HSLProcessor::apply(mixer(1), i); }},
      // Turns of up to 3 × 15°·0.4 … beyond the small-angle series in some groups only.
      {"HSL mixer, wide turns", [](const Image& i) { return HSLProcessor::apply(mixer(8), i); }},
      {"tone curve", [](const Image& i) {
         return ToneCurveProcessor::apply(ToneCurve{{{0, 0.1}, {0.3, 0.22}, {0.6, 0.7}, {1, 0.9}}}, i);
       }},
      {"per-clip chain", [](const Image& i) {
         // Three stages feed one another here: input transform with its own cube, then the look
         // cube, then the full grade. Small differences between the forms can therefore add up,
         // and still have to stay within the same tolerance.
         Image image = InputTransform::apply(
             i, InputColorSpace::logWithInputLUT(LUTLibrary::bundledURL("11-Rec709Filmic.cube")->string()),
             VideoRenderContext::rec709(), DeliveryTarget::sdrRec709);
         image = *bundled("02-TealOrange.cube").apply(image, VideoRenderContext::rec709());
         return Adjustments::apply(grade(true), image.cropped(i.extent()));
       }},
  };
  const Image source = frameImage();
  // The untouched frame, rendered the same way as the results, so that the count of changed pixels
  // compares like with like.
  const auto input = test::render(source);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The recipe is applied once, outside the switch; only the two renders run under a chosen
    // setting. The comparison therefore covers the pixel work done while rendering.
    const Image image = c.recipe(source);
    const auto vector = withVectors(true, [&] { return test::render(image); });
    const auto plain = withVectors(false, [&] { return test::render(image); });
    ASSERT_EQ(vector.size(), plain.size());
    std::size_t changed = 0;
    double worst = 0;
    for (std::size_t i = 0; i < plain.size(); ++i) {
      for (int k = 0; k < 3; ++k) {
        const double v = vector[i][std::size_t(k)], p = plain[i][std::size_t(k)];
        // The difference is absolute up to magnitude 1 and relative above it. At p = 0.5 a gap of
        // 1e-5 counts as 1e-5; at p = 4 a gap of 4e-5 also counts as 1e-5.
        worst = std::max(worst, std::abs(v - p) / std::max(1.0, std::abs(p)));
      }
      // Alpha gets no tolerance: both forms have to deliver the identical float.
      EXPECT_EQ(vector[i][3], plain[i][3]) << i;
      changed += plain[i] != input[i];
    }
    EXPECT_LE(worst, 2e-5);
    // The recipe really changes the frame, so the comparison says something.
    EXPECT_GT(changed, plain.size() / 2);
  }
}

TEST(VectorPaths, NaNChannelsReadTheTablesAtZeroInBothForms) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Nine pixels: a group of eight and a part-group, NaN in each channel in turn.
  const std::vector<test::RGBA> pixels{{nan, 0.3f, 0.6f, 1}, {0.2f, nan, 0.4f, 1}, {0.7f, 0.1f, nan, 1},
                                       {0.5f, 0.5f, 0.5f, 1}, {0.9f, 0.8f, 0.1f, 1}, {0.1f, 0.2f, 0.3f, 1},
                                       {0.3f, 0.6f, 0.9f, 1}, {0.4f, 0.4f, 0.2f, 1}, {nan, nan, nan, 1}};
  // The reference input: the same nine pixels with each NaN replaced by 0, which is how both forms
  // are expected to read it.
  auto zeroed = pixels;
  for (auto& p : zeroed)
    for (auto& v : p)
      if (std::isnan(v)) v = 0;
  // This curve lifts 0 to 0.1, so a form that passed NaN on as a plain 0 would miss the expected
  // value by 0.1 and be noticed.
  const ToneCurve curve{{{0, 0.1}, {0.5, 0.6}, {1, 0.9}}};
  const auto cube = bundled("02-TealOrange.cube");
  const std::vector<std::pair<const char*, std::function<Image(const Image&)>>> recipes{
      {"cube", [&](const Image& i) { return *cube.apply(i, VideoRenderContext::rec709()); }},
      {"tone curve", [&](const Image& i) { return ToneCurveProcessor::apply(curve, i); }},
  };
  for (const auto& [name, binding] : recipes) {
    SCOPED_TRACE(name);
    const auto& recipe = binding;  // clang 14 cannot capture a structured binding in a lambda
    // Only the plain loops on the zeroed pixels set the expectation. Both forms are then measured
    // against it, so they cannot pass by agreeing on the same wrong answer.
    const auto expected = withVectors(false, [&] { return test::render(recipe(test::strip(zeroed))); });
    for (bool vectors : {false, true}) {
      const auto out = withVectors(vectors, [&] { return test::render(recipe(test::strip(pixels))); });
      ASSERT_EQ(out.size(), expected.size());
      // A NaN that reaches the output fails here too, because no comparison with NaN holds.
      for (std::size_t i = 0; i < out.size(); ++i)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[i][std::size_t(k)], expected[i][std::size_t(k)], 2e-6) << vectors << " " << i;
    }
  }
}

}  // namespace
}  // namespace tamrin

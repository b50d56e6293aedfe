/*
 * Checks the colours that come out of the clip colour chain and of the look preview tiles, using
 * small generated pictures and cube files written on the spot. The chain tests hand a flat
 * picture, a set of clip parameters and a delivery target to the pipeline, render the result and
 * compare pixels with values worked out by hand. Several of them expect the source colours back,
 * because a look or input LUT that cannot be used must leave the clip as it was. The preview tests
 * compare whole bitmaps, with the Rec. 709 tile as the reference.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <future>

#include "ColorTestSupport.h"
#include "Engine/Color/LUTAccessPolicy.h"
#include "Engine/Color/LookPreviewRenderer.h"
#include "Engine/Color/VideoColorPipeline.h"
#include "Engine/Color/VideoCubeLUT.h"
#include "Engine/Document/BuiltInLookLibrary.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

using test::RGBA;

// Every channel of a pixel within 2e-3.
void expectNear(const RGBA& a, const RGBA& b, const char* what) {
  // The tolerance is about half of one 8-bit step, 1/255 ≈ 0.0039. Alpha is compared too.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(a[i], b[i], 2e-3) << what << " channel " << i;
}

// Leaves the other parameters at their defaults, so a changed pixel can only come from the look.
// The amount is passed on as given, which lets a test go above 1.
ClipColorParams withLook(std::string path, double amount) {
  ClipColorParams p;
  p.look = LUTRef{std::move(path), amount};
  return p;
}

class ColorPipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    LUTAccessPolicy::grantFolder(dir.path());
    // The look inverts the picture: (r, g, b) → (1 − r, 1 − g, 1 − b).
    test::writeText(dir / "invert.cube",
                    test::cubeText(5, [](const std::array<double, 3>& c) {
                      return std::array<double, 3>{1 - c[0], 1 - c[1], 1 - c[2]};
                    }));
  }
  // The first pixel stands for the whole picture because the source is one flat colour.
  RGBA onePixel(const ClipColorParams& params, DeliveryTarget target = DeliveryTarget::sdrRec709) {
    return test::render(VideoColorPipeline::process(source, params, target)).at(0);
  }
  test::TempDir dir{"tamrin-chain"};
  // The three channels differ, so a swapped channel shows up. Inverted, the colour is (0.8, 0.6,
  // 0.4), the value many tests look for.
  platform::Image source = test::flat(4, 2, {0.2f, 0.4f, 0.6f, 1});
};

TEST_F(ColorPipeline, AnUngradedRec709ClipIsTheVeryImageForEveryTarget) {
  // Compares recipes, not pixels: an ungraded clip must come back without any added step, which
  // equal pixels alone would not prove.
  for (const auto target : allDeliveryTargets()) {
    EXPECT_TRUE(VideoColorPipeline::process(source, ClipColorParams{}, target).isSameRecipe(source));
  }
  // A neutral local grade does not count; a look at amount 0 does, and leaves the picture.
  ClipColorParams local;
  local.localGrade = ClipLocalGrade{ClipMask::defaultMask(ClipMask::Kind::radial), GlobalAdjustments{}};
  EXPECT_TRUE(VideoColorPipeline::process(source, local, DeliveryTarget::sdrRec709).isSameRecipe(source));
  expectNear(onePixel(withLook((dir / "invert.cube").string(), 0)), {0.2f, 0.4f, 0.6f, 1}, "amount 0");
}

TEST_F(ColorPipeline, LooksMixByAmountOnSDRRendersOnly) {
  const auto look = (dir / "invert.cube").string();
  struct Case {
    double amount;
    DeliveryTarget target;
    RGBA expected;
  } cases[] = {
      {0.5, DeliveryTarget::sdrRec709, {0.5f, 0.5f, 0.5f, 1}},
      {1.0, DeliveryTarget::sdrRec709, {0.8f, 0.6f, 0.4f, 1}},
      {1.5, DeliveryTarget::sdrRec709, {0.8f, 0.6f, 0.4f, 1}},  // above 1: the full look
      {1.0, DeliveryTarget::hdrPQ, {0.2f, 0.4f, 0.6f, 1}},
      {1.0, DeliveryTarget::hdrHLG, {0.2f, 0.4f, 0.6f, 1}},
  };
  // At 0.5 each channel is the mean of itself and its inverse, for example (0.2 + 0.8) / 2 = 0.5,
  // so the three channels meet at grey. For the HDR targets the source colour is expected even at
  // the full amount.
  for (const auto& c : cases) expectNear(onePixel(withLook(look, c.amount), c.target), c.expected, "look");
  const auto out = VideoColorPipeline::process(source, withLook(look, 1), DeliveryTarget::sdrRec709);
  EXPECT_EQ(out.extent(), source.extent());
}

TEST_F(ColorPipeline, ABareLookNameOnlyNamesABuiltInLook) {
  // A file of that name in the working folder is never read.
  const auto cwd = std::filesystem::current_path();
  // With the working folder set here, a relative lookup would find the file and give (0.8, 0.6,
  // 0.4). The setting holds for the whole process, so it is put back before the test goes on.
  std::filesystem::current_path(dir.path());
  expectNear(onePixel(withLook("invert.cube", 1)), {0.2f, 0.4f, 0.6f, 1}, "bare name");
  std::filesystem::current_path(cwd);
  // A built-in look by its bare file name changes the picture.
  const auto& builtIn = BuiltInLookLibrary::builtIn().front().filename;
  const auto graded = onePixel(withLook(builtIn, 1));
  EXPECT_GT(std::abs(graded[0] - 0.2f) + std::abs(graded[1] - 0.4f) + std::abs(graded[2] - 0.6f), 0.01f);
}

TEST_F(ColorPipeline, InputLUTsConvertAndAMissingOneRendersLikeRec709) {
  ClipColorParams lut;
  lut.inputSpace = InputColorSpace::logWithInputLUT((dir / "invert.cube").string());
  expectNear(onePixel(lut), {0.8f, 0.6f, 0.4f, 1}, "input LUT");
  lut.inputSpace = InputColorSpace::logWithInputLUT((dir / "deleted.cube").string());
  expectNear(onePixel(lut), {0.2f, 0.4f, 0.6f, 1}, "deleted input LUT");
  ClipColorParams hlg;
  hlg.inputSpace = InputColorSpace::hlg();
  expectNear(onePixel(hlg), {0.2f, 0.4f, 0.6f, 1}, "hlg is not converted");
  ClipColorParams slog;
  slog.inputSpace = InputColorSpace::slog3();
  const auto sdr = onePixel(slog), hlgOut = onePixel(slog, DeliveryTarget::hdrHLG);
  EXPECT_GT(std::abs(sdr[0] - hlgOut[0]) + std::abs(sdr[2] - hlgOut[2]), 0.01f);  // two different cubes
}

TEST_F(ColorPipeline, LocalGradesApplyInsideTheirMaskOnly) {
  ClipColorParams p;
  GlobalAdjustments brighter;
  // One stop doubles the value: 0.2 becomes 0.4 where the mask is opaque.
  brighter.exposureEV = 1;
  // A linear mask across the middle: the left half opaque.
  p.localGrade = ClipLocalGrade{ClipMask::linear(0.5, 0.5, 180, 0.01, false), brighter};
  const auto wide = test::flat(40, 1, {0.2f, 0.2f, 0.2f, 1});
  const auto pixels = test::render(VideoColorPipeline::process(wide, p, DeliveryTarget::sdrRec709));
  ASSERT_EQ(pixels.size(), 40u);
  // Only the two outermost pixels are checked, far from the mask's edge in the middle of the
  // picture.
  EXPECT_NEAR(pixels.front()[0], 0.4f, 2e-3);
  EXPECT_NEAR(pixels.back()[0], 0.2f, 2e-3);
}

// Documents and agents name look files: the chain draws nothing it cannot read safely, and a
// render thread never waits on what it names.
TEST_F(ColorPipeline, LooksNamingAPipeADeviceOrAnOversizedFileRenderTheClipWithoutThem) {
  // Opening a pipe for reading normally blocks until a writer appears, and none ever does here.
  ASSERT_EQ(::mkfifo((dir / "pipe.cube").c_str(), 0600), 0);
  {
    // The inner block closes the stream, so the cube text is written out before the file is
    // lengthened to one byte over the limit.
    std::ofstream big(dir / "big.cube");
    big << test::identityCube(2);
  }
  std::filesystem::resize_file(dir / "big.cube", VideoCubeLUT::maximumFileBytes + 1);
  std::vector<std::string> paths{(dir / "pipe.cube").string(), (dir / "big.cube").string(), "/dev/zero",
                                 "/dev/../etc/passwd"};
  // Creating a device node needs privileges on Linux, so this case, a twin of /dev/null under an
  // ordinary file name, joins the list only when the call succeeds.
  if (::mknod((dir / "null.cube").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
    paths.push_back((dir / "null.cube").string());
  }
  for (const auto& path : paths) {
    for (const bool asInputLUT : {false, true}) {
      ClipColorParams p = withLook(path, 1);
      if (asInputLUT) {
        // The path is tried once as a look and once as an input LUT. Clearing the look leaves the
        // input LUT as the only user of the path.
        p.look.reset();
        p.inputSpace = InputColorSpace::logWithInputLUT(path);
      }
      // Rendering on another thread lets the test notice a stall through the timed wait. The
      // lambda refers to p, which is declared before the future and so outlives it.
      auto rendered = std::async(std::launch::async, [&] { return onePixel(p); });
      ASSERT_EQ(rendered.wait_for(std::chrono::seconds(30)), std::future_status::ready) << path;
      expectNear(rendered.get(), {0.2f, 0.4f, 0.6f, 1}, path.c_str());
    }
  }
}

TEST(LookPreviewRenderer, ReferenceChartBars) {
  const auto chart = LookPreviewRenderer::referenceChart(160, 90);
  ASSERT_EQ(chart.width, 160);
  ASSERT_EQ(chart.height, 90);
  const auto near = [](std::array<double, 4> p, std::array<double, 3> c) {
    // Allows the rounding to 8 bits: 0.76 × 255 = 193.8 is stored as 194, which reads back as
    // 0.7608.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], c[i], 0.5 / 255 + 1e-9);
    EXPECT_EQ(p[3], 1.0);
  };
  for (const int y : {0, 45, 89}) {
    near(chart.pixel(10, y), {0.76, 0.57, 0.47});
    near(chart.pixel(150, y), {0.2, 0.4, 0.18});
    // Bars are 160 / 8 = 20 columns wide, so column 20 is the first of the second bar.
    near(chart.pixel(20, y), {0.62, 0.42, 0.31});  // the next bar paints over the overlap
  }
  // A width that is not a multiple of 8: every column painted, bar 8 up to the edge.
  const auto narrow = LookPreviewRenderer::referenceChart(100, 3);
  for (int x = 0; x < 100; ++x) EXPECT_EQ(narrow.pixel(x, 1)[3], 1.0) << x;
  near(narrow.pixel(99, 0), {0.2, 0.4, 0.18});
}

TEST(LookPreviewRenderer, TilesFollowTheClipsInputConversion) {
  test::TempDir dir{"tamrin-tiles"};
  LUTAccessPolicy::grantFolder(dir.path());
  const auto look = dir / "warm.cube";
  // Raises red by a fifth, capped at 1, and lowers blue by a fifth, so a tile with the look
  // applied must differ from the chart.
  test::writeText(look, test::cubeText(9, [](const std::array<double, 3>& c) {
                    return std::array<double, 3>{std::min(1.0, c[0] * 1.2), c[1], c[2] * 0.8};
                  }));
  const auto chart = LookPreviewRenderer::referenceChart(160, 90);
  const auto rec709 = LookPreviewRenderer::tile(chart, look, InputColorSpace::rec709());
  ASSERT_TRUE(rec709);
  EXPECT_EQ(rec709->width, 160);
  EXPECT_EQ(rec709->height, 90);
  EXPECT_NE(*rec709, chart);
  // HLG input is not converted, so its tile equals the Rec. 709 one, while S-Log3 is converted
  // before the look and must differ. An input LUT that is gone counts as no conversion.
  EXPECT_EQ(LookPreviewRenderer::tile(chart, look, InputColorSpace::hlg()), rec709);
  EXPECT_NE(LookPreviewRenderer::tile(chart, look, InputColorSpace::slog3()), rec709);
  EXPECT_EQ(LookPreviewRenderer::tile(chart, look, InputColorSpace::logWithInputLUT((dir / "gone.cube").string())),
            rec709);
  // A missing look: the converted source itself.
  EXPECT_EQ(LookPreviewRenderer::tile(chart, dir / "missing.cube", InputColorSpace::rec709()), chart);
  // An empty bitmap gives no tile at all, unlike a missing look, which still gives a picture.
  EXPECT_EQ(LookPreviewRenderer::tile(LookBitmap{}, look, InputColorSpace::rec709()), std::nullopt);
}

}  // namespace
}  // namespace tamrin

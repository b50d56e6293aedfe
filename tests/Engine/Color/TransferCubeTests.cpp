/*
 * Checks the PQ, HLG and S-Log3 conversions against reference numbers, first as formulas on one
 * colour, then as the cubes baked from them, and last on images and frame buffers. Formula checks
 * are tight, while image checks allow more error where a value falls between lattice points.
 * InputTransform builds on these: from the input setting, the delivery target and the frame's tags
 * it chooses the space a frame is read in, and it converts log images for the target.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ColorTestSupport.h"
#include "Engine/Color/HDRToneMap.h"
#include "Engine/Color/InputTransform.h"
#include "Engine/Color/LogTransfer.h"
#include "Platform/Media/ColorTags.h"
#include "Platform/Media/PixelBuffer.h"

namespace tamrin {
namespace {

using Triple = std::array<double, 3>;

// Finds a lattice point in a cube of 33 points per side, stored as RGBA with red running fastest,
// then green, then blue. The indices are not checked and must lie in 0…32.
std::array<float, 4> entry(const colorcube::Table& cube, int r, int g, int b) {
  const std::size_t i = (std::size_t(b * 33 + g) * 33 + std::size_t(r)) * 4;
  return {(*cube)[i], (*cube)[i + 1], (*cube)[i + 2], (*cube)[i + 3]};
}

void expectTriple(const Triple& got, const Triple& want, double tolerance, const char* what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[std::size_t(i)], want[std::size_t(i)], tolerance) << what << " channel " << i;
}

TEST(HDRToneMap, PicksTheMapFromTransferTags) {
  EXPECT_EQ(HDRToneMap::fromTransferCharacteristics(16), HDRToneMap::pq());
  EXPECT_EQ(HDRToneMap::fromTransferCharacteristics(18), HDRToneMap::hlg());
  // SDR codes and a missing tag give no tone map, so such frames are not treated as HDR.
  for (std::optional<int> code : {std::optional<int>(1), std::optional<int>(14), std::optional<int>()}) {
    EXPECT_EQ(HDRToneMap::fromTransferCharacteristics(code), std::nullopt);
  }
  EXPECT_EQ(HDRToneMap::from(std::string(platform::kCVImageBufferTransferFunction_SMPTE_ST_2084_PQ)), HDRToneMap::pq());
  EXPECT_EQ(HDRToneMap::from(std::string(platform::kCVImageBufferTransferFunction_ITU_R_2100_HLG)), HDRToneMap::hlg());
  EXPECT_EQ(HDRToneMap::from(std::string(platform::kCVImageBufferTransferFunction_ITU_R_709_2)), std::nullopt);
  EXPECT_EQ(HDRToneMap::from(std::nullopt), std::nullopt);
}

TEST(HDRToneMapMath, ConvertsReferenceGreysAndBakesTheCubes) {
  using namespace HDRToneMapMath;
  struct Case {
    Triple in, out;
  };
  // Code 0.751827 already gives full output, so the PQ range above it has nowhere left to go. Pure
  // red at that code stays pure red, without spilling into green or blue.
  const Case pq[] = {{{0.580689, 0.580689, 0.580689}, {0.720268, 0.720269, 0.720268}},
                     {{0.508078, 0.508078, 0.508078}, {0.574405, 0.574405, 0.574405}},
                     {{0.751827, 0.751827, 0.751827}, {1, 1, 1}},
                     {{0.751827, 0, 0}, {1, 0, 0}}};
  for (const auto& c : pq) expectTriple(rec709FromPQ(c.in), c.out, 2e-6, "pq");
  const Case hlg[] = {{{0.25, 0.25, 0.25}, {0.434090, 0.434090, 0.434090}},
                      {{0.5, 0.5, 0.5}, {0.708024, 0.708025, 0.708024}},
                      {{0.75, 0.75, 0.75}, {0.882346, 0.882346, 0.882346}},
                      {{1, 1, 1}, {1, 1, 1}}};
  for (const auto& c : hlg) expectTriple(rec709FromHLG(c.in), c.out, 2e-6, "hlg");
  // Codes outside 0…1 are held to the range: a negative one gives 0 and 2 gives the same as 1.
  EXPECT_EQ(pqInverseEOTF(-1), 0);
  EXPECT_EQ(pqInverseEOTF(2), pqInverseEOTF(1));
  EXPECT_EQ(hlgInverseOETF(-0.5), 0);

  for (const auto* cube : {&cubeDataPQtoRec709(), &cubeDataHLGtoRec709()}) {
    // 33 × 33 × 33 points with four floats of four bytes make 574992 bytes.
    ASSERT_EQ((*cube)->size() * sizeof(float), 574992u);
    // ASSERT ends the test at the first wrong alpha; EXPECT could print one failure for each of
    // the 35937 points.
    for (std::size_t i = 3; i < (*cube)->size(); i += 4) ASSERT_EQ((**cube)[i], 1.0f);
    EXPECT_EQ(entry(*cube, 0, 0, 0), (std::array<float, 4>{0, 0, 0, 1}));
    EXPECT_EQ(entry(*cube, 32, 32, 32), (std::array<float, 4>{1, 1, 1, 1}));
    EXPECT_EQ(entry(*cube, 32, 0, 0), (std::array<float, 4>{1, 0, 0, 1}));
    EXPECT_EQ(entry(*cube, 0, 32, 0), (std::array<float, 4>{0, 1, 0, 1}));
    EXPECT_EQ(entry(*cube, 0, 0, 32), (std::array<float, 4>{0, 0, 1, 1}));
  }
  // Index 8, 16 and 24 of 32 are the codes 0.25, 0.5 and 0.75. The last gives 0.997206, just short
  // of the full output reached at 0.751827.
  const std::pair<int, float> greys[] = {{8, 0.109162f}, {16, 0.557548f}, {24, 0.997206f}};
  for (const auto& [index, value] : greys) {
    EXPECT_NEAR(entry(cubeDataPQtoRec709(), index, index, index)[0], value, 2e-6) << index;
  }
}

TEST(HDRToneMap, MapsAnUnmanagedBufferThroughTheCube) {
  auto buffer = platform::PixelBuffer::create(platform::kCVPixelFormatType_128RGBAFloat, 2, 1);
  auto* px = reinterpret_cast<float*>(buffer->baseAddress());
  // The first pixel's code, 0.5, is lattice point 16, so the cube returns the baked value and the
  // tolerance is small. The second, 0.580689 × 32 = 18.58, falls between two points and is
  // interpolated.
  const float codes[] = {0.5f, 0.5f, 0.5f, 1, 0.580689f, 0.580689f, 0.580689f, 1};
  std::copy(std::begin(codes), std::end(codes), px);
  const auto image = HDRToneMap::pq().tonemapped(std::shared_ptr<const platform::PixelBuffer>(buffer));
  ASSERT_TRUE(image);
  const auto out = test::render(*image);
  EXPECT_NEAR(out[0][0], 0.557548, 1e-5);
  EXPECT_NEAR(out[1][1], 0.720269, 2e-3);  // trilinear between lattice points
}

TEST(LogTransfer, ConvertsReferenceCodesForEachTarget) {
  using namespace LogTransfer;
  // These are S-Log3 codes on the 10-bit scale: 95 is black, 420 is 18% grey and 597.895 is 90%
  // white.
  const double black = 95.0 / 1023, grey = 420.0 / 1023, white = 597.895 / 1023;
  expectTriple(rec709Encoded(black, black, black), {0, 0, 0}, 1e-12, "709 black");
  expectTriple(bt2020HLGEncoded(black, black, black), {0, 0, 0}, 1e-12, "hlg black");
  // The PQ curve does not give exactly 0 for zero light, so black is a tiny positive number here,
  // unlike in the other two targets.
  EXPECT_NEAR(bt2020PQEncoded(black, black, black)[0], 7.3e-7, 0.05e-7);
  // 0.05 is code 51, under the black code 95. It would decode to negative light and must end at 0.
  expectTriple(rec709Encoded(0.05, 0.05, 0.05), {0, 0, 0}, 1e-12, "below black");
  expectTriple(rec709Encoded(grey, grey, grey), {0.401062, 0.401050, 0.401050}, 2e-6, "709 grey");
  expectTriple(bt2020PQEncoded(grey, grey, grey), {0.420671, 0.420671, 0.420671}, 2e-6, "pq grey");
  // The lower part of the HLG curve is a square root. White at 0.5 and grey at 0.223607 square to
  // 0.25 and 0.05, the same ratio of 5 as 90% to 18%.
  expectTriple(bt2020HLGEncoded(grey, grey, grey), {0.223607, 0.223607, 0.223607}, 2e-6, "hlg grey");
  expectTriple(rec709Encoded(1, 1, 1), {1, 1, 1}, 1e-9, "709 top");
  expectTriple(bt2020HLGEncoded(1, 1, 1), {1, 1, 1}, 1e-9, "hlg top");
  // The highest log code stays below 1 in PQ, while it fills the range in BT.709 and HLG.
  EXPECT_NEAR(bt2020PQEncoded(1, 1, 1)[0], 0.984973, 2e-6);
  EXPECT_NEAR(bt2020HLGEncoded(white, white, white)[0], 0.5, 1e-5);
  EXPECT_NEAR(bt2020PQEncoded(white, white, white)[0], 0.580689, 1e-5);
  EXPECT_NEAR(sLog3InverseOETF(420.0 / 1023), 0.18, 1e-12);

  for (const auto* cube : {&cubeData(), &cubeDataPQ(), &cubeDataHLG()}) EXPECT_EQ((*cube)->size() * 4, 574992u);
  const double step = 1.0 / 32;
  // One step along red, green and blue lands on points 1, 33 and 33 × 33 = 1089, which pins the
  // axis order. The comparison is exact because the cube holds the formula's result rounded to
  // float.
  const auto e1 = rec709Encoded(step, 0, 0), e33 = rec709Encoded(0, step, 0), e1089 = rec709Encoded(0, 0, step);
  const auto& c = *cubeData();
  EXPECT_EQ(c[4], float(e1[0]));
  EXPECT_EQ(c[33 * 4 + 1], float(e33[1]));
  EXPECT_EQ(c[1089 * 4 + 2], float(e1089[2]));
}

TEST(InputTransform, ChoosesHowFramesAreRead) {
  const auto pq = std::optional<std::string>(platform::kCVImageBufferTransferFunction_SMPTE_ST_2084_PQ);
  const auto bt709 = std::optional<std::string>(platform::kCVImageBufferTransferFunction_ITU_R_709_2);
  const auto smpteC = std::optional<std::string>(platform::kCVImageBufferColorPrimaries_SMPTE_C);
  const auto p709 = std::optional<std::string>(platform::kCVImageBufferColorPrimaries_ITU_R_709_2);
  const auto p2020 = std::optional<std::string>(platform::kCVImageBufferColorPrimaries_ITU_R_2020);
  const std::optional<std::string> none;
  const auto rec709 = InputColorSpace::rec709(), slog3 = InputColorSpace::slog3(), hlg = InputColorSpace::hlg();
  const auto lut = InputColorSpace::logWithInputLUT("/x.cube");
  struct Case {
    InputColorSpace space;
    DeliveryTarget target;
    std::optional<std::string> transfer, primaries;
    std::optional<platform::ColorSpace> expected;
  };
  // For HDR targets only an untagged frame that is not log gets a space, BT.709. For SDR the
  // transfer tag has to be BT.709, and the primaries then choose: SMPTE-C gets its own space,
  // BT.709 or no tag gives BT.709, and BT.2020 gets none. Log inputs get none in either case,
  // since a cube or a LUT converts them.
  const Case cases[] = {
      {rec709, DeliveryTarget::hdrPQ, pq, none, std::nullopt},
      {rec709, DeliveryTarget::hdrHLG, none, none, VideoRenderContext::rec709()},
      {hlg, DeliveryTarget::hdrPQ, none, none, VideoRenderContext::rec709()},
      {slog3, DeliveryTarget::hdrPQ, bt709, none, std::nullopt},
      {lut, DeliveryTarget::hdrHLG, none, none, std::nullopt},
      {rec709, DeliveryTarget::sdrRec709, none, none, std::nullopt},
      {rec709, DeliveryTarget::sdrRec709, pq, p709, std::nullopt},
      {rec709, DeliveryTarget::sdrRec709, bt709, smpteC, VideoRenderContext::smpteC601()},
      {hlg, DeliveryTarget::sdrRec709, bt709, p709, VideoRenderContext::rec709()},
      {rec709, DeliveryTarget::sdrRec709, bt709, none, VideoRenderContext::rec709()},
      {rec709, DeliveryTarget::sdrRec709, bt709, p2020, std::nullopt},
      {slog3, DeliveryTarget::sdrRec709, bt709, smpteC, std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(InputTransform::sourceImageOptions(c.space, c.target, c.transfer, c.primaries).colorSpace, c.expected) << i;
  }
}

TEST(InputTransform, ConvertsLogFramesAndLeavesOthers) {
  const auto image = test::flat(3, 2, {420.0f / 1023, 420.0f / 1023, 420.0f / 1023, 1});
  const auto& space = VideoRenderContext::rec709();
  for (const auto& input : {InputColorSpace::rec709(), InputColorSpace::hlg()}) {
    EXPECT_TRUE(InputTransform::apply(image, input, space, DeliveryTarget::sdrRec709).isSameRecipe(image));
  }
  // An input LUT that cannot be loaded leaves the picture as it was; no error is raised.
  EXPECT_TRUE(InputTransform::apply(image, InputColorSpace::logWithInputLUT("/nowhere/x.cube"), space, DeliveryTarget::hdrPQ)
                  .isSameRecipe(image));
  const auto converted = InputTransform::apply(image, InputColorSpace::slog3(), space, DeliveryTarget::sdrRec709);
  EXPECT_EQ(converted.extent(), image.extent());
  // 420 / 1023 × 32 is about 13.1, so this value is interpolated and needs the wider tolerance.
  EXPECT_NEAR(test::render(converted)[0][0], 0.401062, 5e-3);  // trilinear between lattice points
}

TEST(InputTransform, ReadsUntaggedAndTaggedFrames) {
  auto buffer = platform::PixelBuffer::create(platform::kCVPixelFormatType_128RGBAFloat, 1, 1);
  auto* px = reinterpret_cast<float*>(buffer->baseAddress());
  px[0] = 0.5f, px[1] = 0.5f, px[2] = 0.5f, px[3] = 1;
  // frame and buffer share one object, so the tags set on buffer below are seen through frame.
  const std::shared_ptr<const platform::PixelBuffer> frame = buffer;
  // Untagged reads as BT.709: in the BT.709 working space the codes pass as they are.
  EXPECT_NEAR(test::render(InputTransform::sourceImage(frame, {}))[0][0], 0.5, 1e-6);
  buffer->setColorTags({std::string(platform::kCVImageBufferColorPrimaries_ITU_R_2020),
                        std::string(platform::kCVImageBufferTransferFunction_SMPTE_ST_2084_PQ), std::nullopt,
                        std::nullopt, std::nullopt, std::nullopt});
  // The HDR context works in linear light, so the PQ code comes out as a share of 203 cd/m² and
  // not as a code.
  const auto hdr = test::render(InputTransform::sourceImage(frame, {}), VideoRenderContext::hdrContext());
  EXPECT_NEAR(hdr[0][0], 92.2457 / 203, 2e-3);  // PQ 0.5 = 92.25 cd/m², 203 cd/m² = 1.0
}

}  // namespace
}  // namespace tamrin

/*
 * Checks how a source is judged before a proxy is made: whether it is heavy, which plan a delivery
 * target gets, and how depth, chroma and colour tags are read. Hand-built profiles start from one
 * that passes and spoil a condition, which ties a refusal to its cause. The encoder capability is
 * a counting lambda, because when it is asked matters as much as its answer. The last test runs
 * the same reading over real media fixtures.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "Platform/Media/ColorTags.h"
#include "Platform/Media/FormatDescription.h"
#include "Engine/Proxy/ProxyTestSupport.h"

namespace tamrin {
namespace {

using Plan = ProxyService::GenerationPlan;
using Profile = ProxyService::VideoSourceProfile;

constexpr const char* kBT2020 = platform::kCVImageBufferColorPrimaries_ITU_R_2020;
constexpr const char* kHLG = platform::kCVImageBufferTransferFunction_ITU_R_2100_HLG;
constexpr const char* kPQ = platform::kCVImageBufferTransferFunction_SMPTE_ST_2084_PQ;
constexpr const char* kMatrix2020 = platform::kCVImageBufferYCbCrMatrix_ITU_R_2020;

// Builds a 1920x1080 HLG profile that qualifies for the HDR plan by default. Matrix and depth are
// parameters so that a test can spoil just one of them; nullopt means the source does not state
// it.
Profile hdrProfile(std::optional<std::string> matrix = kMatrix2020, std::optional<int> depth = 10) {
  Profile profile;
  profile.width = 1920;
  profile.height = 1080;
  profile.bitDepth = depth;
  profile.isHDRTransfer = true;
  profile.colorPrimaries = kBT2020;
  profile.transferFunction = kHLG;
  profile.yCbCrMatrix = std::move(matrix);
  return profile;
}

TEST(ProxyProfile, HeavySources) {
  struct Case {
    std::int64_t width, height;
    std::optional<int> depth;
    bool wide, hdr;
    double rate;
    bool heavy;
  };
  // A 3840x2160 picture turns heavy at a rate of 80000000, that value included, in either
  // orientation. Ten bits, wide chroma or an HDR transfer is enough alone, even at a rate of 1 or
  // with no size. A rate of 1e12 on a 0x0 picture is not heavy, so the rate counts only together
  // with the picture size.
  const std::vector<Case> cases = {
      {3840, 2160, 8, false, false, 80000000, true},  {3840, 2160, 8, false, false, 79999999, false},
      {2160, 3840, 8, false, false, 80000000, true},  {3840, 2160, std::nullopt, false, false, 60000000, false},
      {1920, 1080, 10, false, false, 1, true},        {1920, 1080, 9, false, false, 1, false},
      {1920, 1080, 8, true, false, 1, true},          {0, 0, std::nullopt, false, true, 0, true},
      {0, 0, std::nullopt, false, false, 1e12, false},
  };
  for (const auto& c : cases) {
    Profile profile;
    profile.width = c.width;
    profile.height = c.height;
    profile.bitDepth = c.depth;
    profile.isWideChroma = c.wide;
    profile.isHDRTransfer = c.hdr;
    profile.estimatedDataRate = c.rate;
    EXPECT_EQ(ProxyService::isHeavy(profile), c.heavy) << c.width << "x" << c.height << " " << c.rate;
  }
}

TEST(ProxyProfile, PlansAskTheCapabilityLastAndCacheOnlyYes) {
  test::TempDir dir("proxy-plan");
  std::atomic<int> asked{0};
  bool answer = true;
  // The lambda captures by reference, so later changes to answer reach the service. Both variables
  // must be declared before the service so that they outlive it.
  auto service = ProxyService::make(dir / "cache", [&](std::int32_t, std::int32_t) {
    ++asked;
    return answer;
  });
  // SDR needs no capability. The first HDR plan asks about 1920x1080 and the second reuses that
  // answer, so the count is 1. An HLG source is also accepted for a PQ target.
  EXPECT_EQ(service->generationPlan(DeliveryTarget::sdrRec709, hdrProfile()), Plan::sdrRec709);
  EXPECT_EQ(service->generationPlan(DeliveryTarget::hdrHLG, hdrProfile()), Plan::hdrMain10);
  EXPECT_EQ(service->generationPlan(DeliveryTarget::hdrPQ, hdrProfile()), Plan::hdrMain10);
  EXPECT_EQ(asked, 1) << "a size answered yes is remembered";
  // With the answer now no, a plan that is still HDR can only come from the remembered yes.
  answer = false;
  EXPECT_EQ(service->generationPlan(DeliveryTarget::hdrPQ, hdrProfile()), Plan::hdrMain10);
  EXPECT_EQ(asked, 1);

  // Each of these sources fails one condition, a missing matrix or a depth other than 10, and
  // falls back to the original.
  EXPECT_EQ(service->generationPlan(DeliveryTarget::hdrHLG, hdrProfile(std::nullopt)), Plan::original);
  EXPECT_EQ(service->generationPlan(DeliveryTarget::hdrHLG, hdrProfile(kMatrix2020, 12)), Plan::original);
  EXPECT_EQ(service->generationPlan(DeliveryTarget::hdrHLG, hdrProfile(kMatrix2020, 8)), Plan::original);
  auto sdrTransfer = hdrProfile();
  // The tag and the HDR flag are separate fields, so both are changed to keep the profile
  // consistent.
  sdrTransfer.transferFunction = platform::kCVImageBufferTransferFunction_ITU_R_709_2;
  sdrTransfer.isHDRTransfer = false;
  EXPECT_EQ(service->generationPlan(DeliveryTarget::hdrHLG, sdrTransfer), Plan::original);
  EXPECT_EQ(asked, 1) << "refused sources never cost a query";

  // This size has no remembered yes, so both calls ask and the count goes from 1 to 3. Since a no
  // is not kept, a later yes can still take effect.
  auto other = hdrProfile();
  other.width = 1280;
  other.height = 720;
  EXPECT_EQ(service->generationPlan(DeliveryTarget::hdrHLG, other), Plan::original);
  EXPECT_EQ(service->generationPlan(DeliveryTarget::hdrHLG, other), Plan::original);
  EXPECT_EQ(asked, 3) << "no is asked again";

  // Sizes arrive as 64-bit values but the capability function takes 32-bit ones. Zero and 2^31,
  // one above the largest std::int32_t, are refused before the question is put, so the count stays
  // at 3.
  EXPECT_FALSE(service->supportsHEVCMain10Encoding(0, 1080));
  EXPECT_FALSE(service->supportsHEVCMain10Encoding(std::int64_t{1} << 31, 1080));
  EXPECT_EQ(asked, 3);

  // This static form takes the facts as plain values and needs no service. HDR falls back to the
  // original at 12 bits or when the second or last flag is false; SDR gets its plan with every
  // flag false and the depth unknown.
  EXPECT_EQ(ProxyService::generationPlan(DeliveryTarget::hdrPQ, true, true, 10, true), Plan::hdrMain10);
  EXPECT_EQ(ProxyService::generationPlan(DeliveryTarget::hdrPQ, true, true, 12, true), Plan::original);
  EXPECT_EQ(ProxyService::generationPlan(DeliveryTarget::hdrPQ, true, false, 10, true), Plan::original);
  EXPECT_EQ(ProxyService::generationPlan(DeliveryTarget::hdrPQ, true, true, 10, false), Plan::original);
  EXPECT_EQ(ProxyService::generationPlan(DeliveryTarget::sdrRec709, false, false, std::nullopt, false), Plan::sdrRec709);
}

TEST(ProxyProfile, FormatDescriptionReaders) {
  EXPECT_EQ(ProxyService::fourCC(""), 0u);
  // The first character goes into the top byte, so the code reads in the same order as the text.
  EXPECT_EQ(ProxyService::fourCC("hvcC"), (std::uint32_t('h') << 24) | (std::uint32_t('v') << 16) |
                                              (std::uint32_t('c') << 8) | std::uint32_t('C'));
  EXPECT_EQ(ProxyService::fourCC("apcn"), platform::makeFourCharCode("apcn"));
  EXPECT_TRUE(ProxyService::isHDRTransferFunction(std::string(kPQ)));
  EXPECT_TRUE(ProxyService::isHDRTransferFunction(std::string(kHLG)));
  EXPECT_FALSE(ProxyService::isHDRTransferFunction(std::nullopt));

  // An HEVC configuration record holding just what the reader looks at: the version in byte 0,
  // chroma in the low two bits of byte 16 and depth minus 8 in the low three bits of byte 17. The
  // bits above are reserved ones that must be masked off, so 0xF8 | 2 gives 2 + 8 = 10.
  std::vector<std::uint8_t> record(23, 0);
  record[0] = 1;
  record[16] = 0xFC | 2;  // 4:2:2
  record[17] = 0xF8 | 2;  // 10-bit
  EXPECT_EQ(ProxyService::hevcChromaAndBitDepth(record), (ProxyService::HEVCChromaAndBitDepth{2, 10}));
  // Byte 17 is the last one needed, so 18 bytes are enough and 17 are not.
  EXPECT_TRUE(ProxyService::hevcChromaAndBitDepth(std::span(record).first(18)));
  EXPECT_FALSE(ProxyService::hevcChromaAndBitDepth(std::span(record).first(17)));
  record[0] = 0;
  EXPECT_FALSE(ProxyService::hevcChromaAndBitDepth(record));

  platform::FormatDescription prores;
  // Nothing but the codec code is set, so the depth of 12 must come from that code alone.
  prores.mediaSubType = platform::makeFourCharCode("ap4x");
  EXPECT_EQ(ProxyService::sourceBitDepth(prores), 12);
  platform::FormatDescription h264;
  h264.mediaSubType = platform::makeFourCharCode("avc1");
  // An H.264 description without further data leaves the depth unknown, and unknown does not count
  // as deep.
  EXPECT_EQ(ProxyService::sourceBitDepth(h264), std::nullopt);
  EXPECT_FALSE(ProxyService::declaresDeepSourceFormat(h264));
}

TEST(ProxyProfile, ProbedSources) {
  using test::MediaFixture;
  const auto prores = ProxyService::profile(test::mediaFixture(MediaFixture::prores422));
  ASSERT_TRUE(prores);
  EXPECT_EQ(prores->bitDepth, 10);
  EXPECT_TRUE(prores->isWideChroma);
  EXPECT_EQ(prores->width, 320);
  // At 320 pixels wide the clip is far from large; its 10 bits and wide chroma make it heavy.
  EXPECT_TRUE(ProxyService::isHeavy(*prores));

  const auto hlg = ProxyService::profile(test::mediaFixture(MediaFixture::hevc10Hlg));
  ASSERT_TRUE(hlg);
  EXPECT_EQ(hlg->bitDepth, 10);
  // Ten bits do not imply wide chroma; the two are read separately.
  EXPECT_FALSE(hlg->isWideChroma);
  EXPECT_TRUE(hlg->isHDRTransfer);
  EXPECT_EQ(hlg->transferFunction, std::string(kHLG));
  EXPECT_EQ(hlg->colorPrimaries, std::string(kBT2020));
  EXPECT_EQ(hlg->yCbCrMatrix, std::string(kMatrix2020));

  const auto h264 = ProxyService::profile(test::mediaFixture(MediaFixture::h264BFrames));
  ASSERT_TRUE(h264);
  EXPECT_FALSE(h264->isWideChroma);
  EXPECT_FALSE(ProxyService::isHeavy(*h264));
  EXPECT_GT(h264->estimatedDataRate, 0);

  EXPECT_FALSE(ProxyService::profile(test::mediaFixture(MediaFixture::aacM4a))) << "no video track";
  // A path that cannot be opened gives the same empty result as a file without video, so callers
  // have one case to handle.
  EXPECT_FALSE(ProxyService::profile("/nonexistent/file.mov"));
}

}  // namespace
}  // namespace tamrin

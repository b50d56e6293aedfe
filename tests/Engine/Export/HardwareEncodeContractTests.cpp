/*
 * Pins when the hardware encoder contract asks the machine for an encoder, what it makes of each
 * answer and what it remembers. The fixture swaps the probe for one that returns a status the test
 * can change midway and logs each request, so the length of that log shows whether a cache
 * replied. Two questions are kept apart: whether the machine has an encoder for a codec, and
 * whether a job of a given size should demand it. A last test runs the real probe without the
 * fixture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Engine/Export/ExportError.h"
#include "Engine/Export/HardwareEncodeContract.h"

namespace tamrin {
namespace {

namespace HEC = HardwareEncodeContract;
using platform::CGSize;
using platform::OSStatus;
using platform::makeFourCharCode;

// The codec is kept as text so that a failed comparison is readable; the defaulted equality lets
// whole request lists be compared at once.
struct Asked {
  std::string codec;
  std::int32_t width, height;
  bool operator==(const Asked&) const = default;
};

// The probe answers `status` and records what it was asked.
struct ContractFixture : ::testing::Test {
  OSStatus status = HEC::kProbeSucceeded;
  std::vector<Asked> asked;
  void SetUp() override {
    // The lambda holds this and reads status at call time, so assigning status in a test changes
    // the next answer. TearDown has to remove it before the fixture is destroyed.
    HEC::setProbeForTesting([this](platform::FourCharCode codec, std::int32_t w, std::int32_t h) {
      asked.push_back({platform::fourCharCodeString(codec), w, h});
      return status;
    });
  }
  void TearDown() override { HEC::setProbeForTesting(nullptr); }
};

TEST_F(ContractFixture, OtherCodecsNeverProbe) {
  // Codecs outside the contract count as supported and get no specification, and the empty request
  // log shows that this was decided without a probe.
  for (const char* code : {"apcn", "ap4h", "vp09"}) {
    const auto codec = makeFourCharCode(code);
    EXPECT_FALSE(HEC::requiresHardwareEncoder(codec));
    EXPECT_TRUE(HEC::machineSupportsRequiredHardware(codec, HEC::canonicalProbeSize));
    EXPECT_EQ(HEC::encoderSpecification(codec, HEC::canonicalProbeSize), std::nullopt);
    EXPECT_NO_THROW(HEC::requireMachineSupportOrThrow(codec, "ProRes 422"));
  }
  EXPECT_TRUE(asked.empty());
}

TEST_F(ContractFixture, AMissingEncoderNamesTheCodecAndIsAskedAgainNextTime) {
  status = HEC::kCouldNotFindVideoEncoder;
  try {
    HEC::requireMachineSupportOrThrow(HEC::kCodecHEVC, "HEVC Main10");
    // Reached if nothing was thrown; without it a missing refusal would pass silently.
    ADD_FAILURE() << "no encoder, yet no refusal";
  } catch (const ExportError& e) {
    EXPECT_EQ(e, ExportError::hardwareEncoderRequired("HEVC Main10"));
    // Searching backwards from position 0 can match just at the start, so this tests that the
    // message begins with the codec's name.
    EXPECT_EQ(e.errorDescription().rfind("HEVC Main10", 0), 0u) << e.errorDescription();
  }
  EXPECT_FALSE(HEC::machineSupportsRequiredHardware(HEC::kCodecHEVC, {640, 360}));
  EXPECT_EQ(asked, (std::vector<Asked>{{"hvc1", 1920, 1080}, {"hvc1", 640, 360}})) << "canonical size, then the given one";

  // Any other failure is an encoder that would not start; failures are never cached.
  status = -12911;
  try {
    HEC::requireMachineSupportOrThrow(HEC::kCodecHEVC, "HEVC");
    ADD_FAILURE();
  } catch (const ExportError& e) {
    EXPECT_EQ(e.kind(), ExportError::Case::encoderInitFailed);
  }
  status = HEC::kProbeSucceeded;
  EXPECT_NO_THROW(HEC::requireMachineSupportOrThrow(HEC::kCodecHEVC, "HEVC"));
  // Four requests: the refusal at the canonical size, the one at 640x360, the failed start, and
  // the success. A cached failure would have made the count smaller.
  EXPECT_EQ(asked.size(), 4u);
}

TEST_F(ContractFixture, OneSuccessAnswersTheMachineQuestionAtEverySize) {
  // The probe runs at the canonical size, yet its success is stored for the codec and not for that
  // size, so 3840x2160 and 16x16 are answered without asking.
  HEC::requireMachineSupportOrThrow(HEC::kCodecH264, "H.264");
  status = HEC::kCouldNotFindVideoEncoder;  // would refuse, but the answer is cached
  EXPECT_TRUE(HEC::machineSupportsRequiredHardware(HEC::kCodecH264, {3840, 2160}));
  EXPECT_TRUE(HEC::machineSupportsRequiredHardware(HEC::kCodecH264, {16, 16}));
  EXPECT_NO_THROW(HEC::requireMachineSupportOrThrow(HEC::kCodecH264, "H.264"));
  EXPECT_EQ(asked.size(), 1u);
  // Needs a cache with no HEVC success in it, such as the one the previous test ends with;
  // installing a probe has to start afresh.
  EXPECT_FALSE(HEC::machineSupportsRequiredHardware(HEC::kCodecHEVC, {16, 16})) << "cached per codec";
}

TEST_F(ContractFixture, JobSpecificationsByWholePixelSize) {
  // Rounding comes before the key is built: 1920.4 becomes 1920 and 1079.6 becomes 1080. Nearly
  // equal sizes thus share one answer.
  EXPECT_EQ(HEC::jobKey(HEC::kCodecH264, {1920.4, 1079.6}), "avc1|1920x1080");
  EXPECT_EQ(HEC::encoderSpecification(HEC::kCodecH264, {1920.4, 1079.6}), HEC::requireHardwareVideoEncoder());
  EXPECT_EQ(HEC::encoderSpecification(HEC::kCodecH264, {1920, 1080}), HEC::requireHardwareVideoEncoder());
  EXPECT_EQ(asked, (std::vector<Asked>{{"avc1", 1920, 1080}})) << "the second call hit the 1920×1080 key";

  // A refused size: no hardware requirement (the encoder chooses), nothing cached.
  status = HEC::kInvalidSession;
  EXPECT_EQ(HEC::encoderSpecification(HEC::kCodecHEVC, {1921, 1081}), std::nullopt);
  EXPECT_EQ(HEC::encoderSpecification(HEC::kCodecHEVC, {1921, 1081}), std::nullopt);
  // One request from the H.264 job plus two refusals, since the repeated call for 1921x1081 asks
  // again.
  EXPECT_EQ(asked.size(), 3u);
  // Another failure still requires the encoder, uncached.
  status = HEC::kCouldNotFindVideoEncoder;
  EXPECT_EQ(HEC::encoderSpecification(HEC::kCodecHEVC, {1280, 720}), HEC::requireHardwareVideoEncoder());
  EXPECT_EQ(HEC::encoderSpecification(HEC::kCodecHEVC, {1280, 720}), HEC::requireHardwareVideoEncoder());
  // Two more requests for 1280x720 make five. The requirement stands even though the probe failed,
  // so the caller cannot slip to another encoder unnoticed.
  EXPECT_EQ(asked.size(), 5u);
  // Sizes that do not fit the encoder's integers are never asked for.
  EXPECT_EQ(HEC::encoderSpecification(HEC::kCodecHEVC, {std::nan(""), 1080}), std::nullopt);
  // 1e12 exceeds the 32-bit limit of 2,147,483,647 and NaN has no integer value, so both are
  // turned down before any conversion and the count stays at five.
  EXPECT_FALSE(HEC::machineSupportsRequiredHardware(HEC::kCodecHEVC, {1e12, 1080}));
  EXPECT_EQ(asked.size(), 5u);
}

// The real probe opens this build's encoders.
TEST(HardwareEncodeContractProbe, SoftwareEncodersStandInForTheHardware) {
  // Null selects the real probe and keeps a stub from an earlier test out of this one.
  HEC::setProbeForTesting(nullptr);
  EXPECT_NO_THROW(HEC::requireMachineSupportOrThrow(HEC::kCodecH264, "H.264"));
  EXPECT_NO_THROW(HEC::requireMachineSupportOrThrow(HEC::kCodecHEVC, "HEVC Main10"));
  EXPECT_EQ(HEC::encoderSpecification(HEC::kCodecHEVC, {640, 360}), HEC::requireHardwareVideoEncoder());
  // H.264 passed the machine question two steps earlier, but a job of 641x361 is judged by its own
  // size and loses the requirement.
  EXPECT_EQ(HEC::encoderSpecification(HEC::kCodecH264, {641, 361}), std::nullopt) << "4:2:0 needs even sides";
  HEC::setProbeForTesting(nullptr);
}

}  // namespace
}  // namespace tamrin

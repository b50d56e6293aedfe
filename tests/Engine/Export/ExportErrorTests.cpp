/*
 * Checks two things export code hands outward: the text of export errors and the binary HDR10
 * metadata payloads. The error tests build values through factories or directly from a case, then
 * compare the user-facing sentence, the diagnostic string and equality; the English sentence then
 * serves as the lookup key for its German text. The metadata test compares whole payloads byte for
 * byte, then probes rounding and range limits through one field. The tests share no state, so they
 * can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/Export/ExportError.h"
#include "Engine/Export/ExportCodec.h"
#include "Engine/Export/HDR10Metadata.h"
#include "Localization/L10n.h"

namespace tamrin {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ExportError, SentencesShowOnlyTheirOwnValues) {
  const auto container = ExportError::incompatibleContainer("proRes422", fileTypeIdentifier(ExportFileType::mpeg4));
  EXPECT_EQ(container.errorDescription(), "proRes422 can't be written to a public.mpeg-4 file — choose a compatible format.");
  const auto hardware = ExportError::hardwareEncoderRequired("HEVC Main10");
  // rfind with position 0 can match only at the start, so this is a prefix check that leaves the
  // rest of the sentence free to change.
  EXPECT_EQ(hardware.errorDescription().rfind("HEVC Main10 ", 0), 0u) << hardware.errorDescription();
  EXPECT_EQ(hardware.errorDescription().find("Mac"), std::string::npos) << "the Linux wording names no Mac";
  // The detail passed to failed() must stay out of the sentence shown to users.
  EXPECT_EQ(ExportError::failed("codec died").errorDescription(), "Export couldn't be completed.");
  EXPECT_EQ(ExportError(ExportError::Case::cancelled).errorDescription(), "Export cancelled.");
  EXPECT_EQ(ExportError(ExportError::Case::pipelineStalled).errorDescription(),
            "Export stopped because the video pipeline made no progress.");

  // Equality includes the evidence text although the sentence hides it, so two errors that read
  // the same can still be unequal.
  const auto a = ExportError::unsupportedTransferEvidence("PQ and HLG on one clip");
  const auto b = ExportError::unsupportedTransferEvidence("HLG tagged SDR");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.errorDescription(), b.errorDescription());
  EXPECT_EQ(a, ExportError::unsupportedTransferEvidence("PQ and HLG on one clip"));
  // Unlike the sentence, what() gives the case name followed by its values in argument order.
  EXPECT_STREQ(container.what(), "incompatibleContainer(proRes422, public.mpeg-4)");
}

// Every sentence an export can fail with has its German text.
TEST(ExportError, EverySentenceHasItsGermanText) {
  using C = ExportError::Case;
  // Passing "%@" as both values turns the finished sentence back into its placeholder form, which
  // can then be looked up as a key.
  const std::vector<ExportError> errors = {
      ExportError::incompatibleContainer("%@", "%@"),
      ExportError::failed("x"),
      ExportError::unsupportedTransferEvidence("x"),
      ExportError(C::noSession), ExportError(C::sourceFileCollision), ExportError(C::readerInitFailed),
      ExportError(C::readerStartFailed), ExportError(C::readerFailed), ExportError(C::writerInitFailed),
      ExportError(C::writerStartFailed), ExportError(C::writerFailed), ExportError(C::exportSessionFailed),
      ExportError(C::noVideoFrames), ExportError(C::encoderInitFailed), ExportError(C::encoderFailed),
      ExportError(C::pipelineStalled), ExportError(C::incompleteVideo), ExportError(C::cancelled)};
  // A lookup that returns the English key unchanged counts as a missing translation.
  for (const auto& error : errors) {
    const std::string english = error.errorDescription();
    EXPECT_NE(L10n::tr(L10n::DynamicKey(english), "de"), english) << english;
  }
}

TEST(HDR10Metadata, PayloadBytes) {
  const Bytes mastering = {0x33, 0xC2, 0x86, 0xC4, 0x1D, 0x4C, 0x0B, 0xB8, 0x84, 0xD0, 0x3E, 0x80,
                           0x3D, 0x13, 0x40, 0x42, 0x00, 0x98, 0x96, 0x80, 0x00, 0x00, 0x00, 0x01};
  EXPECT_EQ(HDR10Metadata::masteringDisplayColorVolume(), mastering);
  // Each value takes two bytes, high byte first: 1000 is 0x03E8 and 400 is 0x0190.
  EXPECT_EQ(HDR10Metadata::contentLightLevelInfo(1000, 400), (Bytes{0x03, 0xE8, 0x01, 0x90}));
  EXPECT_EQ(HDR10Metadata::defaultHDR10(), (HDR10Metadata{mastering, {0x03, 0xE8, 0x01, 0x90}}));

  // Reassembles the last four bytes, most significant first, into the encoded minimum.
  const auto minimumField = [](double nits) {
    const Bytes b = HDR10Metadata::masteringDisplayColorVolume(1000, nits);
    EXPECT_EQ(b.size(), 24u);
    return std::uint32_t{b[20]} << 24 | std::uint32_t{b[21]} << 16 | std::uint32_t{b[22]} << 8 | b[23];
  };
  // The field counts steps of 0.0001, so 0.00005 is half a step and must round up to 1.
  EXPECT_EQ(minimumField(0.00005), 1u);
  EXPECT_EQ(minimumField(0), 0u);
  EXPECT_EQ(minimumField(-0.0), 0u);
  // 429496.7295 × 10000 is 4294967295, the largest value 32 bits can hold.
  EXPECT_EQ(minimumField(429496.7295), 4294967295u);
  // -0.00001 would round to zero, yet must be rejected, so the sign matters before rounding;
  // 429496.73 scales to 4294967300, just past the limit.
  for (double bad : {std::nan(""), -1.0, -0.00001, 429496.73, HUGE_VAL, -HUGE_VAL}) {
    EXPECT_THROW(HDR10Metadata::masteringDisplayColorVolume(1000, bad), std::invalid_argument) << bad;
    EXPECT_THROW(HDR10Metadata::masteringDisplayColorVolume(bad, 0.0001), std::invalid_argument) << bad;
  }
}

}  // namespace
}  // namespace tamrin

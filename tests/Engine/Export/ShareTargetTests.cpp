/*
 * Pins the export choices behind each share target and the exact strings by which share and
 * delivery targets are recognised. The first test goes from target to codec, container and aspect,
 * the second through the JSON form of delivery targets. Display names are checked apart from raw
 * names, since the two differ.
 */
#include <gtest/gtest.h>

#include "Engine/Document/DeliveryTarget.h"
#include "Engine/Document/DocumentCodingError.h"
#include "Engine/Export/ShareTarget.h"

namespace tamrin {
namespace {

TEST(ShareTargets, PresetsFixCodecAndContainer) {
  EXPECT_EQ(codec(ShareTarget::standard), ExportCodec::h264(20'000'000));
  EXPECT_EQ(codec(ShareTarget::youtube), ExportCodec::h264(20'000'000));
  EXPECT_EQ(codec(ShareTarget::reels), ExportCodec::h264(12'000'000));
  EXPECT_EQ(codec(ShareTarget::square), ExportCodec::h264(12'000'000));
  EXPECT_EQ(codec(ShareTarget::proResMaster), ExportCodec::of(ExportCodec::Kind::proRes422));
  // The custom target has no preset codec, but it still has a container, so callers must handle
  // the empty codec.
  EXPECT_FALSE(codec(ShareTarget::custom));
  EXPECT_EQ(fileType(ShareTarget::custom), ExportFileType::quickTimeMovie);
  EXPECT_EQ(fileType(ShareTarget::square), ExportFileType::mpeg4);
  EXPECT_EQ(suggestedAspect(ShareTarget::reels), AspectPreset::vertical9x16);
  EXPECT_FALSE(suggestedAspect(ShareTarget::standard));
  EXPECT_EQ(displayName(ShareTarget::custom), "Custom\u2026");
  // Raw names match case exactly: "proResMaster" is accepted and "proresmaster" is not.
  EXPECT_FALSE(shareTargetFromRaw("Reels"));
  EXPECT_FALSE(shareTargetFromRaw("proresmaster"));
  EXPECT_FALSE(shareTargetFromRaw("YouTube"));
  EXPECT_EQ(shareTargetFromRaw("proResMaster"), ShareTarget::proResMaster);
  EXPECT_EQ(ExportCodec::h264(12'000'000).description(), "h264(averageBitRate: 12000000)");
  EXPECT_EQ(ExportCodec::of(ExportCodec::Kind::proRes4444).allowedFileTypes().size(), 1u);
}

TEST(DeliveryTargets, StoredAsRawStrings) {
  EXPECT_EQ(deliveryTargetFromJson("hdrPQ"), DeliveryTarget::hdrPQ);
  // A label in display style is not a stored value, and decoding it throws instead of falling back
  // to a default.
  EXPECT_THROW((void)deliveryTargetFromJson("HDR10 (PQ)"), DocumentCodingError);
  EXPECT_EQ(toJson(DeliveryTarget::hdrHLG), "hdrHLG");
  EXPECT_FALSE(isHDR(DeliveryTarget::sdrRec709));
  EXPECT_TRUE(isHDR(DeliveryTarget::hdrPQ));
  EXPECT_EQ(displayName(DeliveryTarget::hdrHLG), "HDR (HLG)");
}

}  // namespace
}  // namespace tamrin

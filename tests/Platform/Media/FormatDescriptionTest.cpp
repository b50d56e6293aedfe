/*
 * Checks format descriptions built from bare H.264 and HEVC parameter sets against the
 * configuration records stored in fixture movies. Each test takes a record from a fixture's first
 * video track, splits it into parameter sets and passes those to the create function, then
 * inspects the resulting description or the error code. The H.264 record must come back byte for
 * byte, while for HEVC selected fields are compared.
 */
#include "Platform/Media/FormatDescription.h"

#include <gtest/gtest.h>

#include "Platform/Media/Asset.h"
#include "Support/MediaFixtures.h"

namespace platform {
namespace {

using tamrin::test::MediaFixture;
using tamrin::test::mediaFixture;
using Sets = std::vector<std::vector<std::uint8_t>>;

// Gets the named atom of the first description of the first video track. Every lookup uses at(),
// so a fixture without the track or atom throws instead of yielding an empty record.
std::vector<std::uint8_t> record(MediaFixture fixture, const char* name) {
  auto track = Asset::make(mediaFixture(fixture))->loadTracks(kCMMediaType_Video).at(0);
  return track->formatDescriptions().at(0)->extensionAtoms.at(name);
}

TEST(FormatDescription, H264FromParameterSetsRebuildsTheMuxersRecord) {
  const auto avcC = record(MediaFixture::h264BFrames, "avcC");
  std::shared_ptr<const FormatDescription> description;
  // Fatal, since description is dereferenced next. The 4 is the size in bytes of the length before
  // each NAL unit.
  ASSERT_EQ(CMVideoFormatDescriptionCreateFromH264ParameterSets(tamrin::test::parameterSetsOfAvcC(avcC), 4, &description), noErr);
  EXPECT_EQ(fourCharCodeString(description->mediaSubType), "avc1");
  EXPECT_EQ(description->dimensions, (CMVideoDimensions{320, 240}));
  EXPECT_EQ(description->extensionAtoms.at("avcC"), avcC);
  EXPECT_FALSE(description->bitsPerComponent());

  auto phone = CMVideoFormatDescriptionCreateFromH264ParameterSets(tamrin::test::parameterSetsOfAvcC(record(MediaFixture::rotatedPhone, "avcC")), 4, &description);
  EXPECT_EQ(phone, noErr);
  EXPECT_EQ(description->dimensions, (CMVideoDimensions{1280, 720})) << "cropped from 1280×720 macroblocks";
}

TEST(FormatDescription, HevcFromParameterSetsStatesProfileDepthAndSize) {
  const auto hvcC = record(MediaFixture::hevc10Pq, "hvcC");
  std::shared_ptr<const FormatDescription> description;
  ASSERT_EQ(CMVideoFormatDescriptionCreateFromHEVCParameterSets(tamrin::test::parameterSetsOfHvcC(hvcC), 4, &description), noErr);
  EXPECT_EQ(fourCharCodeString(description->mediaSubType), "hvc1");
  EXPECT_EQ(description->dimensions, (CMVideoDimensions{320, 240}));
  const auto& built = description->extensionAtoms.at("hvcC");
  // Bytes 1 to 12 are compared; byte 0, the record's version, is left out.
  EXPECT_TRUE(std::equal(hvcC.begin() + 1, hvcC.begin() + 13, built.begin() + 1)) << "profile, tier and level";
  EXPECT_EQ(built[16] & 3, hvcC[16] & 3);
  // The low three bits hold luma depth minus 8, so 2 means 10 bits, matching bitsPerComponent()
  // below.
  EXPECT_EQ(built[17] & 7, 2);
  // The low two bits hold the length size minus one, so 3 stands for the 4 passed in.
  EXPECT_EQ(built[21] & 3, 3) << "4-byte lengths";
  EXPECT_EQ(description->bitsPerComponent(), 10);
}

TEST(FormatDescription, ParameterSetsThatCannotDescribeAStreamAreRejected) {
  const auto h264 = tamrin::test::parameterSetsOfAvcC(record(MediaFixture::h264BFrames, "avcC"));
  const auto hevc = tamrin::test::parameterSetsOfHvcC(record(MediaFixture::hevc10Hlg, "hvcC"));
  std::shared_ptr<const FormatDescription> description;
  // Each entry spoils one thing in an otherwise usable call, so a rejection points to that one
  // condition. The sets come from a real record, with the SPS at index 0 and the PPS at 1.
  const std::pair<Sets, int> badH264[] = {
      {{}, 4},
      {{h264[0]}, 4},                              // no PPS
      {{h264[1]}, 4},                              // no SPS
      {h264, 3},                                   // length size
      {{h264[0], h264[1], {0x65, 0x88}}, 4},       // a slice is not a parameter set
      {{{0x67, 0x64}, h264[1]}, 4},                // truncated SPS
  };
  for (const auto& [sets, length] : badH264)
    EXPECT_EQ(CMVideoFormatDescriptionCreateFromH264ParameterSets(sets, length, &description),
              kCMFormatDescriptionError_InvalidParameter);
  EXPECT_EQ(CMVideoFormatDescriptionCreateFromHEVCParameterSets({hevc[1], hevc[2]}, 4, &description),
            kCMFormatDescriptionError_InvalidParameter) << "no VPS";
  // H.264 headers mean something else in HEVC: 0x67 read as an HEVC header gives type 51, where an
  // SPS is 33.
  EXPECT_EQ(CMVideoFormatDescriptionCreateFromHEVCParameterSets(h264, 4, &description),
            kCMFormatDescriptionError_InvalidParameter);
  // The full list succeeds, which shows that the missing VPS alone caused the rejection above.
  EXPECT_EQ(CMVideoFormatDescriptionCreateFromHEVCParameterSets(hevc, 4, &description), noErr);
}

}  // namespace
}  // namespace platform

/*
 * Runs VP9VFRDecoder on WebM files encoded by ffmpeg and compares what it delivers with ffmpeg's
 * own decoding. The fixtures are demuxed into packets, and decodeVP9 passes these to the decoder
 * while collecting a checksum and a time for each image delivered. Other tests cover the streams
 * the decoder must turn down and the format description built from a VP9Config.
 */
#include <gtest/gtest.h>

#include "DecodeFixtures.h"
#include "Engine/Remux/VP9VFRDecoder.h"

namespace tamrin {
namespace {

// Both passes share the same options and pass log: the first throws its video away and leaves
// statistics, which the second reads to place the alt-ref frames. The colour space is part of the
// file name, so the two variants do not overwrite each other.
std::filesystem::path vp9WithAltRef(const std::string& colorspace) {
  // libvpx hides alt-ref frames in superframes on its second pass.
  const std::string encode = std::string(test::kFfmpegQuiet) +
                             "-f lavfi -i testsrc2=size=160x120:rate=25 -t 2 -c:v libvpx-vp9 -deadline good -cpu-used 4 "
                             "-auto-alt-ref 1 -lag-in-frames 25 -b:v 200k -pix_fmt yuv420p -colorspace " +
                             colorspace + " -passlogfile {out}.pass ";
  return test::decodeFixture("vp9-altref-" + colorspace + ".webm",
                             encode + "-pass 1 -f null - && " + encode + "-pass 2 {out}");
}

// The result of one decode. An empty count means the decoder refused the stream; md5s and times
// grow together, one entry per image in delivery order.
struct VP9Run {
  std::optional<std::int64_t> count;
  std::vector<std::string> md5s;
  std::vector<double> times;
};

// Colour and width are parameters instead of being read from the track, so a test can contradict
// what the file says while the packets stay the same.
VP9Run decodeVP9(const test::DemuxedTrack& t, std::optional<MatroskaColour> colour, std::int64_t width) {
  VP9Run run;
  run.count = VP9VFRDecoder::decode(t.track.codecID, t.track.codecPrivate, colour, width, t.track.video->pixelHeight,
                                    t.packets, t.tickTimescale, [&](auto image, platform::CMTime time) {
                                      run.md5s.push_back(test::planarMD5(*image));
                                      run.times.push_back(time.seconds());
                                    });
  return run;
}

TEST(VP9Decoder, SuperframesWithHiddenAltRefsDecodeLikeFfmpeg) {
  const auto file = vp9WithAltRef("bt709");
  const auto track = test::demuxVideo(file);
  int withHidden = 0;
  for (const auto& p : track.packets) {
    const auto headers = VP9FrameHeader::parsePacket(p.data);
    ASSERT_TRUE(headers);
    // Counts packets holding a hidden frame followed by a shown one. Without at least one, the
    // comparison below would pass without ever exercising hidden frames.
    if (headers->size() == 2 && !(*headers)[0].isVisible() && (*headers)[1].isVisible()) ++withHidden;
  }
  ASSERT_GT(withHidden, 0) << "the fixture has no hidden-plus-shown superframe";
  const auto visible = VP9VFRDecoder::visiblePTSTicks(track.packets);
  ASSERT_TRUE(visible);
  EXPECT_EQ(visible->size(), track.packets.size());  // one shown frame per packet

  const VP9Run run = decodeVP9(track, track.track.video->colour, track.track.video->pixelWidth);
  ASSERT_EQ(run.count, static_cast<std::int64_t>(track.packets.size()));
  // Both lists are in output order, so a dropped, repeated or swapped frame fails here as well as
  // a wrongly decoded one.
  EXPECT_EQ(run.md5s, test::trimmedFrameMD5s(file, "0:v"));
  EXPECT_TRUE(std::is_sorted(run.times.begin(), run.times.end()));
}

TEST(VP9Decoder, RefusesWhatIsNotBT709Profile0) {
  const auto good = test::demuxVideo(vp9WithAltRef("bt709"));
  const auto bt601 = test::demuxVideo(vp9WithAltRef("bt470bg"));
  // Makes sure the encoder really wrote BT.601 into the key frame. The case below passes BT.709 as
  // the container colour, so the bitstream is what has to cause the refusal.
  ASSERT_EQ(VP9FrameHeader::parsePacket(bt601.packets.front().data)->front().colorSpace, 1);
  const MatroskaColour rec709{1, 1, 1, 1};
  MatroskaColour pq = rec709;
  pq.transferCharacteristics = 16;
  struct Case {
    const char* name;
    const test::DemuxedTrack* track;
    std::optional<MatroskaColour> colour;
    std::int64_t width;
    bool accepted;
  };
  // The refused cases each differ from the first in one respect. An absent colour is accepted
  // because the defaults describe BT.709.
  const std::vector<Case> cases = {
      {"BT.709 throughout", &good, rec709, good.track.video->pixelWidth, true},
      {"no Colour element", &good, std::nullopt, good.track.video->pixelWidth, true},
      {"key frames declare BT.601", &bt601, rec709, bt601.track.video->pixelWidth, false},
      {"PQ transfer", &good, pq, good.track.video->pixelWidth, false},
      {"zero width", &good, rec709, 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeVP9(*c.track, c.colour, c.width).count.has_value(), c.accepted) << c.name;
  // The packets and colour are those of an accepted case, now under a different codec ID.
  EXPECT_FALSE(VP9VFRDecoder::decode("V_VP8", std::nullopt, rec709, 160, 120, good.packets, 1000, nullptr));
}

TEST(VP9Decoder, FormatDescriptionCarriesTheConfiguration) {
  VP9Config config;
  // Set away from its default so that the check on the colour tags shows the flag was carried
  // over.
  config.videoFullRangeFlag = true;
  const auto format = VP9VFRDecoder::makeFormatDescription(config, 160, 120);
  ASSERT_TRUE(format);
  EXPECT_EQ(platform::fourCharCodeString(format->mediaSubType), "vp09");
  const auto payload = config.vpcCPayload();
  // The atom must hold the same bytes as vpcCPayload, with no size or type header in front.
  EXPECT_EQ(format->extensionAtoms.at("vpcC"), std::vector<std::uint8_t>(payload.begin(), payload.end()));
  EXPECT_EQ(format->colorTags().fullRangeVideo, true);
  EXPECT_EQ(format->bitsPerComponent(), 8);
  EXPECT_FALSE(VP9VFRDecoder::makeFormatDescription(config, 0, 120));
}

}  // namespace
}  // namespace tamrin

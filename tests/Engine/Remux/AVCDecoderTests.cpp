/*
 * Runs hand-made timestamps and packets through ReorderSink and VFRVideoDecoder, then a real H.264
 * stream generated with ffmpeg. The sink tests compare the order in which frames come out with the
 * order in which they went in. The admission tests need no decodable data, because the packet
 * limits alone settle the result. The real-stream tests demux the fixture, decode it through
 * decodeAVC and compare frame hashes and times with values taken from the same file.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "DecodeFixtures.h"
#include "Engine/Remux/VFRVideoDecoder.h"

namespace tamrin {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A test fills only the list it compares: times where the timestamps differ, tags where they are
// all equal.
struct Emitted {
  std::vector<double> times;
  std::vector<int> tags;  // which inserted frame came out (its width stands for it)
};

// The tag is carried by the width, so tag 0 gives 2 pixels and tag 2 gives 6. The reader inverts
// this with width / 2 - 1, and both sides must change together.
std::shared_ptr<platform::PixelBuffer> tagged(int tag) {
  return platform::PixelBuffer::create(platform::kCVPixelFormatType_32BGRA, 2 * (tag + 1), 2);
}

TEST(ReorderSink, HandsFramesOnInPresentationOrderWithinItsWindow) {
  struct Case {
    const char* name;
    std::int64_t window;
    std::vector<double> inserted;
    std::vector<double> expected;
    std::size_t emittedBeforeDrain;
    bool violated;
  };
  std::vector<double> ascending(20);
  std::iota(ascending.begin(), ascending.end(), 0.0);
  // The sink holds up to window frames and lets the earliest go when one more arrives, so 20
  // ascending frames with a window of 16 give 4 before the drain. With a window of 1, inserting 2,
  // 3, 0, 1 emits 2, then 0, then 1, and the drain adds 3. Here 0 follows 2, which is what sets
  // orderViolated.
  const std::vector<Case> cases = {
      {"B-frames", 16, {0, 3, 1, 2}, {0, 1, 2, 3}, 0, false},
      {"no B-frames: a delay of 16", 16, ascending, ascending, 4, false},
      {"too deep for the window", 1, {2, 3, 0, 1}, {2, 0, 1, 3}, 3, true},
  };
  for (const Case& c : cases) {
    Emitted out;
    ReorderSink sink(c.window, [&](auto, platform::CMTime t) { out.times.push_back(t.seconds()); });
    for (double t : c.inserted) sink.insert(tagged(0), platform::CMTimeMakeWithSeconds(t, 1000));
    EXPECT_EQ(out.times.size(), c.emittedBeforeDrain) << c.name;
    sink.drain();
    EXPECT_EQ(out.times, c.expected) << c.name;
    // The sink's own count covers the drained frames too, so it equals the number inserted even
    // when nothing came out earlier.
    EXPECT_EQ(sink.emitted(), static_cast<std::int64_t>(c.inserted.size())) << c.name;
    EXPECT_EQ(sink.orderViolated(), c.violated) << c.name;
  }
  // Equal times keep their decode order.
  Emitted out;
  ReorderSink sink(16, [&](auto image, platform::CMTime) { out.tags.push_back(image->width() / 2 - 1); });
  for (int tag : {0, 1, 2}) sink.insert(tagged(tag), platform::CMTimeMake(1, 1));
  sink.drain();
  EXPECT_EQ(out.tags, (std::vector<int>{0, 1, 2}));
}

TEST(AVCDecoder, ReorderDepthAndPacketLimitsAreCheckedBeforeASession) {
  // The depth is the largest number of frames decoded before a frame but presented after it. In 0,
  // 3, 1, 2 only the 3 precedes the 1 and the 2, which gives 1.
  EXPECT_EQ(VFRVideoDecoder::presentationReorderDepth(std::vector<std::int64_t>{0, 3, 1, 2}), 1);
  EXPECT_EQ(VFRVideoDecoder::presentationReorderDepth(std::vector<std::int64_t>{5}), 0);
  EXPECT_EQ(VFRVideoDecoder::presentationReorderDepth(std::vector<std::int64_t>{0, 1, 2}), 0);

  // The packets carry timecodes 1 to depth and then 0, so the last one has depth later frames in
  // front of it. Each holds one byte, because an empty packet would be left out and could change
  // the depth.
  const auto withDepth = [](int depth) {
    // The frame presented first comes `depth` places late in decode order.
    std::vector<MatroskaPacket> packets;
    for (int i = 0; i < depth; ++i) packets.push_back({1, i + 1, false, {}, {}, false, {1}});
    packets.push_back({1, 0, true, {}, {}, false, {1}});
    return packets;
  };
  EXPECT_EQ(VFRVideoDecoder::presentationReorderDepth(std::vector<std::int64_t>{1, 2, 0}), 2);
  // A depth of 16 is the last one admitted.
  EXPECT_TRUE(VFRVideoDecoder::admittedPackets(withDepth(16)));
  EXPECT_FALSE(VFRVideoDecoder::admittedPackets(withDepth(17)));

  std::vector<MatroskaPacket> packets(2);
  // A frame of exactly maxFrameBytes is admitted. The single byte added below refuses the whole
  // list, not just that packet.
  packets[0].data.assign(VFRVideoDecoder::maxFrameBytes, 0);
  const auto admitted = VFRVideoDecoder::admittedPackets(packets);
  ASSERT_TRUE(admitted);
  EXPECT_EQ(admitted->size(), 1u);  // the empty packet is left out
  packets[0].data.push_back(0);
  EXPECT_FALSE(VFRVideoDecoder::admittedPackets(packets));
  // Three empty packets leave nothing to decode, which counts as a refusal and not as an empty
  // success.
  EXPECT_FALSE(VFRVideoDecoder::admittedPackets(std::vector<MatroskaPacket>(3)));
  // A depth-17 stream of a real codec is refused too (no decoder is ever reached).
  EXPECT_FALSE(VFRVideoDecoder::decode("V_MPEG4/ISO/AVC", Bytes{1}, withDepth(17), 1000, nullptr));
}

// Output frames 0 to 14 are 1/30 s apart. From frame 15 on, setpts adds (N-15)/30, so frame 15 is
// at 15/30 s, frame 16 at 17/30 s, and the spacing is 2/30 s. The vfr mode keeps these times
// instead of filling the gaps with repeated frames.
std::filesystem::path h264BFramesVfr() {
  // B-frames, then a stretch at half the rate: variable spacing with reordering.
  return test::decodeFixture(
      "h264-bframes-vfr.mkv",
      std::string(test::kFfmpegQuiet) +
          "-f lavfi -i testsrc2=size=160x120:rate=30 -t 1.5 "
          "-vf \"select='lt(n\\,15)+not(mod(n\\,2))',setpts=N/30/TB+if(gte(N\\,15)\\,(N-15)/30/TB\\,0)\" "
          "-fps_mode vfr -c:v libx264 -preset ultrafast -bf 3 -g 10 -pix_fmt yuv420p {out}");
}

// The count is empty when the decoder refuses the input. The entries of times and md5s share an
// index, as both follow the order of the callbacks.
struct Decoded {
  std::optional<std::int64_t> count;
  std::vector<double> times;
  std::vector<std::string> md5s;
};

// The pictures are hashed once the decode (and its decoder) is gone: each must still hold its
// own frame, whatever memory it shares with the decoder.
Decoded decodeAVC(const test::DemuxedTrack& t, const std::vector<MatroskaPacket>& packets, std::int32_t timescale) {
  Decoded out;
  std::vector<std::shared_ptr<platform::PixelBuffer>> images;
  out.count = VFRVideoDecoder::decode(t.track.codecID, *t.track.codecPrivate, packets, timescale,
                                      [&](std::shared_ptr<platform::PixelBuffer> image, platform::CMTime t) {
                                        out.times.push_back(t.seconds());
                                        images.push_back(std::move(image));
                                      });
  for (const auto& image : images) out.md5s.push_back(test::planarMD5(*image));
  return out;
}

// Length prefixes of 4 bytes back to start codes.
Bytes toAnnexB(const Bytes& frame) {
  Bytes out;
  // Each frame must consist of whole units with 4-byte big-endian lengths. For example 00 00 00 02
  // 65 88 becomes 00 00 00 01 65 88. The first byte is widened before the shift by 24 so that a
  // high bit cannot land in the sign of an int.
  for (std::size_t at = 0; at + 4 <= frame.size();) {
    const std::size_t length = (std::size_t{frame[at]} << 24) | (frame[at + 1] << 16) | (frame[at + 2] << 8) | frame[at + 3];
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), frame.begin() + static_cast<std::ptrdiff_t>(at + 4),
               frame.begin() + static_cast<std::ptrdiff_t>(at + 4 + length));
    at += 4 + length;
  }
  return out;
}

TEST(AVCDecoder, RealStreamMatchesFfmpegFrameForFrameInPresentationOrder) {
  const auto file = h264BFramesVfr();
  const auto track = test::demuxVideo(file);
  // This guards the fixture: without reordered packets the order checks below would pass for a
  // decoder that never reorders.
  ASSERT_GT(VFRVideoDecoder::presentationReorderDepth([&] {
              std::vector<std::int64_t> pts;
              for (const auto& p : track.packets) pts.push_back(p.timecode);
              return pts;
            }()),
            0);
  const auto expected = test::trimmedFrameMD5s(file, "0:v");
  std::vector<double> expectedTimes;
  for (const auto& p : track.packets) expectedTimes.push_back(static_cast<double>(p.timecode) / track.tickTimescale);
  // Packets come in decode order, so their times are sorted to get the presentation order that the
  // decoder must deliver.
  std::sort(expectedTimes.begin(), expectedTimes.end());

  const Decoded plain = decodeAVC(track, track.packets, track.tickTimescale);
  ASSERT_EQ(plain.count, static_cast<std::int64_t>(track.packets.size()));
  EXPECT_EQ(plain.md5s, expected);
  ASSERT_EQ(plain.times.size(), expectedTimes.size());
  for (std::size_t i = 0; i < expectedTimes.size(); ++i) EXPECT_NEAR(plain.times[i], expectedTimes[i], 1e-9) << i;

  // The same frames with start codes are converted to the record's 4-byte lengths.
  auto annexB = track.packets;
  for (auto& p : annexB) p.data = toAnnexB(p.data);
  EXPECT_EQ(decodeAVC(track, annexB, track.tickTimescale).md5s, expected);

  // A timescale below 2 counts whole ticks as seconds.
  const Decoded coarse = decodeAVC(track, track.packets, 1);
  ASSERT_TRUE(coarse.count);
  ASSERT_EQ(coarse.times.size(), expectedTimes.size());
  // Multiplying by the timescale turns the expected seconds back into ticks. The values are larger
  // than before, hence the wider tolerance.
  for (std::size_t i = 0; i < expectedTimes.size(); ++i)
    EXPECT_NEAR(coarse.times[i], expectedTimes[i] * track.tickTimescale, 1e-6) << i;
}

TEST(AVCDecoder, RefusesWhatItCannotDecode) {
  const auto track = test::demuxVideo(h264BFramesVfr());
  int calls = 0;
  const auto count = [&](const std::string& codec, const Bytes& priv, const std::vector<MatroskaPacket>& packets) {
    return VFRVideoDecoder::decode(codec, priv, packets, track.tickTimescale, [&](auto, platform::CMTime) { ++calls; });
  };
  EXPECT_FALSE(count("V_MPEGH/ISO/HEVC", *track.track.codecPrivate, track.packets));
  // Three bytes end before the fixed part of an avcC record does.
  EXPECT_FALSE(count("V_MPEG4/ISO/AVC", Bytes{1, 2, 3}, track.packets));
  auto broken = track.packets;
  // Read as a length, the first four bytes claim far more than the one byte that follows. The
  // packets before it are intact, yet one bad packet refuses the whole decode.
  broken[3].data = {0xFF, 0xFF, 0xFF, 0xFF, 1};  // neither length-prefixed nor start codes
  EXPECT_FALSE(count("V_MPEG4/ISO/AVC", *track.track.codecPrivate, broken));
}

}  // namespace
}  // namespace tamrin

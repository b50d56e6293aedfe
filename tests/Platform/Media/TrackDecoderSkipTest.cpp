// Reading every fourth frame of a stream with B-frames (H.264 and HEVC): the frames nothing refers
// to and no time read shows are not decoded, and each time read still gets its own frame, the
// picture decoding every frame gives. Reading that ends at a time decodes every frame up to it,
// and little past it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Media/Asset.h"
#include "Platform/Media/NalUnits.h"
#include "Platform/Media/TrackDecoder.h"
#include "Support/MediaFixtures.h"

namespace platform {
namespace {

constexpr const char* kX264Pyramid = "-c:v libx264 -g 1000 -x264-params bframes=3:b-adapt=0:b-pyramid=normal:scenecut=0";

const std::filesystem::path& pyramidClip() { return tamrin::test::testPatternClip(160, 120, 2, kX264Pyramid); }

// A hash of the picture's planes.
std::size_t pictureHash(const AVFrame& frame) {
  std::size_t hash = 0;
  for (int plane = 0; plane < 3; ++plane) {
    const int rows = plane == 0 ? frame.height : (frame.height + 1) / 2;
    const int columns = plane == 0 ? frame.width : (frame.width + 1) / 2;
    for (int y = 0; y < rows; ++y) {
      const auto* row = reinterpret_cast<const char*>(frame.data[plane] + y * frame.linesize[plane]);
      hash = hash * 31 + std::hash<std::string_view>{}(std::string_view(row, static_cast<std::size_t>(columns)));
    }
  }
  return hash;
}

// A copy of the clip with a unit added to every picture's packet, as a phone's HDR video carries
// Dolby Vision's RPU (type 62) in each.
std::filesystem::path withUnitInEveryPicture(const std::filesystem::path& clip, const std::vector<std::uint8_t>& unit) {
  const auto copy = clip.parent_path() / ("with-a-unit-" + clip.filename().string());  // the process's own folder
  AVFormatContext* in = nullptr;
  EXPECT_EQ(avformat_open_input(&in, clip.c_str(), nullptr, nullptr), 0);
  AVFormatContext* out = nullptr;
  EXPECT_GE(avformat_alloc_output_context2(&out, nullptr, "mp4", copy.c_str()), 0);
  AVStream* stream = avformat_new_stream(out, nullptr);
  avcodec_parameters_copy(stream->codecpar, in->streams[0]->codecpar);
  stream->codecpar->codec_tag = 0;
  stream->time_base = in->streams[0]->time_base;
  EXPECT_GE(avio_open(&out->pb, copy.c_str(), AVIO_FLAG_WRITE), 0);
  EXPECT_GE(avformat_write_header(out, nullptr), 0);
  // The unit as MP4 frames it: after its length in four bytes.
  const auto n = static_cast<std::uint32_t>(unit.size());
  std::vector<std::uint8_t> framed{std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)};
  framed.insert(framed.end(), unit.begin(), unit.end());
  PacketPtr packet = makePacket(), longer = makePacket();
  while (av_read_frame(in, packet.get()) >= 0) {
    av_new_packet(longer.get(), packet->size + static_cast<int>(framed.size()));
    std::copy(framed.begin(), framed.end(), std::copy(packet->data, packet->data + packet->size, longer->data));
    av_packet_copy_props(longer.get(), packet.get());
    av_packet_rescale_ts(longer.get(), in->streams[0]->time_base, stream->time_base);
    longer->stream_index = 0;
    EXPECT_EQ(av_interleaved_write_frame(out, longer.get()), 0);
    av_packet_unref(packet.get());
  }
  EXPECT_EQ(av_write_trailer(out), 0);
  avio_closep(&out->pb);
  avformat_free_context(out);
  avformat_close_input(&in);
  return copy;
}

struct SkippedSource {
  const char* name;
  const char* encoding;  // ffmpeg's output options
  friend void PrintTo(const SkippedSource& source, std::ostream* out) { *out << source.name; }
};

class TrackDecoderSkipping : public ::testing::TestWithParam<SkippedSource> {};

TEST_P(TrackDecoderSkipping, FramesNoTimeShowsAndNothingRefersToAreLeftUndecoded) {
  const auto asset = Asset::make(tamrin::test::testPatternClip(160, 120, 2, GetParam().encoding));
  const auto track = asset->loadTracks(kCMMediaType_Video).at(0);
  // The pictures decoded, by time.
  const auto decodeAll = [&](bool skips, std::vector<std::int64_t>& shown) {
    TrackDecoder decoder(asset->file(), track->streamIndex(), nullptr);
    const AVRational base = decoder.stream()->time_base;
    shown.clear();
    for (int k = 4; k < 56; k += 4) shown.push_back(av_rescale_q(k, AVRational{1, 30}, base));
    decoder.seek(0);
    if (skips) decoder.skipUnreferencedBetween(shown);
    std::map<std::int64_t, std::size_t> pictures;
    FramePtr frame = makeFrame();
    while (decoder.next(frame.get())) {
      pictures[presentationTimestamp(frame.get())] = pictureHash(*frame);
      av_frame_unref(frame.get());
    }
    return pictures;
  };
  std::vector<std::int64_t> shown;
  const auto every = decodeAll(false, shown);
  const auto some = decodeAll(true, shown);
  EXPECT_EQ(every.size(), 60u);
  // The B-frames on either side of each pyramid's middle are left out between the times read.
  EXPECT_LT(some.size(), every.size() * 3 / 4);
  // Each time read has its own picture, as decoding every frame gives it.
  for (const std::int64_t t : shown) {
    ASSERT_TRUE(some.count(t)) << t;
    ASSERT_TRUE(every.count(t)) << t;
    EXPECT_EQ(some.at(t), every.at(t)) << t;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, TrackDecoderSkipping,
    ::testing::Values(
        SkippedSource{"x264", kX264Pyramid},
        SkippedSource{"x265", "-c:v libx265 -x265-params keyint=1000:bframes=3:b-adapt=0:b-pyramid=1:log-level=error"},
        // Every picture with its hash in an SEI, as some cameras write it.
        SkippedSource{"x265WithPictureHashes",
                      "-c:v libx265 -x265-params keyint=1000:bframes=3:b-adapt=0:b-pyramid=1:hash=2:log-level=error"}),
    [](const ::testing::TestParamInfo<SkippedSource>& info) { return std::string(info.param.name); });

// Without a pyramid every B-frame is one nothing refers to, and only those: the packets told
// unreferenced from their headers are exactly the B-frames the decoder makes of them, also where
// each picture carries SEI of its own (its timing, as broadcast and camera H.264 has it; its hash).
TEST(TrackDecoderSkip, PacketsToldUnreferencedAreTheBFramesOfStreamsWithoutAPyramid) {
  for (const char* encoding :
       {"-c:v libx264 -g 1000 -x264-params bframes=2:b-adapt=0:b-pyramid=none:scenecut=0",
        "-c:v libx264 -g 1000 -b:v 300k -maxrate 300k -bufsize 600k "
        "-x264-params bframes=2:b-adapt=0:b-pyramid=none:scenecut=0:nal-hrd=vbr",
        "-c:v libx265 -x265-params keyint=1000:bframes=2:b-adapt=0:b-pyramid=0:log-level=error",
        "-c:v libx265 -x265-params keyint=1000:bframes=2:b-adapt=0:b-pyramid=0:hash=2:log-level=error"}) {
    SCOPED_TRACE(encoding);
    const auto asset = Asset::make(tamrin::test::testPatternClip(160, 120, 1, encoding));
    const auto track = asset->loadTracks(kCMMediaType_Video).at(0);
    TrackDecoder decoder(asset->file(), track->streamIndex(), nullptr);
    const AVCodecParameters& parameters = *decoder.stream()->codecpar;
    std::set<std::int64_t> told;
    PacketPtr packet = makePacket();
    while (decoder.demuxer().readPacket(packet.get())) {
      if (packet->stream_index == track->streamIndex() &&
          isUnreferencedPicture(*packet, parameters.codec_id, nalLengthSizeOf(parameters)))
        told.insert(packet->pts);
      av_packet_unref(packet.get());
    }
    decoder.seek(0);
    std::set<std::int64_t> bFrames;
    FramePtr frame = makeFrame();
    while (decoder.next(frame.get())) {
      if (frame->pict_type == AV_PICTURE_TYPE_B) bFrames.insert(presentationTimestamp(frame.get()));
      av_frame_unref(frame.get());
    }
    EXPECT_GE(bFrames.size(), 15u);
    EXPECT_EQ(told, bFrames);
  }
}

struct SoughtSource {
  const char* name;
  std::function<std::filesystem::path()> clip;
  friend void PrintTo(const SoughtSource& source, std::ostream* out) { *out << source.name; }
};

class TrackDecoderSeekSkipping : public ::testing::TestWithParam<SoughtSource> {};

// A seek to a time shows the last frame at or before it. On the way there the frames nothing refers
// to are not decoded, but that last frame is, also where the time falls between two frames and the
// frame before it is a B-frame nothing refers to.
TEST_P(TrackDecoderSeekSkipping, OnTheWayToATimeOnlyTheFrameAtOrBeforeItIsDecodedOfThoseNothingRefersTo) {
  const auto asset = Asset::make(GetParam().clip());
  const auto track = asset->loadTracks(kCMMediaType_Video).at(0);
  TrackDecoder decoder(asset->file(), track->streamIndex(), nullptr);
  const AVRational base = decoder.stream()->time_base;
  const std::int64_t frameTicks = av_rescale_q(1, AVRational{1, 30}, base);
  // The last frame at or before `target` and how many frames were decoded to come to it.
  const auto seekTo = [&](std::int64_t target, bool skips) {
    decoder.seek(target);
    if (skips) decoder.skipUnreferencedOnTheWayTo(target);
    std::optional<std::pair<std::int64_t, std::size_t>> shown;
    int decoded = 0;
    FramePtr frame = makeFrame();
    while (decoder.next(frame.get())) {
      const std::int64_t pts = presentationTimestamp(frame.get());
      if (pts > target + 8 * frameTicks) break;  // past every frame presented before the target
      ++decoded;
      if (pts <= target && (!shown || pts > shown->first)) shown = std::make_pair(pts, pictureHash(*frame));
      av_frame_unref(frame.get());
    }
    return std::make_pair(shown, decoded);
  };
  int fewer = 0;
  for (int k = 18; k < 30; ++k) {
    for (const std::int64_t into : {std::int64_t(0), frameTicks / 2}) {
      const std::int64_t target = k * frameTicks + into;
      SCOPED_TRACE(testing::Message() << "frame " << k << (into ? " and a half" : ""));
      const auto [every, all] = seekTo(target, false);
      const auto [some, part] = seekTo(target, true);
      ASSERT_TRUE(every && some);
      EXPECT_EQ(some->first, k * frameTicks);
      EXPECT_EQ(some->second, every->second);
      EXPECT_LE(part, all);
      if (part < all) ++fewer;
    }
  }
  // The pyramid's unreferenced B-frames on the way (a third of the frames) were left undecoded.
  EXPECT_GE(fewer, 20);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, TrackDecoderSeekSkipping,
    ::testing::Values(SoughtSource{"x264", [] { return pyramidClip(); }},
                      // A phone's HDR video: Dolby Vision's RPU in every picture, here one the decoder cannot
                      // make sense of (the base picture decodes the same).
                      SoughtSource{"x265WithDolbyVisionRpus",
                                   [] {
                                     return withUnitInEveryPicture(
                                         tamrin::test::testPatternClip(
                                             160, 120, 2,
                                             "-c:v libx265 -x265-params "
                                             "keyint=1000:bframes=3:b-adapt=0:b-pyramid=1:log-level=error"),
                                         {0x7c, 0x01, 0x19, 0x08, 0x09, 0x20, 0x00, 0x80});
                                   }}),
    [](const ::testing::TestParamInfo<SoughtSource>& info) { return std::string(info.param.name); });

// Frame 21 is a B-frame that refers to frame 24, decoded before it; frames 22 and 23 come between
// them in decoding order. So reading that ends at 21 sends 24, 22 and 21, and holds back 23 and
// everything after it. The next seek reads on to the end again.
TEST(TrackDecoderSkip, ReadingThatEndsAtATimeDecodesUpToItAndTellsTheFrameHeldBack) {
  const auto asset = Asset::make(pyramidClip());
  const auto track = asset->loadTracks(kCMMediaType_Video).at(0);
  TrackDecoder decoder(asset->file(), track->streamIndex(), nullptr);
  const AVRational base = decoder.stream()->time_base;
  const auto at = [&](int k) { return av_rescale_q(k, AVRational{1, 30}, base); };
  const auto read = [&](std::optional<int> end) {
    decoder.seek(0);
    if (end) decoder.endAfter(at(*end));
    std::vector<std::int64_t> times;
    FramePtr frame = makeFrame();
    while (decoder.next(frame.get())) {
      times.push_back(presentationTimestamp(frame.get()));
      av_frame_unref(frame.get());
    }
    return times;
  };
  const auto ended = read(21);
  std::vector<std::int64_t> expected;
  for (int k = 0; k <= 22; ++k) expected.push_back(at(k));
  expected.push_back(at(24));
  EXPECT_EQ(ended, expected);
  EXPECT_EQ(decoder.firstHeldBack(), at(23));
  EXPECT_EQ(read(std::nullopt).size(), 60u);
  EXPECT_EQ(decoder.firstHeldBack(), AV_NOPTS_VALUE);
}

}  // namespace
}  // namespace platform

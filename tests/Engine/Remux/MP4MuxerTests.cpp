/*
 * Checks the bytes produced by MP4Muxer in two ways. A small box reader walks the output by path,
 * and the tests compare single fields of the tables with values worked out from synthetic tracks.
 * The last test muxes real H.264 and AAC streams and lets ffprobe and ffmpeg read the result.
 * Between these, the edit plan, the admission rules for audio tracks and the scaling helpers are
 * called directly, because their limits are easier to reach without a file.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Engine/Remux/ElementaryStreams.h"
#include "Engine/Remux/MP4Muxer.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Contract = MP4AudioTrack::PresentationContract;

// There is no range check: the caller must know that four bytes are present from the given
// position.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}
std::uint64_t be64(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint64_t{be32(b, at)} << 32 | be32(b, at + 4);
}

// The payload is a view into the file's bytes, so a Box can be read only while that buffer lives.
struct Box {
  std::string type;
  std::size_t offset = 0;  // of the header, in the file
  std::size_t header = 8;
  std::span<const std::uint8_t> payload;
};

// The boxes of `bytes`, which start at `base` in the file.
std::vector<Box> children(std::span<const std::uint8_t> bytes, std::size_t base) {
  std::vector<Box> boxes;
  std::size_t at = 0;
  while (at + 8 <= bytes.size()) {
    std::uint64_t size = be32(bytes, at);
    std::size_t header = 8;
    // A 32-bit size of 1 means that the real size follows the type as a 64-bit number, which makes
    // the header 16 bytes long.
    if (size == 1) {
      size = be64(bytes, at + 8);
      header = 16;
    }
    // A size smaller than its own header, zero included, would keep the loop from moving forward.
    // The walk ends there and returns the boxes found so far.
    if (size < header || at + size > bytes.size()) break;
    boxes.push_back({std::string(reinterpret_cast<const char*>(&bytes[at + 4]), 4), base + at, header,
                     bytes.subspan(at + header, size - header)});
    at += size;
  }
  return boxes;
}

// Where a box's children start inside its payload.
std::size_t childOffset(const std::string& type) {
  // These boxes have fixed fields before their first child. For stsd and dref they are version and
  // flags (4 bytes) and an entry count (4). The sample entries have 78 bytes for video and 28 for
  // audio.
  if (type == "stsd" || type == "dref") return 8;
  if (type == "avc1" || type == "hvc1") return 78;
  if (type == "mp4a") return 28;
  return 0;
}

// The box at a slash-separated path; "#n" picks the n-th of a type ("moov/trak#1/mdia").
std::optional<Box> find(const Bytes& file, const std::string& path) {
  std::span<const std::uint8_t> scope(file);
  std::size_t base = 0;
  std::optional<Box> found;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    int index = 0;
    // The number counts from zero among boxes of the same type, and is cut off before the types
    // are compared.
    if (const auto hash = part.find('#'); hash != std::string::npos) {
      index = std::stoi(part.substr(hash + 1));
      part = part.substr(0, hash);
    }
    found.reset();
    for (const Box& b : children(scope, base)) {
      // The index goes down only when the type matches, so for "trak#1" the mvhd before it does
      // not count, the first trak lowers the index to 0 and the second is taken.
      if (b.type == part && index-- == 0) {
        found = b;
        break;
      }
    }
    if (!found || slash == std::string::npos) return found;
    const std::size_t skip = childOffset(found->type);
    // Checked first because taking a subspan past the end is undefined.
    if (skip > found->payload.size()) return std::nullopt;
    // Moving the base along with the scope keeps each Box offset relative to the whole file, at
    // whatever depth it was found.
    base = found->offset + found->header + skip;
    scope = found->payload.subspan(skip);
    start = slash + 1;
  }
}

// A path that leads nowhere gives an empty list, so comparing with a list of types also covers a
// missing parent. The base of 0 does no harm, as the offsets are dropped.
std::vector<std::string> childTypes(const Bytes& file, const std::string& path) {
  const auto b = find(file, path);
  std::vector<std::string> types;
  if (!b) return types;
  for (const Box& c : children(b->payload.subspan(childOffset(b->type)), 0)) types.push_back(c.type);
  return types;
}

// The fill byte 0xAB lets a test recognise sample data at a computed file position.
MP4Sample sample(std::size_t size, std::int64_t duration, bool sync = true, std::int64_t offset = 0) {
  return {Bytes(size, 0xAB), duration, offset, sync};
}

MP4VideoTrack syntheticVideo(int count = 3) {
  MP4VideoTrack v;
  v.codec = MP4VideoTrack::Codec::h264;
  v.configRecord = {1, 0x64, 0, 0x1F, 0xFF, 0xE0, 0};
  v.width = 320;
  v.height = 240;
  v.timescale = 1000;
  // Each sample is one byte longer than the one before (10, 11, 12), so a wrong size or order
  // shows in the tables. Each lasts 40 ticks of a 1000-tick second.
  for (int i = 0; i < count; ++i) v.samples.push_back(sample(10 + i, 40));
  return v;
}

// With the default ten frames the numbers fit exactly: 10 * 1024 = 10240 = 2112 priming + 8128
// presented. One more presented frame would go past the media.
MP4AudioTrack passthroughAudio(int frames = 10) {
  MP4AudioTrack a;
  a.audioSpecificConfig = {0x11, 0x90};
  a.sampleRate = 48000;
  a.channels = 2;
  a.timescale = 48000;
  a.sourceTimescale = 1000;
  a.primingFrames = 2112;
  a.presentationFrames = 8128;
  a.presentationContract = Contract::passthrough;
  for (int i = 0; i < frames; ++i) a.samples.push_back(sample(7, 1024));
  return a;
}

TEST(MP4Muxer, VideoOnlyFileLayout) {
  const Bytes file = MP4Muxer::write(syntheticVideo(), std::nullopt);
  ASSERT_FALSE(file.empty());
  const auto ftyp = find(file, "ftyp");
  ASSERT_TRUE(ftyp);
  EXPECT_EQ(Bytes(ftyp->payload.begin(), ftyp->payload.end()),
            (Bytes{'i', 's', 'o', 'm', 0, 0, 2, 0, 'i', 's', 'o', 'm', 'i', 's', 'o', '6', 'm', 'p', '4', '1'}));
  EXPECT_EQ(childTypes(file, "moov"), (std::vector<std::string>{"mvhd", "trak"}));
  const auto mvhd = find(file, "moov/mvhd");
  EXPECT_EQ(be32(mvhd->payload, mvhd->payload.size() - 4), 2u);  // next_track_ID
  const auto moov = find(file, "moov");
  // Each 8 is a box header: ftyp, moov and the media data box. The sum holds only if the index
  // precedes the media and nothing lies between them.
  const std::size_t firstSample = 8 + ftyp->payload.size() + 8 + moov->payload.size() + 8;
  const auto co64 = find(file, "moov/trak/mdia/minf/stbl/co64");
  // Version, flags and entry count take the first 8 bytes, so the first chunk offset starts at 8.
  EXPECT_EQ(be64(co64->payload, 8), firstSample);
  EXPECT_EQ(file[firstSample], 0xAB);
  EXPECT_EQ(file.size(), firstSample + 10 + 11 + 12);
  // Sync everywhere: no sync table; no composition offsets: no ctts; no edit list.
  EXPECT_EQ(childTypes(file, "moov/trak/mdia/minf/stbl"),
            (std::vector<std::string>{"stsd", "stts", "stsc", "stsz", "co64"}));
  EXPECT_EQ(childTypes(file, "moov/trak"), (std::vector<std::string>{"tkhd", "mdia"}));
  const auto hdlr = find(file, "moov/trak/mdia/hdlr");
  // The name follows 24 bytes of fixed handler fields. It is read as a C string and so needs its
  // terminating zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(hdlr->payload.data()) + 24), "Tamrin Video");
  EXPECT_EQ(childTypes(file, "moov/trak/mdia/minf/stbl/stsd/avc1"), (std::vector<std::string>{"avcC"}));
}

TEST(MP4Muxer, SyncCompositionAndEditTables) {
  MP4VideoTrack v = syntheticVideo(4);
  // Sample numbers in the sync table start at 1. Leaving out the third sample gives the list 1, 2,
  // 4 checked below.
  v.samples[2].isSync = false;
  v.samples[1].compositionOffset = -5;
  v.samples[3].compositionOffset = 80;
  v.editMediaTime = 80;
  v.colorDescription = MP4ColorDescription{9, 16, 9, true};
  v.codec = MP4VideoTrack::Codec::hevc;
  const Bytes file = MP4Muxer::write(v, std::nullopt);
  const auto stss = find(file, "moov/trak/mdia/minf/stbl/stss");
  ASSERT_TRUE(stss);
  EXPECT_EQ(be32(stss->payload, 4), 3u);
  EXPECT_EQ(be32(stss->payload, 8), 1u);
  EXPECT_EQ(be32(stss->payload, 12), 2u);
  EXPECT_EQ(be32(stss->payload, 16), 4u);
  const auto ctts = find(file, "moov/trak/mdia/minf/stbl/ctts");
  ASSERT_TRUE(ctts);
  // Offsets 0, -5, 0, 80: the negative one is written as 0, so two runs.
  EXPECT_EQ(be32(ctts->payload, 4), 2u);
  EXPECT_EQ(be32(ctts->payload, 8), 3u);
  EXPECT_EQ(be32(ctts->payload, 12), 0u);
  EXPECT_EQ(be32(ctts->payload, 16), 1u);
  EXPECT_EQ(be32(ctts->payload, 20), 80u);
  const auto elst = find(file, "moov/trak/edts/elst");
  ASSERT_TRUE(elst);
  // The duration is that of the four samples, 4 * 40 = 160. Starting the edit at media time 80
  // does not shorten it.
  EXPECT_EQ(be64(elst->payload, 8), 160u);
  EXPECT_EQ(be64(elst->payload, 16), 80u);
  const auto colr = find(file, "moov/trak/mdia/minf/stbl/stsd/hvc1/colr");
  ASSERT_TRUE(colr);
  // The three colour codes are written as 16-bit numbers, and the full-range flag is the top bit
  // of the last byte.
  EXPECT_EQ(Bytes(colr->payload.begin(), colr->payload.end()), (Bytes{'n', 'c', 'l', 'x', 0, 9, 0, 16, 0, 9, 0x80}));
  EXPECT_TRUE(find(file, "moov/trak/mdia/minf/stbl/stsd/hvc1/hvcC"));

  // A negative start is not written as an edit: the whole edts box is left out.
  v.editMediaTime = -3;
  EXPECT_FALSE(find(MP4Muxer::write(v, std::nullopt), "moov/trak/edts"));
}

TEST(MP4Muxer, RotationMatrices) {
  const auto matrixOf = [](double degrees) {
    MP4VideoTrack v = syntheticVideo(1);
    v.rotationDegrees = degrees;
    const Bytes file = MP4Muxer::write(v, std::nullopt);
    const auto tkhd = find(file, "moov/trak/tkhd");
    std::vector<std::uint32_t> m;
    // With the 64-bit form of the track header, 52 bytes come before the matrix.
    for (int i = 0; i < 9; ++i) m.push_back(be32(tkhd->payload, 52 + 4 * i));
    return m;
  };
  const std::vector<std::uint32_t> identity = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
  // The entries are 16.16 fixed point, so 0xFFFF0000 is -1, while the last one is 2.30 and
  // 0x40000000 is 1. Turning by 90 degrees maps x to -y, and the shift by the height of 240 brings
  // the picture back into positive coordinates.
  const std::vector<std::uint32_t> r90 = {0, 0x10000, 0, 0xFFFF0000, 0, 0, 240u << 16, 0, 0x40000000};
  const std::vector<std::uint32_t> r270 = {0, 0xFFFF0000, 0, 0x10000, 0, 0, 0, 320u << 16, 0x40000000};
  // An angle near a right angle snaps to it, -90 is taken as 270, and 45 has no right angle to
  // snap to and gives the identity.
  EXPECT_EQ(matrixOf(89.6), r90);
  EXPECT_EQ(matrixOf(-90), r270);
  EXPECT_EQ(matrixOf(45), identity);
  EXPECT_EQ(matrixOf(180)[6], 320u << 16);
  MP4VideoTrack bad = syntheticVideo(1);
  bad.rotationDegrees = std::nan("");
  // A rotation that is not a number fails the whole write, and failure is reported as an empty
  // result.
  EXPECT_TRUE(MP4Muxer::write(bad, std::nullopt).empty());
}

TEST(MP4Muxer, AudioTrackLayout) {
  MP4AudioTrack audio = passthroughAudio();
  audio.sampleRate = 96000;
  audio.timescale = 96000;
  audio.presentationFrames = 8128;
  const Bytes file = MP4Muxer::write(syntheticVideo(), audio);
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(childTypes(file, "moov"), (std::vector<std::string>{"mvhd", "trak", "trak"}));
  const auto mvhd = find(file, "moov/mvhd");
  EXPECT_EQ(be32(mvhd->payload, mvhd->payload.size() - 4), 3u);
  EXPECT_EQ(be32(mvhd->payload, 20), 96000u);  // the movie takes the audio clock
  const auto videoCo64 = find(file, "moov/trak#0/mdia/minf/stbl/co64");
  const auto audioCo64 = find(file, "moov/trak#1/mdia/minf/stbl/co64");
  // The audio data starts after all the video samples, 33 bytes further on.
  EXPECT_EQ(be64(audioCo64->payload, 8), be64(videoCo64->payload, 8) + 10 + 11 + 12);
  const auto mp4a = find(file, "moov/trak#1/mdia/minf/stbl/stsd/mp4a");
  ASSERT_TRUE(mp4a);
  // The rate field is 16.16 fixed point and cannot hold 96000, so it stops at 65535. The true rate
  // is in the media header checked next.
  EXPECT_EQ(be32(mp4a->payload, 24), 0xFFFF0000u);
  const auto mdhd = find(file, "moov/trak#1/mdia/mdhd");
  EXPECT_EQ(be32(mdhd->payload, 20), 96000u);
  // The media duration counts all ten frames, priming included. Trimming is left to the edit list.
  EXPECT_EQ(be64(mdhd->payload, 24), 10240u);
  EXPECT_EQ(childTypes(file, "moov/trak#1/mdia/minf/stbl"),
            (std::vector<std::string>{"stsd", "stts", "sgpd", "sbgp", "stsc", "stsz", "co64"}));
  const auto hdlr = find(file, "moov/trak#1/mdia/hdlr");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(hdlr->payload.data()) + 24), "Tamrin Audio");
  const auto esds = find(file, "moov/trak#1/mdia/minf/stbl/stsd/mp4a/esds");
  ASSERT_TRUE(esds);
  // The descriptor lengths nest: 20 = 13 + 5 + 2 and 34 = 3 + 5 + 20 + 5 + 1, where each 5 is a
  // tag with its four length bytes. A longer audio config therefore changes three lengths at once.
  const Bytes expectedEsds = {0, 0, 0, 0, 0x03, 0x80, 0x80, 0x80, 34, 0, 0, 0, 0x04, 0x80, 0x80, 0x80, 20, 0x40,
                              0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x05, 0x80, 0x80, 0x80, 2, 0x11, 0x90,
                              0x06, 0x80, 0x80, 0x80, 1, 0x02};
  EXPECT_EQ(Bytes(esds->payload.begin(), esds->payload.end()), expectedEsds);

  MP4AudioTrack legacy = passthroughAudio();
  legacy.presentationFrames.reset();
  legacy.primingFrames = 0;
  // Without priming and a presented length there is nothing to trim, so the edit list and the
  // sample group are absent and the movie clock is 1000 instead of the audio rate.
  legacy.presentationContract = Contract::legacy;
  const Bytes plain = MP4Muxer::write(syntheticVideo(), legacy);
  ASSERT_FALSE(plain.empty());
  EXPECT_FALSE(find(plain, "moov/trak#1/edts"));
  EXPECT_FALSE(find(plain, "moov/trak#1/mdia/minf/stbl/sgpd"));
  EXPECT_EQ(be32(find(plain, "moov/mvhd")->payload, 20), 1000u);
}

TEST(MP4Muxer, AudioPresentationPlan) {
  using Entry = AudioEditPlan::Entry;
  const MP4AudioTrack base = passthroughAudio();
  EXPECT_EQ(MP4Muxer::audioEditPlan(base, 48000), (AudioEditPlan{{Entry{8128, 2112}}, 8128}));
  MP4AudioTrack later = base;
  later.avOffsetTicks = 50;
  // The offset is in source ticks: 50 at 1000 per second are 2400 frames at 48000. They become an
  // empty edit, marked by media time -1, before the unchanged main edit, and the total grows to
  // 10528.
  EXPECT_EQ(MP4Muxer::audioEditPlan(later, 48000), (AudioEditPlan{{Entry{2400, -1}, Entry{8128, 2112}}, 10528}));
  MP4AudioTrack earlier = base;
  earlier.avOffsetTicks = -10;
  // Ten ticks early are 480 frames. They are cut from the front, so the start moves to 2112 + 480
  // = 2592 and 8128 - 480 = 7648 remain.
  EXPECT_EQ(MP4Muxer::audioEditPlan(earlier, 48000), (AudioEditPlan{{Entry{7648, 2592}}, 7648}));
  MP4AudioTrack legacy = base;
  legacy.presentationFrames.reset();
  legacy.primingFrames = 0;
  legacy.presentationContract = Contract::legacy;
  // No entries, just the media length on the movie clock: 10240 frames at 48000 are 213.3 ms,
  // rounded to 213.
  EXPECT_EQ(MP4Muxer::audioEditPlan(legacy, 1000), (AudioEditPlan{{}, 213}));

  struct Admission {
    std::string what;
    MP4AudioTrack track;
    bool valid;
  };
  std::vector<Admission> cases;
  // Each case starts from a copy of the valid base and changes only what its label says, so a
  // refusal can be put down to that change.
  const auto with = [&](std::string what, bool valid, auto change) {
    MP4AudioTrack t = base;
    change(t);
    cases.push_back({std::move(what), std::move(t), valid});
  };
  with("as made", true, [](MP4AudioTrack&) {});
  with("priming + presented = total", true, [](MP4AudioTrack& t) { t.presentationFrames = 10240 - 2112; });
  with("priming + presented past the end", false, [](MP4AudioTrack& t) { t.presentationFrames = 10240 - 2112 + 1; });
  with("legacy with six channels", false, [](MP4AudioTrack& t) {
    t.presentationContract = Contract::legacy;
    t.channels = 6;
  });
  with("passthrough without a presented length", false, [](MP4AudioTrack& t) { t.presentationFrames.reset(); });
  // A thousand ticks are 48000 frames, far more than the 8128 presented, so nothing would be left
  // to play.
  with("offset swallowing everything", false, [](MP4AudioTrack& t) { t.avOffsetTicks = -1000; });
  // This value has no positive counterpart in 64 bits, so simply negating it would overflow.
  with("the minimum offset", false, [](MP4AudioTrack& t) { t.avOffsetTicks = INT64_MIN; });
  with("empty sample", false, [](MP4AudioTrack& t) { t.samples[3].data.clear(); });
  with("zero duration", false, [](MP4AudioTrack& t) { t.samples[3].duration = 0; });
  with("no config", false, [](MP4AudioTrack& t) { t.audioSpecificConfig.clear(); });
  with("NaN rate", false, [](MP4AudioTrack& t) { t.sampleRate = std::nan(""); });
  with("re-encoded stereo", true, [](MP4AudioTrack& t) { t.presentationContract = Contract::reencoded; });
  with("re-encoded config saying mono", false, [](MP4AudioTrack& t) {
    t.presentationContract = Contract::reencoded;
    // The channel count stays at 2, so the config and the track no longer agree.
    t.audioSpecificConfig = {0x11, 0x88};
  });
  for (const Admission& c : cases) {
    EXPECT_EQ(MP4Muxer::audioTrackIsValid(c.track, 48000), c.valid) << c.what;
    // An invalid audio track makes the whole write fail. It is not dropped to leave a file with
    // video alone.
    EXPECT_EQ(MP4Muxer::write(syntheticVideo(), c.track).empty(), !c.valid) << c.what;
  }

  // The arguments are value, old scale and new scale. The result is rounded to nearest with halves
  // going up: 2/3 and 2/4 both give 1.
  EXPECT_EQ(MP4Muxer::checkedScaleNonnegative(1, 3, 2), 1);
  EXPECT_EQ(MP4Muxer::checkedScaleNonnegative(1, 4, 2), 1);
  EXPECT_EQ(MP4Muxer::checkedScaleNonnegative(-1, 4, 2), std::nullopt);
  EXPECT_EQ(MP4Muxer::checkedScaleNonnegative(INT64_MAX, 1, 2), std::nullopt);
  // The product goes far past 64 bits while the result fits, so an overflow in the intermediate
  // step must not lead to a refusal.
  EXPECT_EQ(MP4Muxer::checkedScaleNonnegative(INT64_MAX, 48000, 48000), INT64_MAX);
  // Unlike the checked form, this one accepts a negative value, stops at the largest integer
  // instead of giving nothing, and returns the value unchanged when the old scale is zero.
  EXPECT_EQ(MP4Muxer::exactScaleNonnegativeOrSaturated(-3, 2, 4), -6);
  EXPECT_EQ(MP4Muxer::exactScaleNonnegativeOrSaturated(INT64_MAX, 1, 2), INT64_MAX);
  EXPECT_EQ(MP4Muxer::exactScaleNonnegativeOrSaturated(5, 0, 2), 5);
}

// A real H.264 + AAC pair from ffmpeg, written by us and judged by ffprobe and ffmpeg's decoder.
TEST(MP4Muxer, RealStreamsAreReadBackByFFmpegFrameForFrame) {
  test::TempDir folder("tamrin-mp4-writer");
  const auto h264 = folder / "video.h264";
  const auto adts = folder / "audio.aac";
  const std::string ffmpeg = "ffmpeg -nostdin -hide_banner -loglevel error -y ";
  // Without B-frames the decoding order is the display order, so the composition offsets below can
  // all be 0. A keyframe interval of at most 10 puts both sync and other samples among the 25.
  test::runCommand(ffmpeg + "-f lavfi -i testsrc2=size=160x120:rate=25 -frames:v 25 -c:v libx264 -preset veryfast "
                   "-bf 0 -g 10 -pix_fmt yuv420p -bsf:v h264_metadata=aud=insert -f h264 \"" + h264.string() + "\"");
  test::runCommand(ffmpeg + "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 -ac 2 -c:a aac -b:a 96k -f adts \"" +
                   adts.string() + "\"");
  const test::H264Stream video = test::splitH264(h264);
  const test::AACStream audio = test::splitADTS(adts);
  ASSERT_EQ(video.units.size(), 25u);

  MP4VideoTrack track;
  track.codec = MP4VideoTrack::Codec::h264;
  track.configRecord = video.avcC;
  track.width = 160;
  track.height = 120;
  track.timescale = 25;
  for (const auto& unit : video.units) track.samples.push_back({unit.lengthPrefixed, 1, 0, unit.isIDR});

  MP4AudioTrack a;
  a.audioSpecificConfig = audio.asc;
  a.sampleRate = audio.sampleRate;
  a.channels = audio.channels;
  a.timescale = audio.sampleRate;
  a.sourceTimescale = 1000;
  a.primingFrames = 1024;
  a.presentationFrames = 48000;
  a.presentationContract = Contract::passthrough;
  for (const auto& frame : audio.frames) a.samples.push_back({frame, 1024, 0, true});
  // Priming and presented frames come to 1024 + 48000 = 49024, which takes at least 48 packets.
  // With fewer, the muxer would refuse the track and the test would fail for the wrong reason.
  ASSERT_GE(static_cast<std::int64_t>(a.samples.size()) * 1024, 49024);

  const Bytes file = MP4Muxer::write(track, a);
  ASSERT_FALSE(file.empty());
  const auto out = folder / "out.mp4";
  {
    // The inner scope closes the stream, so the file is complete before ffprobe opens it.
    std::ofstream o(out, std::ios::binary);
    o.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  const auto streams = test::ffprobe(out, "-show_streams -show_format")["streams"];
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0]["codec_name"], "h264");
  EXPECT_EQ(streams[0]["width"], 160);
  EXPECT_EQ(streams[0]["nb_frames"], "25");
  EXPECT_EQ(test::ffprobeTimescale(streams[0]), 25);
  EXPECT_EQ(streams[1]["codec_name"], "aac");
  EXPECT_EQ(streams[1]["sample_rate"], "48000");
  EXPECT_EQ(streams[1]["channels"], 2);
  EXPECT_EQ(streams[1]["duration_ts"], 48000);  // the edit list hides the priming and the tail

  // ffmpeg's decoder sees exactly the source's pictures.
  const auto expected = test::frameMD5s(h264, "0:v");
  const auto actual = test::frameMD5s(out, "0:v");
  ASSERT_EQ(actual.size(), 25u);
  EXPECT_EQ(actual, expected);

  // ffmpeg skips the priming by the edit list and stops at the packet that holds the presented
  // end (it does not cut inside a packet).
  const auto pcm = folder / "audio.raw";
  test::runCommand(ffmpeg + "-i \"" + out.string() + "\" -map 0:a -f s16le -ac 2 \"" + pcm.string() + "\"");
  // One frame is two channels of 16 bits, four bytes in all.
  const auto decodedFrames = std::filesystem::file_size(pcm) / 4;
  EXPECT_GE(decodedFrames, 48000u);
  EXPECT_LT(decodedFrames, 48000u + 1024u);
}

}  // namespace
}  // namespace tamrin

/*
 * Checks the Matroska demuxer against bytes built by hand, so each expected packet, field and
 * fault offset can be worked out from the input itself. The tests start with lace headers alone,
 * go on to whole files demuxed in memory, and then run the same files through a reader that
 * fetches byte ranges on demand. The in-memory result serves as the reference for the piecewise
 * one: model, frames, places and fault must all agree. The last group probes the header, Segment
 * Info and track entries without collecting packets. Expected offsets are sums of ID, size and
 * body lengths, so a change to how the builders encode a size moves them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

#include "Engine/Remux/MatroskaBytes.h"
#include "Engine/Remux/MatroskaDemuxer.h"

namespace tamrin {
namespace {

using namespace test;

// Lace sizes from the bytes that follow a block's flags.
std::vector<std::int64_t> laceSizes(const Bytes& afterFlags, std::uint8_t lacing) {
  // The reader starts at the lace count byte, so the offsets in lacing errors here count from that
  // byte and not from the start of a block or file.
  EBMLReader r(afterFlags);
  return MatroskaDemuxer::laceFrameSizes(r, lacing);
}

// Puts the Timecode in front of the blocks, because a block is timed against the last Timecode
// read before it.
Bytes clusterWith(std::uint64_t timecode, const Bytes& blocks) {
  return element(MKV::cluster, cat({uintElement(MKV::clusterTimecode, timecode), blocks}));
}

// The defaults of TrackFields give one AVC video track with number 1, which is the track number
// most blocks below use.
Bytes oneVideoTrack() { return tracksElement({TrackFields{}}); }

// The last frame's size is never coded; it is what the block has left. Xiph: count byte 2 means
// three frames, 0xFF 0x2D is 255 + 45 = 300, 0x0A is 10, and 340 - 310 leaves 30. EBML: 0x41 0x2C
// is 300 once the length marker is off, 0xB5 holds 53, which less the bias of 63 is -10, so 290,
// and 700 - 590 leaves 110. Fixed: 400 bytes over four frames is 100 each.
TEST(MatroskaLacing, SizesOfEachLacingKind) {
  struct Case {
    const char* name;
    Bytes afterFlags;
    std::uint8_t lacing;
    std::vector<std::int64_t> sizes;
  };
  // A count byte of zero still means one frame, so with any lacing kind the count byte is consumed
  // and the nine bytes after it form a single frame.
  const Case cases[] = {
      {"xiph", cat({Bytes{0x02, 0xFF, 0x2D, 0x0A}, filler(340)}), 0x02, {300, 10, 30}},
      {"ebml", cat({Bytes{0x02, 0x41, 0x2C, 0xB5}, filler(700)}), 0x06, {300, 290, 110}},
      {"fixed", cat({Bytes{0x03}, filler(400)}), 0x04, {100, 100, 100, 100}},
      {"none", filler(17), 0x00, {17}},
      {"count zero, xiph", cat({Bytes{0x00}, filler(9)}), 0x02, {9}},
      {"count zero, fixed", cat({Bytes{0x00}, filler(9)}), 0x04, {9}},
      {"count zero, ebml", cat({Bytes{0x00}, filler(9)}), 0x06, {9}},
      {"exact sizes leave an empty last frame", cat({Bytes{0x01, 0x05}, filler(5)}), 0x02, {5, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(laceSizes(c.afterFlags, c.lacing), c.sizes) << c.name;
}

// Each error must carry the right offset as well as the right kind, since whole MatroskaError
// values are compared. The offset is where the reader stood when the fault showed: the 401 bytes
// that four fixed frames cannot share are refused at 1, just after the count byte.
TEST(MatroskaLacing, InconsistentLaceHeadersAreRefused) {
  struct Case {
    const char* name;
    Bytes afterFlags;
    std::uint8_t lacing;
    MatroskaError error;
  };
  // In the EBML delta case the first size is 1 and 0x80 codes 0 - 63 = -63, so the second size
  // would be -62, refused at offset 3 after both were read. In the last case 5 + 32 = 37 already
  // passes the ten bytes that follow, so the third size must stay unread and the offset is 3
  // again.
  const Case cases[] = {
      {"fixed 401", cat({Bytes{0x03}, filler(401)}), 0x04, MatroskaError::badLacing("fixed not divisible", 1)},
      {"xiph sizes beyond the block", cat({Bytes{0x01, 0x20}, filler(10)}), 0x02,
       MatroskaError::badLacing("lace sizes exceed block", 2)},
      {"xiph run past the bytes", Bytes{0x01, 0xFF, 0xFF}, 0x02, MatroskaError::badLacing("xiph overrun", 2)},
      {"xiph cut before a size", Bytes{0x01}, 0x02, MatroskaError::truncated(1, 0, 1)},
      {"ebml delta below zero", cat({Bytes{0x02, 0x81, 0x80}, filler(4)}), 0x06,
       MatroskaError::badLacing("ebml delta", 3)},
      {"ebml first size beyond the block", cat({Bytes{0x01, 0x90}, filler(4)}), 0x06,
       MatroskaError::badLacing("lace sizes exceed block", 2)},
      {"no count byte", Bytes{}, 0x02, MatroskaError::truncated(1, 0, 0)},
      // Refused at the size that passes the block, not after reading every size that follows.
      {"xiph sizes past the block before the last", cat({Bytes{0x03, 0x05, 0x20}, filler(10)}), 0x02,
       MatroskaError::badLacing("lace sizes exceed block", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matroskaErrorOf([&] { laceSizes(c.afterFlags, c.lacing); }), c.error) << c.name;
  }
}

// Flags 0x80 | 0x02 mean key frame and Xiph lacing. The lace header codes 300 and 10, so the
// frames must be bytes 0 to 300, 300 to 310 and 310 to 340 of the filler, with no header byte
// leaking into the first one. Every frame takes the block's key flag, and none has a duration
// because a SimpleBlock carries none.
TEST(MatroskaDemuxer, LacedSimpleBlocksBecomeOnePacketPerFrame) {
  const Bytes frames = filler(340);
  const Bytes file = matroskaFile(cat({oneVideoTrack(),
                                       clusterWith(0, simpleBlock(1, 0, 0x80 | 0x02, cat({Bytes{0x02, 0xFF, 0x2D, 0x0A}, frames})))}));
  const auto result = MatroskaDemuxer::demuxAll(file);
  ASSERT_EQ(result.packets.size(), 3u);
  EXPECT_EQ(result.packets[0].data, Bytes(frames.begin(), frames.begin() + 300));
  EXPECT_EQ(result.packets[1].data, Bytes(frames.begin() + 300, frames.begin() + 310));
  EXPECT_EQ(result.packets[2].data, Bytes(frames.begin() + 310, frames.end()));
  for (const auto& p : result.packets) {
    EXPECT_TRUE(p.isKeyframe);
    EXPECT_EQ(p.trackNumber, 1u);
    EXPECT_FALSE(p.durationTicks);
  }
}

TEST(MatroskaDemuxer, BlockTimesAndKeyframeFlags) {
  // Relative times are signed 16-bit values added to the cluster's Timecode: 1000 - 5 gives 995,
  // and 1000 - 32768 gives a negative time that must come through unclamped. In a BlockGroup the
  // 0x80 flag does not decide the key frame; a ReferenceBlock does. The first group sets the flag
  // but has a reference, so it is no key frame, while the second has neither and is one.
  const Bytes cluster = element(
      MKV::cluster,
      cat({simpleBlock(1, 7, 0x80, filler(3)),  // in front of the Timecode: timed against 0
           uintElement(MKV::clusterTimecode, 1000), simpleBlock(1, -5, 0x00, filler(3)),
           simpleBlock(2, -32768, 0x80, {}),
           element(MKV::blockGroup, cat({element(MKV::block, blockBody(1, 2, 0x80, filler(2))),
                                         uintElement(MKV::referenceBlock, 1)})),
           element(MKV::blockGroup, element(MKV::block, blockBody(1, 3, 0x00, filler(2))))}));
  const auto result = MatroskaDemuxer::demuxAll(matroskaFile(cat({oneVideoTrack(), cluster})));
  struct Expected {
    std::uint64_t track;
    std::int64_t timecode;
    bool key;
    std::size_t size;
  };
  // Track 2 is not declared in Tracks and its block has no frame bytes, yet a packet of size zero
  // is still expected for it.
  const Expected expected[] = {{1, 7, true, 3}, {1, 995, false, 3}, {2, 1000 - 32768, true, 0},
                               {1, 1002, false, 2}, {1, 1003, true, 2}};
  ASSERT_EQ(result.packets.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(result.packets[i].trackNumber, expected[i].track) << i;
    EXPECT_EQ(result.packets[i].timecode, expected[i].timecode) << i;
    EXPECT_EQ(result.packets[i].isKeyframe, expected[i].key) << i;
    EXPECT_EQ(result.packets[i].data.size(), expected[i].size) << i;
  }
}

TEST(MatroskaDemuxer, BlockGroupDurationPaddingAndCodecStateLandOnTheirFrames) {
  // DiscardPadding and CodecState come after the Block here, so the frames can only be handed out
  // once the whole group has been read. The negative padding is written as eight bytes of two's
  // complement and must be read back as signed. The empty nested BlockGroup must be passed over
  // without effect.
  const auto group = [](std::int64_t padding) {
    const Bytes laced = blockBody(1, 0, 0x04, cat({Bytes{0x02}, filler(9)}));  // three fixed frames
    return element(MKV::blockGroup,
                   cat({uintElement(MKV::blockDuration, 40), element(MKV::block, laced),
                        element(MKV::discardPadding, bigEndian(static_cast<std::uint64_t>(padding), 8)),
                        element(MKV::codecState, Bytes{1}), element(MKV::blockGroup + 0, Bytes{})}));
  };
  const auto packetsFor = [&](std::int64_t padding) {
    return MatroskaDemuxer::demuxAll(matroskaFile(cat({oneVideoTrack(), clusterWith(0, group(padding))}))).packets;
  };
  for (const std::int64_t padding : {std::int64_t{-5}, std::int64_t{5}}) {
    const auto packets = packetsFor(padding);
    ASSERT_EQ(packets.size(), 3u);
    // Positive padding trims the end of the block and so belongs to the last of the three frames;
    // negative padding trims the start and belongs to the first.
    const std::size_t padded = padding > 0 ? 2 : 0;
    for (std::size_t i = 0; i < 3; ++i) {
      // The block's duration is reported whole on each frame, not divided by three.
      EXPECT_EQ(packets[i].durationTicks, 40u);
      EXPECT_EQ(packets[i].data.size(), 3u);
      EXPECT_EQ(packets[i].discardPaddingNs, i == padded ? std::optional<std::int64_t>(padding) : std::nullopt) << i;
      EXPECT_EQ(packets[i].hasCodecState, i == 0);
      EXPECT_TRUE(packets[i].isKeyframe);
    }
  }
  // A group without a Block yields no packet and is not an error, even though it has a duration.
  const Bytes noBlock = element(MKV::blockGroup, uintElement(MKV::blockDuration, 40));
  EXPECT_TRUE(MatroskaDemuxer::demuxAll(matroskaFile(cat({oneVideoTrack(), clusterWith(0, noBlock)}))).packets.empty());
}

TEST(MatroskaDemuxer, BlockGroupErrorsCountFromTheBlockPayload) {
  // Two fixed frames cannot share three bytes. The expected offset 5 is one byte of track number,
  // two of timecode, one of flags and one of lace count, all inside the Block's payload; the
  // position of the group in the file is not added.
  const Bytes badBlock = element(MKV::blockGroup, element(MKV::block, blockBody(1, 0, 0x04, cat({Bytes{0x01}, filler(3)}))));
  const Bytes file = matroskaFile(cat({oneVideoTrack(), clusterWith(0, badBlock)}));
  EXPECT_EQ(matroskaErrorOf([&] { MatroskaDemuxer::demuxAll(file); }), MatroskaError::badLacing("fixed not divisible", 5));
}

TEST(MatroskaDemuxer, UnknownSizeClustersEndAtTheNextSegmentChild) {
  // A cluster of unknown size has no end of its own, so the walk has to recognise the next
  // Segment-level ID as its end. The second packet at 20 + 1 = 21 shows that the new cluster's
  // Timecode has replaced the 10 of the first.
  const Bytes first = unknownSizeElement(MKV::cluster, cat({uintElement(MKV::clusterTimecode, 10), simpleBlock(1, 0, 0x80, filler(4))}));
  const Bytes second = unknownSizeElement(MKV::cluster, cat({uintElement(MKV::clusterTimecode, 20), simpleBlock(1, 1, 0x80, filler(5))}));
  // The Void between the clusters must neither end the walk nor cost a packet.
  const Bytes padded = cat({first, element(MKV::void_, filler(3)), second});
  for (const Bytes& clusters : {cat({first, second}), padded}) {
    const auto result = MatroskaDemuxer::demuxAll(matroskaFile(cat({oneVideoTrack(), clusters})));
    ASSERT_EQ(result.packets.size(), 2u);
    EXPECT_EQ(result.packets[0].timecode, 10);
    EXPECT_EQ(result.packets[1].timecode, 21);
    EXPECT_EQ(result.packets[1].data.size(), 5u);
  }
}

TEST(MatroskaDemuxer, TracksAfterTheClustersStillFillTheFile) {
  // Packets are delivered without waiting for Tracks, so a file with its clusters in front still
  // gives its frames, and demux returns the tracks found later in the same walk.
  const Bytes file = matroskaFile(cat({clusterWith(0, simpleBlock(1, 0, 0x80, filler(2))), oneVideoTrack()}));
  std::vector<std::size_t> tracksSeenAtPacket;
  // One entry is added per packet, so only the vector's length carries meaning.
  const auto parsed = MatroskaDemuxer::demux(file, [&](MatroskaPacket&&) { tracksSeenAtPacket.push_back(0); });
  EXPECT_EQ(tracksSeenAtPacket.size(), 1u);
  ASSERT_EQ(parsed.tracks.size(), 1u);
  // probe does not reach tracks that lie behind a cluster, so a caller that needs them in such a
  // file has to run a demux.
  EXPECT_TRUE(MatroskaDemuxer::probe(file).tracks.empty());
}

TEST(MatroskaDemuxer, AnErrorFromTheCallbackEndsTheDemux) {
  Bytes blocks;
  for (int i = 0; i < 5; ++i) blocks = cat({blocks, simpleBlock(1, static_cast<std::int16_t>(i), 0x80, filler(1))});
  const Bytes file = matroskaFile(cat({oneVideoTrack(), clusterWith(0, blocks)}));
  int calls = 0;
  // The exception is no MatroskaError and must leave the demuxer as it was thrown. The count
  // staying at 3 shows that the two packets left in the cluster are not delivered afterwards.
  EXPECT_THROW(MatroskaDemuxer::demux(file,
                                      [&](MatroskaPacket&&) {
                                        if (++calls == 3) throw std::runtime_error("stop");
                                      }),
               std::runtime_error);
  EXPECT_EQ(calls, 3);
}

TEST(MatroskaDemuxer, DamagedClustersEndTheDemuxWithTheirFault) {
  struct Case {
    const char* name;
    Bytes segmentBody;
    MatroskaError error;
  };
  const Bytes tracks = oneVideoTrack();
  // Turns an offset in the Segment after Tracks into one in the file. The 12 is the Segment's own
  // header: a four-byte ID and the eight-byte unknown size.
  const auto at = [&](std::size_t offsetInSegment) {
    return static_cast<std::int64_t>(ebmlHeader().size() + 12 + tracks.size() + offsetInSegment);
  };
  // Faults in an element's size are placed just after its header: 12 + 9 is the cluster header of
  // 4 + 8 bytes and the SimpleBlock header of 1 + 8. For the block without flags, 5 is the cluster
  // header, 3 the Timecode element, 2 the block header and 3 the bytes present, so the fault lies
  // where the flags byte was due.
  const Case cases[] = {
      {"block of unknown size", cat({tracks, unknownSizeElement(MKV::cluster, unknownSizeElement(MKV::simpleBlock, filler(4)))}),
       MatroskaError::malformed("unexpected unknown size", at(12 + 9))},
      {"cluster larger than the segment", cat({tracks, idBytes(MKV::cluster), sizeBytes(1000)}),
       MatroskaError::elementOverflow(1000, at(6))},
      {"block without flags", cat({tracks, clusterWith(0, element(MKV::simpleBlock, Bytes{0x81, 0, 0}))}),
       MatroskaError::truncated(1, 0, at(5 + 3 + 2 + 3))},
      {"timecode of nine bytes", cat({tracks, element(MKV::cluster, element(MKV::clusterTimecode, filler(9)))}),
       MatroskaError::badWidth(9, at(5 + 2))},
  };
  for (const auto& c : cases) {
    const Bytes file = matroskaFile(c.segmentBody);
    EXPECT_EQ(matroskaErrorOf([&] { MatroskaDemuxer::demuxAll(file); }), c.error) << c.name;
  }
}

// ---- read from disk, piece by piece ----

struct PlacedFrame {
  // The packet is kept beside the frame's place in the file, so that frames delivered as spans and
  // frames delivered as offsets can be compared in one form.
  MatroskaPacket packet;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  // Lets whole frame lists be compared at once, with packet fields, offset and size all counting.
  bool operator==(const PlacedFrame&) const = default;
};
struct Demuxed {
  // Stays at its defaults when the demux throws, because the assignment never happens; frames
  // delivered before the fault stay in the list.
  MatroskaFile file;
  std::vector<PlacedFrame> frames;
  std::optional<MatroskaError> error;
  // Filled in only by piecewise; inMemory leaves it at zero.
  std::uint64_t bytesRead = 0;
};

// Works out each frame's offset from its distance to the start of the buffer. This relies on the
// demuxer passing spans that point into the caller's bytes, not into a copy.
Demuxed inMemory(const Bytes& bytes) {
  Demuxed out;
  out.error = matroskaErrorOf([&] {
    out.file = MatroskaDemuxer::demuxFrames(bytes, [&](MatroskaPacket&& p, std::span<const std::uint8_t> frame) {
      out.frames.push_back({std::move(p), static_cast<std::uint64_t>(frame.data() - bytes.data()), frame.size()});
    });
  });
  return out;
}

// Stands in for a disk: the demuxer sees just the file's length and a function that fills a span
// from an offset, and the bytes asked for are added up, repeats included.
Demuxed piecewise(const Bytes& bytes) {
  Demuxed out;
  const auto readAt = [&](std::uint64_t offset, std::span<std::uint8_t> into) {
    // This is not a MatroskaError, so matroskaErrorOf lets it through and the test fails. The
    // demuxer must therefore keep its reads within the length it was given, even for damaged
    // files.
    if (offset + into.size() > bytes.size()) throw std::out_of_range("read past the file");
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), into.size(), into.begin());
    out.bytesRead += into.size();
  };
  out.error = matroskaErrorOf([&] {
    out.file = MatroskaDemuxer::demuxPlaced(bytes.size(), readAt, [&](MatroskaPacket&& p, std::uint64_t offset, std::uint64_t size) {
      out.frames.push_back({std::move(p), offset, size});
    });
  });
  return out;
}

// Read from disk, a file gives what it gives in memory: the same model, frames at the same
// places, the same fault at the same offset, including blocks whose lace headers run past the
// first bytes read of them and damage past the bytes in hand.
TEST(MatroskaDemuxerFromDisk, ReadsWhatTheInMemoryDemuxerReads) {
  const Bytes tracks = tracksElement({TrackFields{}, TrackFields{2, 2, "A_AAC"}});
  // Long enough that frames and their lace headers reach well past the first bytes a piecewise
  // reader would fetch of a block.
  const Bytes big = filler(9000);
  const auto xiph = [&](std::uint8_t flags) {  // three frames of 3000 bytes, coded as 11 × 255 + 195
    Bytes header{0x02};
    for (int i = 0; i < 2; ++i) {
      header.insert(header.end(), 11, 0xFF);
      header.push_back(195);
    }
    return blockBody(2, 3, flags | 0x02, cat({header, big}));
  };
  const Bytes ebmlLaced = blockBody(2, 4, 0x80 | 0x06, cat({Bytes{0x01, 0x4B, 0xB8}, big}));  // 3000, 6000
  const Bytes fixedLaced = blockBody(2, 5, 0x80 | 0x04, cat({Bytes{0x02}, big}));
  // The elements after the Block change how its frames are reported, so the piecewise demuxer has
  // to get past 9000 frame bytes and read them before it can deliver.
  const Bytes group = element(MKV::blockGroup, cat({uintElement(MKV::blockDuration, 40), element(MKV::block, xiph(0)),
                                                    element(MKV::discardPadding, bigEndian(7, 8)),
                                                    uintElement(MKV::referenceBlock, 1), element(MKV::codecState, Bytes{1})}));
  const Bytes cluster = clusterWith(100, cat({simpleBlock(1, 0, 0x80, big), element(MKV::simpleBlock, xiph(0x80)),
                                              element(MKV::simpleBlock, ebmlLaced), element(MKV::simpleBlock, fixedLaced),
                                              element(MKV::void_, filler(20)), group, simpleBlock(1, 1, 0x00, filler(3))}));
  const Bytes unknown = unknownSizeElement(MKV::cluster, cat({uintElement(MKV::clusterTimecode, 200), simpleBlock(1, 0, 0x80, big)}));
  // Each coded size is runsOf255 × 255 + last and takes runsOf255 + 1 bytes, so frame count and
  // run length set the length of the lace header independently of the frames.
  const auto xiphRuns = [&](int frames, int runsOf255, std::uint8_t last) {  // every size but the last alike
    Bytes header{static_cast<std::uint8_t>(frames - 1)};
    for (int i = 0; i < frames - 1; ++i) {
      header.insert(header.end(), static_cast<std::size_t>(runsOf255), 0xFF);
      header.push_back(last);
    }
    return element(MKV::simpleBlock, blockBody(2, 0, 0x80 | 0x02, cat({header, big})));
  };
  // 199 sizes of one byte each make a lace header of 200 bytes with its count, and leave 9000 -
  // 199 = 8801 bytes for the last frame.
  const Bytes tiny = xiphRuns(200, 0, 1);         // a lace header far longer than a block's first bytes
  // Each size is 35 × 255 = 8925. Three of them make 26775, more than the 18145 bytes that follow
  // the flags, though the header goes on for 254 sizes.
  const Bytes tooLong = xiphRuns(255, 35, 0);     // sizes that pass the block after a few of them
  // The two cuts below are measured on this file. Taking 9100 bytes off the end removes the last
  // block's 9000 frame bytes and 100 bytes of its 200-byte lace header.
  const Bytes whole = matroskaFile(cat({tracks, cluster, clusterWith(300, tiny)}));
  // The checks after the loop pick cases 0 and 4 by position, so new cases belong at the end.
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"clusters of both kinds with every block kind",
       matroskaFile(cat({tracks, cluster, unknown, element(MKV::void_, filler(3)), unknown, clusterWith(300, tiny)}))},
      {"a sized segment with tracks after the clusters",
       cat({ebmlHeader(), element(MKV::segment, cat({cluster, element(MKV::cues, filler(50)), tracks}))})},
      {"a file cut inside a frame", Bytes(whole.begin(), whole.begin() + 400)},
      {"a file cut inside its last cluster", Bytes(whole.begin(), whole.end() - 9100)},
      {"lace sizes past their block", matroskaFile(cat({tracks, clusterWith(0, tooLong)}))},
      {"a block group's block damaged", matroskaFile(cat({tracks, clusterWith(0, element(MKV::blockGroup, element(MKV::block,
                                                         blockBody(1, 0, 0x04, cat({Bytes{0x02}, filler(7000)})))))}))},
      {"a cluster larger than the segment", matroskaFile(cat({tracks, idBytes(MKV::cluster), sizeBytes(100000)}))},
      {"a block without flags", matroskaFile(cat({tracks, clusterWith(0, element(MKV::simpleBlock, Bytes{0x81, 0, 0}))}))},
      {"a timecode of nine bytes", matroskaFile(cat({tracks, element(MKV::cluster, element(MKV::clusterTimecode, filler(9)))}))},
      {"a block of unknown size", matroskaFile(cat({tracks, unknownSizeElement(MKV::cluster, unknownSizeElement(MKV::simpleBlock, big))}))},
      {"no Segment", ebmlHeader()},
      {"not Matroska", filler(64)},
      {"empty", Bytes{}},
  };
  // For damaged files this also compares the frames delivered before the fault, so both ways of
  // reading must stop at the same frame and not just with the same error.
  for (const auto& c : cases) {
    const Demuxed expected = inMemory(c.file);
    const Demuxed read = piecewise(c.file);
    EXPECT_EQ(read.error, expected.error) << c.name;
    EXPECT_EQ(read.file, expected.file) << c.name;
    EXPECT_EQ(read.frames, expected.frames) << c.name;
  }
  // In order: the plain block, three Xiph frames, two EBML, three fixed, three from the group, the
  // small last block, one from each of the two unknown-size clusters, and the 200 tiny laces.
  // These fixed expectations keep the comparison above from passing merely because both demuxers
  // go wrong alike.
  EXPECT_EQ(inMemory(cases[0].file).frames.size(), 1u + 3 + 2 + 3 + 3 + 1 + 2 + 200);
  EXPECT_FALSE(inMemory(cases[0].file).error);
  EXPECT_EQ(inMemory(cases[4].file).error->kind(), MatroskaError::Case::badLacing);
}

TEST(MatroskaDemuxerFromDisk, ReadsHeadersNotFrames) {
  Bytes blocks;
  // Thirty frames of 50000 bytes make about 1.5 MB, so the limit of an eighth allows some 6 KB of
  // reading per block. Fetching frame bodies would pass it at once.
  for (int i = 0; i < 30; ++i) blocks = cat({blocks, simpleBlock(1, static_cast<std::int16_t>(i), 0x80, filler(50000))});
  const Bytes file = matroskaFile(cat({oneVideoTrack(), clusterWith(0, blocks)}));
  const Demuxed read = piecewise(file);
  ASSERT_FALSE(read.error);
  EXPECT_EQ(read.frames.size(), 30u);
  EXPECT_LT(read.bytesRead, file.size() / 8);

  // What the reader throws ends the demux unchanged.
  const auto failing = [](std::uint64_t, std::span<std::uint8_t>) { throw std::runtime_error("disk gone"); };
  EXPECT_THROW(MatroskaDemuxer::demuxPlaced(file.size(), failing, [](MatroskaPacket&&, std::uint64_t, std::uint64_t) {}),
               std::runtime_error);
}

// ---- header, segment and tracks ----

TEST(MatroskaHeader, DocTypesAndTheSegment) {
  // The header holds an unrelated field but no DocType, and the default "matroska" must be filled
  // in. The comparison is case-sensitive, so "Matroska" is refused below.
  const Bytes noDocType = element(MKV::ebml, uintElement(0x4286, 1));
  EXPECT_EQ(MatroskaDemuxer::probe(cat({noDocType, unknownSizeElement(MKV::segment, {})})).docType, "matroska");
  EXPECT_EQ(MatroskaDemuxer::probe(matroskaFile({}, "webm")).docType, "webm");
  EXPECT_EQ(matroskaErrorOf([&] { MatroskaDemuxer::probe(matroskaFile({}, "Matroska")); }),
            MatroskaError::unsupportedDocType("Matroska"));
  // A Void in front of the EBML header is skipped; any other element there is a missing header.
  EXPECT_EQ(MatroskaDemuxer::probe(cat({element(MKV::void_, filler(2)), matroskaFile(oneVideoTrack())})).tracks.size(), 1u);

  struct Case {
    const char* name;
    Bytes file;
    MatroskaError error;
  };
  const Bytes header = ebmlHeader();
  const auto hs = static_cast<std::int64_t>(header.size());
  // Offsets again lie just past the offending element's header, or at the start of a value too
  // wide to read. The CodecPrivate case adds the Segment header 12, Tracks 5, TrackEntry 2, the
  // track number element 3, and an ID of 2 and size of 4 bytes. Its body is absent, so the size
  // limit has to be tested before the size is held against the enclosing TrackEntry.
  const Case cases[] = {
      {"empty file", {}, MatroskaError::malformed("missing EBML header", 0)},
      {"segment first", unknownSizeElement(MKV::segment, {}), MatroskaError::malformed("missing EBML header", 12)},
      {"no segment", header, MatroskaError::malformed("missing Segment", hs)},
      {"segment past the file", cat({header, idBytes(MKV::segment), sizeBytes(500), oneVideoTrack()}),
       MatroskaError::elementOverflow(500, hs + 6)},
      {"info of unknown size", matroskaFile(unknownSizeElement(MKV::info, {})),
       MatroskaError::malformed("unexpected unknown size", hs + 12 + 4 + 8)},
      {"tracks of unknown size", matroskaFile(unknownSizeElement(MKV::tracks, {})),
       MatroskaError::malformed("unexpected unknown size", hs + 12 + 4 + 8)},
      {"codec private of 32 MiB and one byte",
       matroskaFile(element(MKV::tracks, element(MKV::trackEntry, cat({uintElement(MKV::trackNumber, 1),
                                                                       idBytes(MKV::codecPrivate), sizeBytes(33554433)})))),
       MatroskaError::malformed("CodecPrivate size 33554433", hs + 12 + 5 + 2 + 3 + 2 + 4)},
      {"nine-byte track number",
       matroskaFile(element(MKV::tracks, element(MKV::trackEntry, element(MKV::trackNumber, filler(9))))),
       MatroskaError::badWidth(9, hs + 12 + 5 + 2 + 2)},
  };
  for (const auto& c : cases) EXPECT_EQ(matroskaErrorOf([&] { MatroskaDemuxer::probe(c.file); }), c.error) << c.name;
}

TEST(MatroskaHeader, SegmentInfoDefaultsAndTolerances) {
  const auto info = [](const Bytes& body) { return MatroskaDemuxer::probe(matroskaFile(element(MKV::info, body))); };
  // A scale of zero would make every tick last no time, so it is replaced by the default of
  // 1000000 ns, the same value a file without Info gets.
  EXPECT_EQ(info(uintElement(MKV::timecodeScale, 0)).timecodeScaleNs, 1000000u);
  EXPECT_EQ(info(uintElement(MKV::timecodeScale, 100000)).timecodeScaleNs, 100000u);
  // Floats may be four bytes wide as well as eight; 0x3F800000 is 1.0 in single precision.
  EXPECT_EQ(info(element(MKV::duration, Bytes{0x3F, 0x80, 0, 0})).durationTicks, 1.0);
  const auto bare = MatroskaDemuxer::probe(matroskaFile({}));
  EXPECT_EQ(bare.timecodeScaleNs, 1000000u);
  EXPECT_FALSE(bare.durationTicks);
  // A Cues element of unknown size ends the walk without error; what follows is never read.
  const auto cut = MatroskaDemuxer::probe(matroskaFile(cat({unknownSizeElement(MKV::cues, filler(5)), oneVideoTrack()})));
  EXPECT_TRUE(cut.tracks.empty());
}

TEST(MatroskaHeader, TrackEntriesAndTheirSettings) {
  const Bytes colour = element(MKV::colour, cat({uintElement(MKV::primaries, 9), uintElement(MKV::transferCharacteristics, 16),
                                                 uintElement(MKV::matrixCoefficients, 9), uintElement(MKV::colourRange, 1)}));
  // The bottom crop of 8 turns 1088 coded rows into 1080. DisplayHeight is left out on purpose,
  // and must stay empty instead of being derived. The first Colour holds a single child that is
  // not read, so nothing of it may show once the second has been parsed.
  const Bytes video = element(
      MKV::video, cat({uintElement(MKV::pixelWidth, 1920), uintElement(MKV::pixelHeight, 1088),
                       uintElement(MKV::pixelCropBottom, 8), uintElement(MKV::displayWidth, 1920),
                       uintElement(MKV::displayUnit, 0), element(MKV::colour, uintElement(0x55B2, 10)), colour,
                       element(MKV::projection, floatElement(MKV::projectionPoseRoll, -90.0))}));
  // Five entries go in and three come out, because the last two have no track number. The offset
  // 0xFF38 is a signed two-byte value, 65336 - 65536 = -200.
  const Bytes tracks = element(
      MKV::tracks,
      cat({trackEntry({1, 1, "V_MPEGH/ISO/HEVC",
                       cat({video, element(MKV::codecPrivate, Bytes{1, 2, 3}), uintElement(MKV::defaultDuration, 40000000),
                            uintElement(MKV::flagLacing, 0), element(MKV::trackOffset, Bytes{0xFF, 0x38}),
                            floatElement(MKV::trackTimestampScale, 2.0)})}),
           trackEntry({2, 2, "A_OPUS",
                       cat({element(MKV::audio, uintElement(MKV::channels, 2)), uintElement(MKV::codecDelay, 6500000),
                            uintElement(MKV::seekPreRoll, 80000000), uintElement(MKV::defaultDuration, 0)})}),
           trackEntry({3, 17, "S_TEXT/UTF8", element(MKV::audio, {})}),
           element(MKV::trackEntry, textElement(MKV::codecID, "V_VP9")),  // no number: dropped
           element(MKV::trackEntry, {})}));
  const auto file = MatroskaDemuxer::probe(matroskaFile(tracks));
  ASSERT_EQ(file.tracks.size(), 3u);
  const MatroskaTrack& v = file.tracks[0];
  EXPECT_EQ(v.codecID, "V_MPEGH/ISO/HEVC");
  EXPECT_EQ(v.codecPrivate, (Bytes{1, 2, 3}));
  EXPECT_EQ(v.defaultDurationNs, 40000000u);
  EXPECT_FALSE(v.lacingAllowed);
  EXPECT_EQ(v.trackOffsetNs, -200);
  EXPECT_EQ(v.trackTimestampScale, 2.0);
  ASSERT_TRUE(v.video);
  EXPECT_EQ(v.video->croppedPixelDimensions(), (MatroskaVideoMeta::Dimensions{1920, 1080}));
  EXPECT_EQ(v.video->displayWidth, 1920);
  EXPECT_FALSE(v.video->displayHeight);
  EXPECT_EQ(v.video->colour, (MatroskaColour{9, 16, 9, 1}));  // the second Colour replaced the first
  EXPECT_EQ(v.video->rotationDegrees, -90.0);
  const MatroskaTrack& a = file.tracks[1];
  // The Audio element gives only the channel count, so the sampling rate falls back to 8000 Hz
  // while the fields without a default stay empty.
  EXPECT_EQ(a.audio, (MatroskaAudioMeta{8000.0, 2, std::nullopt, std::nullopt}));
  EXPECT_EQ(a.codecDelayNs, 6500000u);
  EXPECT_EQ(a.seekPreRollNs, 80000000u);
  // A DefaultDuration of zero was written for this track and counts as not given.
  EXPECT_FALSE(a.defaultDurationNs);
  EXPECT_FALSE(a.codecPrivate);
  EXPECT_EQ(file.tracks[2].type, MatroskaTrackType::other);
  EXPECT_EQ(file.tracks[2].audio, (MatroskaAudioMeta{}));
  // Addresses are compared, so these functions must return pointers into the file's own track
  // list; they are valid only as long as that list is.
  EXPECT_EQ(file.firstVideoTrack(), &file.tracks[0]);
  EXPECT_EQ(file.firstAudioTrack(), &file.tracks[1]);

  // A colour element holding only unread children is present and empty; a second Tracks element
  // replaces the first.
  const Bytes onlyBits = element(MKV::video, element(MKV::colour, uintElement(0x55B2, 8)));
  const auto replaced = MatroskaDemuxer::probe(
      matroskaFile(cat({tracks, element(MKV::tracks, trackEntry({7, 1, "V_VP9", onlyBits}))})));
  ASSERT_EQ(replaced.tracks.size(), 1u);
  EXPECT_EQ(replaced.tracks[0].number, 7u);
  EXPECT_EQ(replaced.tracks[0].video->colour, MatroskaColour{});
}

TEST(MatroskaHeader, CodecPrivateOfExactly32MiBIsKept) {
  // Exactly the limit is accepted, while 33554433 bytes are refused in the header cases above,
  // which fixes the bound as inclusive.
  const Bytes big(static_cast<std::size_t>(MatroskaDemuxer::maxCodecPrivateBytes), 0xAB);
  const auto file = MatroskaDemuxer::probe(matroskaFile(tracksElement({TrackFields{1, 1, "V_VP9", element(MKV::codecPrivate, big)}})));
  ASSERT_EQ(file.tracks.size(), 1u);
  EXPECT_EQ(file.tracks[0].codecPrivate->size(), big.size());
}

}  // namespace
}  // namespace tamrin

/*
 * Runs the video placement half of the composition build against real media files and checks where
 * the pieces land, which errors come back and what is recorded on the way. Most tests start from a
 * Fixture, whose context holds the composition, its track map and the values placeVideo writes
 * back. A test adjusts the placement, calls segments(), then place(), and reads the results from
 * the context. The filler and timelineOffset tests call the builder directly. Times are compared
 * exactly as CMTime, except for one rounded offset.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Engine/Composition/CompositionBuilder.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/MutableComposition.h"
#include "Support/MediaFixtures.h"

namespace tamrin {
namespace {

using platform::CMTime;
using platform::CMTimeMake;
using platform::CMTimeRange;
using test::MediaFixture;
using E = CompositionBuilder::BuildError;

// Source times count from the start of the placement's source range, not from the start of the
// file. The rate is passed on unchecked against the two durations, which lets a case give a rate
// of zero or infinity beside ordinary ranges.
SpeedMap::Segment segment(CMTime timelineStart, CMTime timelineDuration, CMTime sourceStart, CMTime sourceDuration,
                          double rate) {
  return {{timelineStart, timelineDuration}, {sourceStart, sourceDuration}, rate};
}

// A placement of the 2 s 320×240 H.264 fixture on composition track 1.
struct Fixture {
  std::filesystem::path file = test::mediaFixture(MediaFixture::h264BFrames);
  CompositionBuilder::VideoPlacementContext context;
  CompositionPlan::Placement placement;

  Fixture() {
    context.composition = platform::MutableComposition::make();
    // The map key, the composition's track ID and compVideoTrackID below must agree, since
    // placedSegments() looks the track up under the same number.
    context.videoTracks[1] = context.composition->addMutableTrack(platform::kCMMediaType_Video, 1);
    placement.clipID = platform::UUID::random();
    // This path is never opened: place() hands the real file over separately. It is what error
    // texts and comparisons take their name from, so a test that swaps `file` and checks the name
    // must set the source too.
    placement.source = MediaReference({}, "/shoot/" + file.filename().string());
    placement.compVideoTrackID = 1;
    // The clip uses 0.5 s to 1.5 s of the file and lands at 3 s, so a segment at source offset 0
    // is expected at 0.5 s in the file.
    placement.sourceRange = {CMTimeMake(1, 2), CMTimeMake(1, 1)};
    placement.at = CMTimeMake(3, 1);
  }
  // Sets the placement's duration to the sum of the segment durations, so the two agree by
  // default. A test that wants them to differ has to change timelineDuration after this call.
  void segments(std::vector<SpeedMap::Segment> s) {
    placement.timelineDuration = platform::kCMTimeZero;
    for (const auto& one : s) placement.timelineDuration += one.timelineRange.duration;
    placement.retimeSegments = std::move(s);
  }
  CompositionBuilder::PlacedVideo place() {
    return CompositionBuilder::placeVideo(file, placement, DeliveryTarget::hdrPQ, context);
  }
  std::vector<platform::CompositionTrackSegment> placedSegments() const {
    std::vector<platform::CompositionTrackSegment> out;
    // The stretch of track before the placement, 0 to 3 s here, can be held as an empty segment,
    // so empty ones are left out to compare media alone.
    for (const auto& s : context.videoTracks.at(1)->segments()) {
      if (!s.isEmpty()) out.push_back(s);
    }
    return out;
  }
};

TEST(CompositionBuilderVideoPlacement, SegmentsAreInsertedFromTheCursorAndStretched) {
  struct Expected {
    CMTimeRange target;
    CMTimeRange source;
  };
  struct Case {
    const char* name;
    std::vector<SpeedMap::Segment> segments;
    std::vector<Expected> placed;
  } cases[] = {
      {"speed 1: once, unscaled",
       {segment(CMTimeMake(0, 1), CMTimeMake(1, 1), CMTimeMake(0, 1), CMTimeMake(1, 1), 1)},
       {{{CMTimeMake(3, 1), CMTimeMake(1, 1)}, {CMTimeMake(1, 2), CMTimeMake(1, 1)}}}},
      {"rate 2: the whole source squeezed to half",
       {segment(CMTimeMake(0, 1), CMTimeMake(1, 2), CMTimeMake(0, 1), CMTimeMake(1, 1), 2)},
       {{{CMTimeMake(3, 1), CMTimeMake(1, 2)}, {CMTimeMake(1, 2), CMTimeMake(1, 1)}}}},
      {"rate 0.5 stretches",
       {segment(CMTimeMake(0, 1), CMTimeMake(2, 1), CMTimeMake(0, 1), CMTimeMake(1, 1), 0.5)},
       {{{CMTimeMake(3, 1), CMTimeMake(2, 1)}, {CMTimeMake(1, 2), CMTimeMake(1, 1)}}}},
      // The cursor, not the segment's own timeline start (deliberately wrong here), places each piece.
      {"a ramp fills contiguously",
       {segment(CMTimeMake(7, 1), CMTimeMake(1, 4), CMTimeMake(0, 1), CMTimeMake(1, 2), 2),
        segment(CMTimeMake(9, 1), CMTimeMake(1, 2), CMTimeMake(1, 2), CMTimeMake(1, 2), 1)},
       {{{CMTimeMake(3, 1), CMTimeMake(1, 4)}, {CMTimeMake(1, 2), CMTimeMake(1, 2)}},
        {{CMTimeMake(13, 4), CMTimeMake(1, 2)}, {CMTimeMake(1, 1), CMTimeMake(1, 2)}}}},
  };
  for (auto& c : cases) {
    Fixture f;
    f.segments(c.segments);
    const auto placed = f.place();
    ASSERT_TRUE(placed.asset) << c.name;
    // The fixture delivers in HDR PQ, for which no source is classified, so the flags stay at
    // their defaults.
    EXPECT_EQ(f.context.widePath, CompositionBuilder::WidePathFlags{}) << c.name;
    const auto segments = f.placedSegments();
    // Fatal on a mismatch, because the loop below indexes both lists together. In the ramp the
    // second piece starts at 3 + 1/4 = 13/4 s, and its source at 1/2 + 1/2 = 1 s.
    ASSERT_EQ(segments.size(), c.placed.size()) << c.name;
    for (std::size_t i = 0; i < segments.size(); ++i) {
      EXPECT_EQ(segments[i].target.start, c.placed[i].target.start) << c.name << " #" << i;
      EXPECT_EQ(segments[i].target.duration, c.placed[i].target.duration) << c.name << " #" << i;
      EXPECT_EQ(segments[i].source.start, c.placed[i].source.start) << c.name << " #" << i;
      EXPECT_EQ(segments[i].source.duration, c.placed[i].source.duration) << c.name << " #" << i;
    }
    EXPECT_EQ(f.context.videoTracks.at(1)->endTime(), f.placement.at + f.placement.timelineDuration) << c.name;
  }
}

// A segment that can't be honoured fails the whole placement instead of being trimmed to fit. In
// the first case the source ends at 0.5 + 1.500001 = 2.000001 s, one millionth past the 2 s file.
TEST(CompositionBuilderVideoPlacement, OutOfBoundsSegmentsFailWithoutShortening) {
  const double inf = std::numeric_limits<double>::infinity();
  const auto whole = [](double rate) {
    return segment(CMTimeMake(0, 1), CMTimeMake(1, 1), CMTimeMake(0, 1), CMTimeMake(1, 1), rate);
  };
  struct Case {
    const char* name;
    std::vector<SpeedMap::Segment> segments;
    CMTime durationAdjust;
  } cases[] = {
      {"source end one tick past the track",
       {segment(CMTimeMake(0, 1), CMTimeMake(1, 1), CMTimeMake(0, 1), CMTimeMake(1'500'001, 1'000'000), 1)},
       platform::kCMTimeZero},
      {"rate zero", {whole(0)}, platform::kCMTimeZero},
      {"negative rate", {whole(-1)}, platform::kCMTimeZero},
      {"infinite rate", {whole(inf)}, platform::kCMTimeZero},
      {"an empty timeline range among good ones",
       {whole(1), segment(CMTimeMake(1, 1), CMTimeMake(0, 1), CMTimeMake(0, 1), CMTimeMake(1, 4), 1)},
       platform::kCMTimeZero},
      {"one tick short of the placement", {whole(1)}, CMTimeMake(1, 600)},
  };
  for (auto& c : cases) {
    Fixture f;
    f.segments(c.segments);
    // Applied after segments() has set the sum. The last case then asks for 1 + 1/600 s while its
    // segments fill 1 s, so a gap of a single tick is already refused.
    f.placement.timelineDuration += c.durationAdjust;
    try {
      f.place();
      ADD_FAILURE() << c.name << " was placed";
    } catch (const E& error) {
      // The error carries the placement's last known path, not the path of the file that was
      // opened.
      EXPECT_EQ(error, E::sourceOutOfBounds(f.placement.source.lastKnownPath)) << c.name;
      EXPECT_EQ(error.errorDescription(),
                "A clip extends beyond the available media. Relink the correct source or shorten the clip.");
    }
  }
}

TEST(CompositionBuilderVideoPlacement, MissingTracksNameTheFile) {
  Fixture audioOnly;
  audioOnly.file = test::mediaFixture(MediaFixture::wavStereo);
  audioOnly.placement.source = MediaReference({}, "/shoot/voice.wav");
  audioOnly.segments({segment(CMTimeMake(0, 1), CMTimeMake(1, 4), CMTimeMake(0, 1), CMTimeMake(1, 4), 1)});
  audioOnly.placement.sourceRange.start = platform::kCMTimeZero;
  try {
    audioOnly.place();
    ADD_FAILURE() << "an audio-only source was placed as video";
  } catch (const E& error) {
    EXPECT_EQ(error.errorDescription(), "No video track in voice.wav");
  }
  Fixture refused;
  // The context maps track 1 alone, so the lookup for this placement finds no track to insert
  // into.
  refused.placement.compVideoTrackID = 4;  // the composition made no track 4
  refused.segments({segment(CMTimeMake(0, 1), CMTimeMake(1, 1), CMTimeMake(0, 1), CMTimeMake(1, 1), 1)});
  EXPECT_THROW(refused.place(), E);
}

TEST(CompositionBuilderVideoPlacement, PinBasesRecordTheStoredSizeOnly) {
  Fixture base;
  base.file = test::mediaFixture(MediaFixture::rotatedPhone);
  base.placement.sourceRange.start = platform::kCMTimeZero;
  base.segments({segment(CMTimeMake(0, 1), CMTimeMake(1, 2), CMTimeMake(0, 1), CMTimeMake(1, 2), 1)});
  // Membership in this set is what gets the raw size recorded. The second fixture leaves the set
  // empty and must end with no sizes at all.
  base.context.pinBaseClipIDs.insert(base.placement.clipID);
  base.place();
  ASSERT_TRUE(base.context.loadedRawSizes.contains(base.placement.clipID));
  EXPECT_EQ(base.context.loadedRawSizes.at(base.placement.clipID), (platform::CGSize{1280, 720}));

  Fixture plain;
  plain.segments({segment(CMTimeMake(0, 1), CMTimeMake(1, 2), CMTimeMake(0, 1), CMTimeMake(1, 2), 1)});
  plain.place();
  EXPECT_TRUE(plain.context.loadedRawSizes.empty());
}

TEST(CompositionBuilderVideoPlacement, SdrDeliveryClassifiesEachPlacement) {
  Fixture f;
  f.file = test::mediaFixture(MediaFixture::hevc10Hlg);
  f.placement.sourceRange.start = platform::kCMTimeZero;
  f.segments({segment(CMTimeMake(0, 1), CMTimeMake(1, 2), CMTimeMake(0, 1), CMTimeMake(1, 2), 1)});
  CompositionBuilder::placeVideo(f.file, f.placement, DeliveryTarget::sdrRec709, f.context);
  EXPECT_TRUE(f.context.widePath.anyHDR);
  // A fresh context is needed, because anyHDR is already set in the first one. The same HLG file
  // leaves the flag unset when delivery is HLG.
  Fixture hdr;
  hdr.file = f.file;
  hdr.placement = f.placement;
  CompositionBuilder::placeVideo(hdr.file, hdr.placement, DeliveryTarget::hdrHLG, hdr.context);
  EXPECT_FALSE(hdr.context.widePath.anyHDR);
}

// One frame of 1/30 s is stretched to 2 s and placed at 3 s, so the composition ends at 5 s. The
// filler goes on a new track and leaves the existing track 1 alone.
TEST(CompositionBuilderVideoPlacement, FillerStretchesOneFrameOverTheGap) {
  auto composition = platform::MutableComposition::make();
  composition->addMutableTrack(platform::kCMMediaType_Video, 1);
  const CMTime frame = CMTimeMake(1, 30);
  const auto asset = CompositionBuilder::fillVideo(test::mediaFixture(MediaFixture::h264BFrames), *composition, frame,
                                                   CMTimeMake(3, 1), CMTimeMake(2, 1));
  ASSERT_TRUE(asset);
  const auto tracks = composition->tracks(platform::kCMMediaType_Video);
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(tracks[1]->trackID(), 2);  // chosen by the composition
  std::vector<platform::CompositionTrackSegment> filled;
  for (const auto& s : tracks[1]->segments()) {
    if (!s.isEmpty()) filled.push_back(s);
  }
  ASSERT_EQ(filled.size(), 1u);
  EXPECT_EQ(filled[0].target.start, CMTimeMake(3, 1));
  EXPECT_EQ(filled[0].target.duration, CMTimeMake(2, 1));
  EXPECT_EQ(filled[0].source.duration, frame);
  EXPECT_EQ(composition->duration(), CMTimeMake(5, 1));

  // An audio-only source pads nothing.
  auto other = platform::MutableComposition::make();
  CompositionBuilder::fillVideo(test::mediaFixture(MediaFixture::wavStereo), *other, frame, CMTimeMake(0, 1),
                                CMTimeMake(2, 1));
  EXPECT_TRUE(other->tracks().empty());
}

TEST(CompositionBuilderVideoPlacement, TimelineOffsetsMapEndsExactlyAndRoundOnTheRetimeScale) {
  // Three seconds of source play in one second, so source offset 3 s maps to exactly 1 s and zero
  // maps to zero whatever its timescale.
  const auto third = segment(CMTimeMake(0, 1), CMTimeMake(1, 1), CMTimeMake(0, 1), CMTimeMake(3, 1), 3);
  EXPECT_EQ(CompositionBuilder::timelineOffset(CMTimeMake(3, 1), third), CMTimeMake(1, 1));
  EXPECT_EQ(CompositionBuilder::timelineOffset(CMTimeMake(0, 7), third), platform::kCMTimeZero);
  const auto mid = CompositionBuilder::timelineOffset(CMTimeMake(1, 1), third);
  EXPECT_EQ(mid.timescale, SpeedMap::retimeTimescale);
  // The product is taken at the time's own doubled timescale (65536ths) before the conversion.
  EXPECT_NEAR(static_cast<double>(mid.value), 800'000, 2'400'000.0 / 65536);
  const auto same = segment(CMTimeMake(0, 1), CMTimeMake(1, 1), CMTimeMake(0, 1), CMTimeMake(1, 1), 1);
  // At rate 1 the offset keeps its own timescale of 3 and isn't converted to the retime scale, so
  // no rounding enters.
  EXPECT_EQ(CompositionBuilder::timelineOffset(CMTimeMake(1, 3), same).timescale, 3);
}

}  // namespace
}  // namespace tamrin

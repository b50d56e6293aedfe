/*
 * Places sound into compositions from small generated media files and checks what lands on which
 * track, when and how loud. Audio clips go through placeAudio one after another; the tables passed
 * along remember the lanes, volume parameters and postrolls, so each call depends on the ones
 * before it. Video clips bring their own sound through placeVideo, whose context holds the same
 * kind of tables. assembleAudioMix then reads the finished tables. The last tests hand
 * appendWriterAudioPostroll a prepared record and examine the extra second of source it adds after
 * a clip, including when it is cancelled midway.
 */
#include <gtest/gtest.h>

#include "Engine/Composition/CompositionBuilder.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/MutableComposition.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

using platform::CMTime;
using platform::CMTimeMake;

// dir has to stay the first member: members are initialised in order of declaration, and both
// paths are built from it.
struct AudioSources {
  test::TempDir dir{"tamrin-audio-placement"};
  std::filesystem::path music = dir / "stereo-4s.wav";
  // 2 s of picture over 1 s of sound.
  std::filesystem::path shortAudio = dir / "short-audio.mov";
  AudioSources() {
    // PCM keeps the length exact, with no encoder padding: 4 s × 48000 = 192000 samples in each
    // channel.
    test::runCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -t 4 -ac 2 "
                     "-c:a pcm_s16le '" + music.string() + "'");
    // -t 2 sets the length of the movie, while atrim cuts the sound alone to its first second.
    test::runCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi "
                     "-i sine=frequency=300:sample_rate=48000 -t 2 -filter_complex '[1]atrim=0:1[a]' -map 0:v "
                     "-map '[a]' -c:v libx264 -c:a pcm_s16le '" + shortAudio.string() + "'");
  }
};
// The files are generated on first use and their owner lives until the process ends, so all tests
// here share one set.
const AudioSources& sources() {
  static const AudioSources s;
  return s;
}

// The first range lies on the timeline of the clip, the second in its source, both counted from 0.
// At rate 2, 1 s of timeline covers 2 s of source.
SpeedMap::Segment whole(CMTime duration, double rate = 1) {
  return {{platform::kCMTimeZero, CMTimeMake(duration.value, duration.timescale)},
          {platform::kCMTimeZero, duration * rate},
          rate};
}

// The clip plays at normal speed, so its source range is as long as its stretch of timeline. The
// 600 timescale holds the times used here exactly: 0.6 s is 360/600. trackIndex names an audio
// track of the plan, not a track of the composition.
CompositionPlan::AudioPlacement clip(std::int64_t trackIndex, double at, double length, double sourceStart = 0) {
  CompositionPlan::AudioPlacement p;
  p.clipID = platform::UUID::random();
  p.source = MediaReference::make(sources().music);
  p.trackIndex = trackIndex;
  p.at = platform::CMTimeMakeWithSeconds(at, 600);
  p.timelineDuration = platform::CMTimeMakeWithSeconds(length, 600);
  p.sourceRange = {platform::CMTimeMakeWithSeconds(sourceStart, 600), p.timelineDuration};
  p.retimeSegments = {whole(p.timelineDuration)};
  return p;
}

// A clip takes the first lane of its track that is free at its start. In the first case lane 0
// ends at 2.2 s when the clip at 1.5 s arrives, so that one opens lane 1; by 3 s both are free and
// lane 0 is used again. An end equal to the next start is no overlap.
TEST(CompositionBuilderAudioPlacement, ClipsShareALaneUntilTheyOverlap) {
  struct Case {
    const char* name;
    std::vector<CompositionPlan::AudioPlacement> clips;
    // Counted within each track, so {0, 0} for clips on tracks 0 and 1 means two different lanes,
    // and two composition tracks.
    std::vector<std::size_t> laneOfClip;  // per clip, the lane index of its track index
    std::size_t compositionTracks;
  } cases[] = {
      {"three apart, one overlapping, one after both",
       {clip(0, 0, 0.5), clip(0, 0.6, 0.5), clip(0, 1.2, 1), clip(0, 1.5, 1), clip(0, 3, 0.5)},
       {0, 0, 0, 1, 0},
       2},
      {"touching clips reuse the lane", {clip(0, 0, 1), clip(0, 1, 1)}, {0, 0}, 1},
      {"two audio tracks never share", {clip(0, 0, 0.5), clip(1, 1, 0.5)}, {0, 0}, 2},
  };
  for (auto& c : cases) {
    auto composition = platform::MutableComposition::make();
    CompositionBuilder::AudioTables tables;
    std::vector<std::int32_t> trackOfClip;
    for (const auto& p : c.clips) {
      ASSERT_TRUE(CompositionBuilder::placeAudio(sources().music, p, *composition, tables)) << c.name;
      const auto& lanes = tables.lanes.at(p.trackIndex);
      // The lane that now ends at this clip's end holds it.
      std::int32_t id = 0;
      // This has to be looked up right after the clip is placed, because the next clip in the same
      // lane moves its end. In these cases no two lanes of a track end at the same time.
      for (const auto& lane : lanes) {
        if (lane.end == p.at + p.timelineDuration) id = lane.track->trackID();
      }
      trackOfClip.push_back(id);
    }
    for (std::size_t i = 0; i < c.clips.size(); ++i) {
      const auto& lanes = tables.lanes.at(c.clips[i].trackIndex);
      EXPECT_EQ(trackOfClip[i], lanes.at(c.laneOfClip[i]).track->trackID()) << c.name << " clip " << i;
    }
    EXPECT_EQ(composition->tracks(platform::kCMMediaType_Audio).size(), c.compositionTracks) << c.name;
    const auto mix = CompositionBuilder::assembleAudioMix(tables);
    ASSERT_TRUE(mix) << c.name;
    // Each lane has one set of parameters, shared by its clips, so the mix has as many entries as
    // there are composition tracks and not as there are clips.
    EXPECT_EQ(mix->inputParameters.size(), c.compositionTracks) << c.name;
  }
}

TEST(CompositionBuilderAudioPlacement, AClipPastItsFileIsLeftOutSilently) {
  auto composition = platform::MutableComposition::make();
  CompositionBuilder::AudioTables tables;
  // Set as in the gains test, where placed clips do leave a postroll, so the empty postroll table
  // below comes from the clip being left out.
  tables.forWriterExport = true;
  auto late = clip(0, 0, 2, 3);  // 3 s into a 4 s file, 2 s long
  EXPECT_NO_THROW(CompositionBuilder::placeAudio(sources().music, late, *composition, tables));
  const auto& lane = tables.lanes.at(0).at(0);
  // The lane still moves on to 2 s although nothing sounds in it: the clip keeps its place on the
  // timeline, and what follows is laid out as if it were there.
  EXPECT_EQ(lane.end, CMTimeMake(2, 1));
  EXPECT_TRUE(lane.params->ramps().empty());
  EXPECT_TRUE(tables.postrolls.empty());
  for (const auto& s : lane.track->segments()) EXPECT_TRUE(s.isEmpty());
}

TEST(CompositionBuilderAudioPlacement, GainsOfAudioClips) {
  auto composition = platform::MutableComposition::make();
  CompositionBuilder::AudioTables tables;
  tables.forWriterExport = true;
  auto negative = clip(0, 0, 1);
  // A negative volume is read back as 0, that is silence.
  negative.audioVolume = -0.5;
  auto second = clip(0, 1, 1);
  second.audioVolume = 0.5;
  CompositionBuilder::placeAudio(sources().music, negative, *composition, tables);
  CompositionBuilder::placeAudio(sources().music, second, *composition, tables);
  // The clips touch at 1 s and so share a lane. One parameters object carries both gains, read
  // here in the middle of each clip, at 0.5 s and 1.5 s.
  const auto& params = *tables.lanes.at(0).at(0).params;
  EXPECT_FLOAT_EQ(params.volumeAt(CMTimeMake(1, 2)), 0.f);
  EXPECT_FLOAT_EQ(params.volumeAt(CMTimeMake(3, 2)), 0.5f);
  // One postroll per composition track: the clip placed last.
  ASSERT_EQ(tables.postrolls.size(), 1u);
  // 2 s is the end of the second clip; the first one ended at 1 s.
  EXPECT_EQ(tables.postrolls.begin()->second.targetEnd, CMTimeMake(2, 1));
}

TEST(CompositionBuilderAudioPlacement, VideoClipAudioIsClippedToTheSourceAndRetimingIsInherited) {
  CompositionBuilder::VideoPlacementContext context;
  context.composition = platform::MutableComposition::make();
  // The track is registered under 1, the number the placement names below. The sound of the clip
  // is later found under that same key.
  context.videoTracks[1] = context.composition->addMutableTrack(platform::kCMMediaType_Video, 1);
  CompositionPlan::Placement p;
  p.clipID = platform::UUID::random();
  p.source = MediaReference::make(sources().shortAudio);
  p.compVideoTrackID = 1;
  p.sourceRange = {platform::kCMTimeZero, CMTimeMake(2, 1)};
  p.at = platform::kCMTimeZero;
  p.timelineDuration = CMTimeMake(1, 1);
  // Timeline 0 to 1 s plays source 0 to 2 s at rate 2. The picture fills that, but the sound ends
  // after 1 s of source.
  p.retimeSegments = {{{platform::kCMTimeZero, CMTimeMake(1, 1)}, {platform::kCMTimeZero, CMTimeMake(2, 1)}, 2}};
  p.requiresSpectralRetime = true;
  CompositionBuilder::placeVideo(sources().shortAudio, p, DeliveryTarget::hdrPQ, context);
  const auto audio = context.audio.audioTracks.at(1);
  // 1 s of sound at rate 2 fills half a second.
  EXPECT_EQ(audio->endTime(), CMTimeMake(1, 2));
  const auto params = context.audio.inputParameters.at(1);
  EXPECT_EQ(params->audioTimePitchAlgorithm(), platform::AVAudioTimePitchAlgorithmSpectral);

  // A later constant-speed clip on the same video track keeps the spectral setting.
  auto next = p;
  next.at = CMTimeMake(1, 1);
  next.requiresSpectralRetime = false;
  next.retimeSegments = {{{platform::kCMTimeZero, CMTimeMake(1, 1)}, {platform::kCMTimeZero, CMTimeMake(1, 1)}, 1}};
  CompositionBuilder::placeVideo(sources().shortAudio, next, DeliveryTarget::hdrPQ, context);
  // Comparing the pointers shows that the second clip reuses the parameters of the first instead
  // of replacing them, which is why the pitch setting survives.
  EXPECT_EQ(context.audio.inputParameters.at(1), params);
  EXPECT_EQ(params->audioTimePitchAlgorithm(), platform::AVAudioTimePitchAlgorithmSpectral);

  // A source without sound adds no audio track and no parameters.
  CompositionBuilder::VideoPlacementContext silent;
  silent.composition = platform::MutableComposition::make();
  silent.videoTracks[1] = silent.composition->addMutableTrack(platform::kCMMediaType_Video, 1);
  auto mute = p;
  mute.source = MediaReference::make(test::mediaFixture(test::MediaFixture::rotatedPhone));
  mute.timelineDuration = CMTimeMake(1, 4);
  mute.retimeSegments = {{{platform::kCMTimeZero, CMTimeMake(1, 4)}, {platform::kCMTimeZero, CMTimeMake(1, 4)}, 1}};
  CompositionBuilder::placeVideo(test::mediaFixture(test::MediaFixture::rotatedPhone), mute, DeliveryTarget::hdrPQ,
                                silent);
  EXPECT_TRUE(silent.audio.audioTracks.empty());
  // With no parameters to carry, the result is a null mix, not an empty one.
  EXPECT_FALSE(CompositionBuilder::assembleAudioMix(silent.audio));
}

}  // namespace
}  // namespace tamrin

namespace tamrin {
namespace {

// A postroll of the 4 s test tone placed from 3 s on a fresh composition track; the asset stays
// open with it.
struct Postroll {
  std::shared_ptr<platform::Asset> asset;
  CompositionBuilder::WriterAudioPostroll record;
};
// The clip is taken to end at 3 s on the timeline and at sourceEnd in the file. A timescale of
// 48000 matches the sample rate, so 3.8 s falls exactly on sample 182400. The track starts out
// empty, so whatever is placed later comes from the postroll.
Postroll postrollOf(double rate, double sourceEnd) {
  auto composition = platform::MutableComposition::make();
  auto destination = composition->addMutableTrack(platform::kCMMediaType_Audio, 0);
  auto asset = platform::Asset::make(sources().music);
  const auto source = asset->loadTracks(platform::kCMMediaType_Audio).at(0);
  return {asset,
          {destination, std::make_shared<platform::AudioMixInputParameters>(destination->trackID()), source,
           sources().music, platform::CMTimeMakeWithSeconds(sourceEnd, 48000), CMTimeMake(3, 1), rate}};
}

// Empty segments are gaps, such as the time before the postroll at 3 s, and would upset the piece
// counts.
std::vector<platform::CompositionTrackSegment> placedPieces(const platform::MutableCompositionTrack& track) {
  std::vector<platform::CompositionTrackSegment> placed;
  for (const auto& s : track.segments()) {
    if (!s.isEmpty()) placed.push_back(s);
  }
  return placed;
}

TEST(CompositionBuilderWriterPostroll, ContinuesTheSourceAtTheClipsSpeedThenRepeatsItsEnd) {
  struct Case {
    const char* name;
    double rate;
    double sourceEnd;  // in the 4 s file
    // The placed lengths add up to 1 s, and each is the source length divided by the rate. At rate
    // 0.5 that second needs 0.5 s of source: the 0.2 s left fill 0.4 s, and 0.3 s repeated from
    // before the end fill the other 0.6 s. At the end of the file nothing is left, so the one
    // piece is entirely a repeat.
    std::vector<std::pair<double, double>> pieces;  // (source seconds, placed seconds)
  } cases[] = {
      {"rate 2 with source after the clip", 2, 1, {{2, 1}}},
      {"rate 2 at the end of the file", 2, 4, {{2, 1}}},
      {"rate 0.5 with 0.2 s left", 0.5, 3.8, {{0.2, 0.4}, {0.3, 0.6}}},
  };
  for (const auto& c : cases) {
    const auto opened = postrollOf(c.rate, c.sourceEnd);
    const auto& postroll = opened.record;
    const auto& destination = postroll.destination;
    // An empty cancellation test lets the call run through.
    CompositionBuilder::appendWriterAudioPostroll(postroll, {});
    const auto placed = placedPieces(*destination);
    ASSERT_EQ(placed.size(), c.pieces.size()) << c.name;
    EXPECT_EQ(placed.front().target.start, CMTimeMake(3, 1)) << c.name;
    for (std::size_t i = 0; i < placed.size(); ++i) {
      EXPECT_NEAR(platform::CMTimeGetSeconds(placed[i].source.duration), c.pieces[i].first, 1e-4) << c.name;
      EXPECT_NEAR(platform::CMTimeGetSeconds(placed[i].target.duration), c.pieces[i].second, 1e-4) << c.name;
    }
    EXPECT_EQ(destination->endTime(), CMTimeMake(4, 1)) << c.name;
    // The volume is still 1 just before the clip ends and 0 from 3 s on: the added source is there
    // as samples but is not heard.
    EXPECT_FLOAT_EQ(postroll.parameters->volumeAt(CMTimeMake(299, 100)), 1.f) << c.name;
    EXPECT_FLOAT_EQ(postroll.parameters->volumeAt(CMTimeMake(3, 1)), 0.f) << c.name;
    EXPECT_FLOAT_EQ(postroll.parameters->volumeAt(CMTimeMake(7, 2)), 0.f) << c.name;
  }
}

// The check runs before anything is read and again before every piece.
TEST(CompositionBuilderWriterPostroll, StopsWhenTheBuildIsCancelled) {
  struct Case {
    const char* name;
    int checksBeforeCancel;
    std::size_t piecesPlaced;
  } cases[] = {
      {"cancelled before it starts", 0, 0},
      {"cancelled before the first piece", 1, 0},
      {"cancelled between the pieces", 2, 1},
  };
  for (const auto& c : cases) {
    // Two pieces: the 0.2 s of source left after the clip, then a repeat of the source before it.
    const auto opened = postrollOf(0.5, 3.8);
    const auto& postroll = opened.record;
    int checks = 0;
    // The counter is compared before it goes up. With 2, the calls see 0 and 1 and pass, and the
    // third, made ahead of the second piece, sees 2 and cancels.
    const CompositionBuilder::CancellationTest isCancelled = [&] { return checks++ >= c.checksBeforeCancel; };
    EXPECT_THROW(CompositionBuilder::appendWriterAudioPostroll(postroll, isCancelled), platform::CancellationError)
        << c.name;
    // Pieces placed before the cancellation stay on the track; nothing is rolled back.
    EXPECT_EQ(placedPieces(*postroll.destination).size(), c.piecesPlaced) << c.name;
    // Silence is set only after the last piece, so a cancelled call leaves the volume at 1.
    EXPECT_FLOAT_EQ(postroll.parameters->volumeAt(CMTimeMake(7, 2)), 1.f) << c.name << ": no silence was set";
  }
  // The same postroll with a test that keeps answering false, to show that asking alone does not
  // disturb the two pieces.
  const auto opened = postrollOf(0.5, 3.8);
  const auto& postroll = opened.record;
  EXPECT_NO_THROW(CompositionBuilder::appendWriterAudioPostroll(postroll, [] { return false; }));
  EXPECT_EQ(placedPieces(*postroll.destination).size(), 2u);
}

}  // namespace
}  // namespace tamrin

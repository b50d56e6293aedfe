/*
 * Checks how a music bed is chosen, laid into a composition and mixed, from bare volume ramps up
 * to a full project build. Songs are generated with ffmpeg so that silence, tone and length are
 * known in advance, and levels are judged by reading the mixed audio back and taking its RMS.
 * Control runs in the order the builder expects: a preflight mode gives a choice, the choice is
 * placed into a composition and its audio tables, and the tables yield the mix. Between choosing
 * and placing, some tests rewrite the song to show that a stale measurement is refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "Engine/Composition/CompositionBuilder.h"
#include "Engine/Timeline/TimelineFixtures.h"
#include "Platform/Concurrency/CancellationToken.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetReaderAudioMixOutput.h"
#include "Platform/Media/MutableComposition.h"
#include "Platform/Media/SampleBuffer.h"
#include "Support/GuiApplication.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

namespace fs = std::filesystem;
using platform::CMTime;
using platform::CMTimeMakeWithSeconds;
using platform::CMTimeRange;

// A timescale of 600 holds the tenths used here exactly: 4.3 s is 2580/600. That is why times can
// be compared with EXPECT_EQ, without a tolerance.
CMTime secs(double s) { return CMTimeMakeWithSeconds(s, 600); }
// Takes two end points, but CMTimeRange stores a start and a duration, hence the subtraction:
// span(2, 17) starts at 2 s and lasts 15 s.
CMTimeRange span(double from, double to) { return {secs(from), secs(to - from)}; }

// A 25 s song, silent for its first 10 s, so that where the bed starts in the file is heard.
void writeSong(const fs::path& file, double frequency = 440, double seconds = 25) {
  // The same expression feeds both channels, so the RMS over interleaved samples equals that of
  // one channel. A song of 12 s has just 2 s of tone, after 10 s of silence.
  const std::string channel = "if(gte(t,10),0.5*sin(2*PI*" + std::to_string(frequency) + "*t),0)";
  // The -y flag lets a second call overwrite the song at the same path, which the tests of a
  // changed song depend on.
  test::runCommand("ffmpeg -v error -y -f lavfi -i \"aevalsrc='" + channel + "|" + channel +
                   "':s=48000:d=" + std::to_string(seconds) + "\" -c:a pcm_s16le '" + file.string() + "'");
}

// Gain 1 lets the measured level be compared directly with the amplitude written into the song.
// Ducking is left at its default; tests that need it set it on the returned bed.
MusicBed bedOn(const fs::path& file, double startOffset, double sourceStart) {
  MusicBed bed;
  bed.source = MediaReference(std::nullopt, file.string());
  bed.startOffset = CodableCMTime(secs(startOffset));
  bed.sourceStart = CodableCMTime(secs(sourceStart));
  bed.gain = 1;
  bed.fadeIn = bed.fadeOut = CodableCMTime();
  return bed;
}

// Holds a length and no placements, which is enough for fitting a bed; a test that wants ducking
// adds its own audio placements.
CompositionPlan planLasting(double seconds) {
  CompositionPlan plan;
  plan.duration = secs(seconds);
  return plan;
}

// Describes when a line is spoken and whether it is muted, with no media behind it. The line
// therefore adds no sound of its own, and a measured level comes from the bed alone.
CompositionPlan::AudioPlacement dialogue(double from, double to, bool muted = false) {
  CompositionPlan::AudioPlacement p;
  p.clipID = platform::UUID::random();
  p.at = secs(from);
  p.timelineDuration = secs(to - from);
  p.isMuted = muted;
  return p;
}

// The RMS of the mixed composition over [from, to) s, 48 kHz stereo.
double mixedRMS(const std::shared_ptr<platform::MutableComposition>& composition,
                const std::shared_ptr<const platform::AudioMix>& mix, double from, double to) {
  // The cast adds const rather than removing it, to match the pointer type the reader takes.
  auto reader = platform::AssetReader::make(std::const_pointer_cast<const platform::MutableComposition>(composition));
  reader->setTimeRange(span(from, to));
  auto output = platform::AssetReaderAudioMixOutput::make(composition->tracks(platform::kCMMediaType_Audio), {});
  output->audioMix = mix;
  reader->addOutput(output);
  // EXPECT is used because ASSERT macros return without a value and so cannot compile in a
  // function that returns a double.
  EXPECT_TRUE(reader->startReading());
  double sum = 0;
  std::size_t count = 0;
  while (auto sample = output->copyNextSampleBuffer()) {
    const auto& bytes = sample->dataBuffer();
    // The buffer is raw bytes read as 32-bit floats; copying them into a float vector avoids
    // alignment and aliasing trouble.
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    for (const float v : values) sum += static_cast<double>(v) * v;
    count += values.size();
  }
  // A range that delivers no samples counts as silence instead of dividing by zero. A test that
  // divides by a level therefore needs a window where the bed sounds.
  return count ? std::sqrt(sum / static_cast<double>(count)) : 0.0;
}

struct ExpectedRamp {
  double from, to;  // seconds
  float startVolume, endVolume;
};

// The name goes into each message because many table rows share these checks.
void expectRamps(const platform::AudioMixInputParameters& parameters, const std::vector<ExpectedRamp>& expected,
                 const std::string& name) {
  const auto& ramps = parameters.ramps();
  // Guards the indexing below. On a mismatch it leaves this helper but not the calling test, so
  // the remaining cases still run.
  ASSERT_EQ(ramps.size(), expected.size()) << name;
  for (std::size_t i = 0; i < ramps.size(); ++i) {
    EXPECT_NEAR(ramps[i].timeRange.start.seconds(), expected[i].from, 1e-9) << name << " ramp " << i;
    EXPECT_NEAR(ramps[i].timeRange.end().seconds(), expected[i].to, 1e-9) << name << " ramp " << i;
    EXPECT_NEAR(ramps[i].startVolume, expected[i].startVolume, 1e-6) << name << " ramp " << i;
    EXPECT_NEAR(ramps[i].endVolume, expected[i].endVolume, 1e-6) << name << " ramp " << i;
  }
}

TEST(CompositionBuilderMusicBed, RampsFollowTheFadesAndDipUnderDialogue) {
  // Ramp times are on the composition's timeline, not relative to the bed. Fades of 6 s and 6 s in
  // a 10 s bed meet at 5 s, and a lone 12 s fade-out gives the same triangle. A duck amount of 0.6
  // leaves 1 - 0.6 = 0.4 of the gain, reached over 0.3 s and released over 0.4 s. Where lines
  // overlap, the level stays at 0.4 across the first line's end at 6 s, though the ramps are still
  // split there. A bed that starts in the middle of a line begins already dipped.
  struct Case {
    const char* name;
    double gain, fadeIn, fadeOut;
    bool ducks;
    double duckAmount;
    double bedStart, bedDuration;
    std::vector<CMTimeRange> dialogue;
    std::vector<ExpectedRamp> ramps;
  } cases[] = {
      {"plain fades", 0.7, 1, 1, false, 0, 0, 10, {}, {{0, 1, 0, 0.7f}, {1, 9, 0.7f, 0.7f}, {9, 10, 0.7f, 0}}},
      {"fades that do not fit make a triangle", 0.7, 6, 6, false, 0, 0, 10, {}, {{0, 5, 0, 0.7f}, {5, 10, 0.7f, 0}}},
      {"a long fade-out alone makes a triangle", 1, 0, 12, false, 0, 0, 10, {}, {{0, 5, 0, 1}, {5, 10, 1, 0}}},
      {"ducking without dialogue is plain", 1, 0, 0, true, 0.6, 2, 8, {}, {{2, 10, 1, 1}}},
      {"negative gain is silence", -1, 0, 0, false, 0, 0, 4, {}, {{0, 4, 0, 0}}},
      {"ducked under one line", 1, 0, 0, true, 0.6, 0, 10, {span(4, 6)},
       {{0, 4, 1, 1}, {4, 4.3, 1, 0.4f}, {4.3, 6, 0.4f, 0.4f}, {6, 6.4, 0.4f, 1}, {6.4, 10, 1, 1}}},
      {"dialogue heard only when not ducking", 1, 0, 0, false, 0.6, 0, 10, {span(4, 6)}, {{0, 10, 1, 1}}},
      {"overlapping lines dip once", 1, 0, 0, true, 0.6, 0, 10, {span(4, 6), span(5, 8)},
       {{0, 4, 1, 1},
        {4, 4.3, 1, 0.4f},
        {4.3, 5, 0.4f, 0.4f},
        {5, 5.3, 0.4f, 0.4f},
        {5.3, 6, 0.4f, 0.4f},
        {6, 6.4, 0.4f, 0.4f},
        {6.4, 8, 0.4f, 0.4f},
        {8, 8.4, 0.4f, 1},
        {8.4, 10, 1, 1}}},
      {"a duck amount above 1 is silence", 1, 0, 0, true, 1.5, 0, 10, {span(4, 6)},
       {{0, 4, 1, 1}, {4, 4.3, 1, 0}, {4.3, 6, 0, 0}, {6, 6.4, 0, 1}, {6.4, 10, 1, 1}}},
      {"a negative duck amount does not dip", 1, 0, 0, true, -0.2, 0, 10, {span(4, 6)},
       {{0, 4, 1, 1}, {4, 4.3, 1, 1}, {4.3, 6, 1, 1}, {6, 6.4, 1, 1}, {6.4, 10, 1, 1}}},
      {"a line that began before the bed", 1, 0, 0, true, 0.6, 2, 8, {span(0, 3)},
       {{2, 3, 0.4f, 0.4f}, {3, 3.4, 0.4f, 1}, {3.4, 10, 1, 1}}},
  };
  for (const auto& c : cases) {
    MusicBed bed;
    bed.gain = c.gain;
    bed.fadeIn = CodableCMTime(secs(c.fadeIn));
    bed.fadeOut = CodableCMTime(secs(c.fadeOut));
    bed.ducksUnderDialogue = c.ducks;
    bed.duckAmount = c.duckAmount;
    // Made anew for each case, since addMusicRamps writes into it and the ramps are counted
    // exactly.
    platform::AudioMixInputParameters parameters(7);
    CompositionBuilder::addMusicRamps(parameters, bed, secs(c.bedStart), secs(c.bedDuration), c.dialogue);
    expectRamps(parameters, c.ramps, c.name);
  }
  platform::AudioMixInputParameters untouched(7);
  CompositionBuilder::addMusicRamps(untouched, MusicBed{}, secs(0), secs(0), {span(1, 2)});
  EXPECT_TRUE(untouched.ramps().empty()) << "a bed without length writes nothing";
}

TEST(CompositionBuilderMusicBed, TheBedLiesWhereThePreflightFitsItAndDucksInTheMix) {
  test::TempDir dir{"tamrin-music-bed"};
  const auto song = dir / "song.wav";
  writeSong(song);
  // The bed takes the shorter of what the song has left and what the plan has room for. From 10 s
  // in, the 25 s song has 15 s left. A 30 s plan leaves 28 s after the 2 s offset, so 15 s fit; a
  // 12 s plan leaves 10 s, so the bed is cut to 10 s.
  struct Case {
    double plan;
    double bedDuration;
  } cases[] = {{30, 15}, {12, 10}};
  for (const auto& c : cases) {
    auto plan = planLasting(c.plan);
    const auto bed = bedOn(song, 2, 10);
    const auto choice = CompositionBuilder::chooseMusicBed(MusicBedPreflightMode::autonomous(), bed, plan.duration,
                                                           nullptr);
    ASSERT_TRUE(choice);
    EXPECT_FALSE(choice->recheckSource);
    EXPECT_EQ(choice->preflight.bedDuration, secs(c.bedDuration));
    // ffprobe gives a measure of the length that does not depend on the code under test.
    const auto probed = test::ffprobe(song, "-show_streams")["streams"][0]["duration"].get<std::string>();
    EXPECT_NEAR(choice->preflight.audioDuration->seconds(), std::stod(probed), 1e-6);
    auto composition = platform::MutableComposition::make();
    CompositionBuilder::AudioTables tables;
    ASSERT_TRUE(CompositionBuilder::placeMusicBed(*choice, bed, plan, *composition, nullptr, tables));

    const auto tracks = composition->tracks(platform::kCMMediaType_Audio);
    ASSERT_EQ(tracks.size(), 1u);
    const auto& segments = tracks[0]->segments();
    ASSERT_EQ(segments.size(), 2u) << "silence before the bed, then the bed";
    EXPECT_TRUE(segments[0].isEmpty());
    // The target is where the bed lies in the composition, the source is what is read from the
    // song. Both have the same length, so the song plays at its own speed.
    EXPECT_EQ(segments[1].target, span(2, 2 + c.bedDuration));
    EXPECT_EQ(segments[1].source, span(10, 10 + c.bedDuration));
    // The role and the mix parameters must name the track that was really inserted, or the ramps
    // would act on another one.
    EXPECT_EQ(tables.roles.musicBed, tracks[0]->trackID());
    EXPECT_EQ(tables.inputParameters.at(CompositionBuilder::musicBedParametersKey)->trackID(), tracks[0]->trackID());
  }

  // Ducked under one line of dialogue; a muted line does not count.
  auto plan = planLasting(30);
  plan.audioPlacements = {dialogue(4, 6), dialogue(10, 12, true)};
  auto bed = bedOn(song, 2, 10);
  bed.ducksUnderDialogue = true;
  bed.duckAmount = 0.6;
  const auto choice = CompositionBuilder::chooseMusicBed(MusicBedPreflightMode::autonomous(), bed, plan.duration, nullptr);
  ASSERT_TRUE(choice);
  auto composition = platform::MutableComposition::make();
  CompositionBuilder::AudioTables tables;
  CompositionBuilder::placeMusicBed(*choice, bed, plan, *composition, nullptr, tables);
  const auto mix = std::make_shared<const platform::AudioMix>(*CompositionBuilder::assembleAudioMix(tables));
  // The windows stay clear of the ramps. For the line from 4 s to 6 s the dip is complete at 4.3 s
  // and recovered at 6.4 s, so 4.5 to 5.5 s is steadily ducked and 8 to 9 s is at full gain.
  const double before = mixedRMS(composition, mix, 0.5, 1.5);
  const double ducked = mixedRMS(composition, mix, 4.5, 5.5);
  const double full = mixedRMS(composition, mix, 8, 9);
  const double underMutedLine = mixedRMS(composition, mix, 10.5, 11.5);
  EXPECT_LT(before, 1e-4) << "nothing before the bed starts";
  // A sine of amplitude 0.5 has an RMS of 0.5/√2, about 0.354. Reading the song from its start
  // would give silence here instead.
  EXPECT_NEAR(full, 0.5 / std::sqrt(2.0), 0.01) << "the song from 10 s in, at full gain";
  EXPECT_NEAR(ducked / full, 0.4, 0.01);
  EXPECT_NEAR(underMutedLine / full, 1.0, 0.01);
  // The composition ends with the bed, 2 s + 15 s, and is not padded to the 30 s plan.
  EXPECT_EQ(composition->duration(), secs(17));
}

TEST(CompositionBuilderMusicBed, TheModeDecidesWhichBedIsPlacedOrWhyNone) {
  test::TempDir dir{"tamrin-music-bed-mode"};
  const auto song = dir / "song.wav";
  writeSong(song, 440, 12);
  const auto bed = bedOn(song, 0, 0);
  const auto plan = secs(8);
  // Measured against a plan of 8 s; the retained cases below reuse this outcome, once with a
  // different plan length.
  const auto kept = MusicBedPreflight::evaluate(bed, plan, true, nullptr);
  using Error = CompositionBuilder::BuildError;
  // Turns a BuildError into a value that can be compared, and gives nullopt when the choice
  // succeeds. Other exceptions, such as a cancellation, pass through.
  const auto failure = [&](const MusicBedPreflightMode& mode, const std::optional<MusicBed>& music, CMTime duration,
                           MusicBedPreflight::IsCancelled probe = nullptr) -> std::optional<Error> {
    try {
      CompositionBuilder::chooseMusicBed(mode, music, duration, probe);
    } catch (const Error& error) {
      return error;
    }
    return std::nullopt;
  };
  // The error carries the song's file name when there is a bed. Without one it carries a fixed
  // label, which differs between the missing and the retained mode.
  EXPECT_EQ(failure(MusicBedPreflightMode::requiredMissing(), bed, plan), Error::musicBedInsertFailed("song.wav"));
  EXPECT_EQ(failure(MusicBedPreflightMode::requiredMissing(), std::nullopt, plan),
            Error::musicBedInsertFailed("music bed preflight"));
  EXPECT_EQ(failure(MusicBedPreflightMode::retained(kept), bed, secs(9)), Error::musicBedInsertFailed("song.wav"))
      << "kept for another plan";
  EXPECT_EQ(failure(MusicBedPreflightMode::retained(kept), std::nullopt, plan), Error::musicBedInsertFailed("music bed"));
  EXPECT_EQ(failure(MusicBedPreflightMode::retained(kept), bed, plan).has_value(), false);
  // A probe that reports cancellation surfaces as CancellationError, not as a failed insert, so a
  // caller can tell the two apart.
  EXPECT_THROW(CompositionBuilder::chooseMusicBed(MusicBedPreflightMode::retained(kept), bed, plan, [] { return true; }),
               platform::CancellationError);

  const auto retained = CompositionBuilder::chooseMusicBed(MusicBedPreflightMode::retained(kept), bed, plan, nullptr);
  ASSERT_TRUE(retained);
  EXPECT_EQ(retained->url, song);
  // A retained outcome was measured earlier, so the choice asks for the source to be checked
  // again; an autonomous one, measured on the spot, does not.
  EXPECT_TRUE(retained->recheckSource);
  // In autonomous mode a bed that is absent, or whose file is missing, yields no choice and no
  // error, unlike the other modes above.
  EXPECT_FALSE(CompositionBuilder::chooseMusicBed(MusicBedPreflightMode::autonomous(), std::nullopt, plan, nullptr));
  EXPECT_FALSE(CompositionBuilder::chooseMusicBed(MusicBedPreflightMode::autonomous(), bedOn(dir / "gone.wav", 0, 0),
                                                  plan, nullptr));
}

TEST(CompositionBuilderMusicBed, ASongChangedAfterItsPreflightIsRefused) {
  test::TempDir dir{"tamrin-music-bed-changed"};
  const auto song = dir / "song.wav";
  const auto bed = bedOn(song, 0, 0);
  const auto plan = planLasting(8);
  struct Case {
    const char* name;
    // The empty retained outcome merely marks the mode. The loop swaps in a real one, because the
    // song has to exist before it can be measured.
    MusicBedPreflightMode mode;
    double replacementSeconds;  // the song written again after the choice, before placing
  } cases[] = {
      {"kept outcome, same length, other content", MusicBedPreflightMode::retained({}), 12},
      {"evaluated on the spot, shorter", MusicBedPreflightMode::autonomous(), 6},
  };
  for (auto& c : cases) {
    writeSong(song, 440, 12);
    if (std::holds_alternative<MusicBedPreflightMode::Retained>(c.mode.value)) {
      c.mode = MusicBedPreflightMode::retained(MusicBedPreflight::evaluate(bed, plan.duration, true, nullptr));
    }
    const auto choice = CompositionBuilder::chooseMusicBed(c.mode, bed, plan.duration, nullptr);
    ASSERT_TRUE(choice) << c.name;
    // In the first case both songs last 12 s and are silent for 10 s, so their samples differ only
    // in the last 2 s. In the second, 6 s of song can no longer fill the 8 s bed that was chosen.
    writeSong(song, 660, c.replacementSeconds);
    auto composition = platform::MutableComposition::make();
    CompositionBuilder::AudioTables tables;
    try {
      CompositionBuilder::placeMusicBed(*choice, bed, plan, *composition, nullptr, tables);
      ADD_FAILURE() << c.name << ": placed";
    } catch (const CompositionBuilder::BuildError& error) {
      EXPECT_EQ(error, CompositionBuilder::BuildError::musicBedInsertFailed("song.wav")) << c.name;
      EXPECT_EQ(error.errorDescription(),
                "The music track song.wav could not be added. Check that its source is available and try again.");
    }
    // A refused bed must leave no trace in the tables, or a mix built from them would refer to a
    // bed that was not placed.
    EXPECT_FALSE(tables.inputParameters.contains(CompositionBuilder::musicBedParametersKey)) << c.name;
    EXPECT_FALSE(tables.roles.musicBed) << c.name;
  }
}

TEST(CompositionBuilderMusicBed, AFullBuildMixesTheBedUnderTheVoiceOver) {
  test::TempDir dir{"tamrin-music-bed-build"};
  const auto song = dir / "song.wav";
  const auto voice = dir / "voice.wav";
  writeSong(song);
  test::runCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=1000:sample_rate=48000 -t 2 -ac 2 -c:a pcm_s16le '" +
                   voice.string() + "'");
  // A voice-over from 4 s to 6 s; the song from 10 s in, at 2 s, ducked to 40 %.
  auto project = test::projectWith({test::trackOf(
      VideoTrack::Kind::audio,
      {VideoClip(platform::UUID::random(), MediaReference::make(voice), platform::kCMTimeZero, secs(2), secs(4))})});
  project.tracks[0].clips[0].audioMix.isMuted = true;  // only the bed is heard, yet a muted line must not duck it
  auto bed = bedOn(song, 2, 10);
  bed.ducksUnderDialogue = true;
  bed.duckAmount = 0.6;
  project.music = bed;

  // Passed by reference to each build, and declared out here so that it outlives the compositions
  // built with it.
  SourceReaderLeasePool leases{false};
  const auto build = [&](const VideoProject& p) {
    return platform::syncWait(CompositionBuilder::build(p, false, std::nullopt, nullptr, nullptr, leases));
  };
  const auto muted = build(project);
  ASSERT_TRUE(muted.audioMix());
  // Compares the bed during the voice-over with the bed before it, both after its start at 2 s.
  // Using a ratio makes the check independent of the absolute level.
  EXPECT_NEAR(mixedRMS(muted.composition(), muted.audioMix(), 4.5, 5.5) /
                  mixedRMS(muted.composition(), muted.audioMix(), 2.5, 3.5),
              1.0, 0.01);

  // Volume 0 also keeps the 1000 Hz tone out of the measurement, so the ratio still describes the
  // bed alone.
  project.tracks[0].clips[0].audioMix.audioVolume = 0;  // heard at no level, yet it speaks: the bed dips
  project.tracks[0].clips[0].audioMix.isMuted = false;
  const auto speaking = build(project);
  EXPECT_LT(mixedRMS(speaking.composition(), speaking.audioMix(), 0.5, 1.5), 1e-4);
  EXPECT_NEAR(mixedRMS(speaking.composition(), speaking.audioMix(), 4.5, 5.5) /
                  mixedRMS(speaking.composition(), speaking.audioMix(), 2.5, 3.5),
              0.4, 0.01);
  // The voice-over ends the plan at 4 s + 2 s. After its 2 s offset the bed has 4 s of room,
  // though the song could supply 15 s.
  EXPECT_EQ(speaking.composition()->duration(), secs(6)) << "a plan of 6 s holds 4 s of the bed";
}

TEST(CompositionBuilderMusicBed, AnExportBuildPlacesOnlyTheSongItsPreflightMeasured) {
  test::TempDir dir{"tamrin-music-bed-export"};
  const auto song = dir / "song.wav";
  writeSong(song, 440, 12);
  auto project = test::projectWith({});
  // The title gives the project its length, as there are no clips. It leaves 4 s after the bed's 1
  // s offset, more than the 2 s the song still has from 10 s in.
  project.titles = {Title(platform::UUID::random(), "Tamrin", secs(0), secs(5))};
  project.music = bedOn(song, 1, 10);
  SourceReaderLeasePool leases{false};
  const auto build = [&](const MusicBedPreflight& kept) {
    return platform::syncWait(CompositionBuilder::build(project, true, std::nullopt, nullptr,
                                                        MusicBedPreflightMode::retained(kept), nullptr, leases));
  };
  // The preflight must be evaluated for the length the build will use, since an outcome kept for
  // another plan length is refused.
  const auto planDuration = CompositionPlan::make(project, false).duration;
  const auto kept = MusicBedPreflight::evaluate(project.music, planDuration, true, nullptr);
  // Makes sure the outcome is one that can be retained, so that the refusal further down can be
  // put down to the changed song.
  ASSERT_TRUE(kept.willInsert && kept.isRetainableForUIExport());

  const auto exported = build(kept);
  ASSERT_TRUE(exported.audioTrackRoles().musicBed);
  const auto bed = exported.composition()->track(*exported.audioTrackRoles().musicBed);
  ASSERT_EQ(bed->segments().size(), 2u);
  EXPECT_EQ(bed->segments()[1].target, span(1, 3)) << "the 12 s song from 10 s: 2 s at 1 s";

  // The same length, other music: the kept outcome no longer describes the file.
  writeSong(song, 660, 12);
  try {
    // The same outcome built successfully above, so the rewritten file is the one thing that has
    // changed.
    build(kept);
    ADD_FAILURE() << "built with a song the preflight never measured";
  } catch (const CompositionBuilder::BuildError& error) {
    EXPECT_EQ(error, CompositionBuilder::BuildError::musicBedInsertFailed("song.wav"));
  }
}

}  // namespace
}  // namespace tamrin

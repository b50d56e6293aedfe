/*
 * Checks the decision, made ahead of building a mix, whether a music bed plays and for how long,
 * and whether that decision may be kept and used later. An evaluation takes the bed, the plan's
 * length, a wish for evidence about the source file and a cancellation check. Its outcome is then
 * asked again with the current bed, plan and file, and has to refuse once one of them differs.
 * Real audio made by ffmpeg is used, so the program must be on the path.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Engine/Music/MusicBedPreflight.h"
#include "Platform/Concurrency/CancellationToken.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

namespace fs = std::filesystem;
using platform::CMTime;
using platform::CMTimeMake;

// A timescale of 1; equality with times on other scales goes by the instant.
CMTime secs(std::int64_t s) { return CMTimeMake(s, 1); }

// A 30 s song, a 1 s picture without sound, and a file no demuxer reads.
struct Songs {
  // Comes first because the paths below are built from it.
  test::TempDir dir{"tamrin-preflight"};
  fs::path song = dir / "song.wav";
  fs::path silentVideo = dir / "silent.mp4";
  fs::path garbage = dir / "garbage.m4a";
  Songs() {
    // Uncompressed PCM gives exactly 1,440,000 samples at 48000 per second, so the length is 30 s
    // to the sample. The tests compare it for equality, and a lossy codec could add padding.
    test::runCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=330:sample_rate=48000 -t 30 -c:a pcm_s16le '" +
                     song.string() + "'");
    test::runCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=10 -t 1 -c:v libx264 '" +
                     silentVideo.string() + "'");
    // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
    // before a test reads it.
    std::ofstream(garbage) << "not a movie";
  }
};
// Built on the first call and shared from then on, which spares running ffmpeg for each test. A
// test that changes or deletes a song works on a copy in its own folder.
const Songs& songs() {
  static const Songs s;
  return s;
}

// Takes whole seconds and stores them on a scale of 600, so 10 becomes 6000/600. The file need not
// exist, and there is no bookmark, so the path alone decides what is found.
MusicBed bedOn(const fs::path& file, std::int64_t sourceStart = 0, std::int64_t startOffset = 0) {
  MusicBed bed;
  bed.source = MediaReference(std::nullopt, file.string());
  bed.sourceStart = CodableCMTime(sourceStart * 600, 600);
  bed.startOffset = CodableCMTime(startOffset * 600, 600);
  return bed;
}

const auto never = [] { return false; };

TEST(MusicBedPreflight, EvaluationDecidesWhetherAndHowLongTheBedPlays) {
  struct Case {
    const char* name;
    std::optional<MusicBed> music;
    CMTime plan;
    // Whether the evaluation is to record evidence of the source file. Without it the same bed
    // gets the same duration, but the outcome may not be kept.
    bool evidence;
    bool willInsert;
    // True as soon as a regular file is found, even one that cannot be read as media; a folder
    // counts as no file.
    bool hasURL;
    // The shorter of what is left of the song and what is left of the plan. From 10 s a 30 s song
    // has 20 s left; placed at 5 s, a 60 s plan leaves 55 and the bed gets 20, while a 12 s plan
    // leaves 7 and the bed gets 7. With nothing left on either side it is zero and nothing is
    // inserted.
    CMTime bedDuration;
    // The length of the whole song, not reduced by the start or the plan; empty when no audio
    // could be read.
    std::optional<CMTime> audioDuration;
    bool hasEvidence;
    // An outcome without a file can be kept though it has no evidence, as there is nothing to
    // prove. Once a file was found, evidence is required.
    bool retainable;
  } cases[] = {
      {"no bed", std::nullopt, secs(60), true, false, false, secs(0), std::nullopt, false, true},
      {"missing file", bedOn(songs().dir / "gone.wav"), secs(60), true, false, false, secs(0), std::nullopt, false,
       true},
      {"a folder", bedOn(songs().dir.path()), secs(60), true, false, false, secs(0), std::nullopt, false, true},
      {"30 s song from 10 s, at 5 s in 60 s", bedOn(songs().song, 10, 5), secs(60), true, true, true, secs(20),
       secs(30), true, true},
      {"the same under 12 s", bedOn(songs().song, 10, 5), secs(12), true, true, true, secs(7), secs(30), true, true},
      {"without evidence", bedOn(songs().song, 10, 5), secs(12), false, true, true, secs(7), secs(30), false, false},
      {"source start past the song", bedOn(songs().song, 30), secs(60), true, false, true, secs(0), secs(30), true,
       true},
      {"start past the plan", bedOn(songs().song, 0, 60), secs(60), true, false, true, secs(0), secs(30), true, true},
      {"no audio track", bedOn(songs().silentVideo), secs(60), true, false, true, secs(0), std::nullopt, true, true},
      {"unreadable", bedOn(songs().garbage), secs(60), true, false, true, secs(0), std::nullopt, true, true},
      {"unreadable, without evidence", bedOn(songs().garbage), secs(60), false, false, true, secs(0), std::nullopt,
       false, false},
  };
  for (const auto& c : cases) {
    const auto outcome = MusicBedPreflight::evaluate(c.music, c.plan, c.evidence, never);
    // The outcome carries its input even when no bed plays, since later checks compare against it.
    EXPECT_EQ(outcome.input, MusicBedPreflight::Input(c.music, c.plan)) << c.name;
    EXPECT_EQ(outcome.willInsert, c.willInsert) << c.name;
    EXPECT_EQ(outcome.resolvedURL.has_value(), c.hasURL) << c.name;
    EXPECT_EQ(outcome.bedDuration, c.bedDuration) << c.name;
    EXPECT_EQ(outcome.audioDuration, c.audioDuration) << c.name;
    EXPECT_EQ(outcome.sourceEvidence.has_value(), c.hasEvidence) << c.name;
    EXPECT_EQ(outcome.isRetainableForUIExport(), c.retainable) << c.name;
  }
  EXPECT_EQ(MusicBedPreflight::evaluate(std::nullopt, secs(60), true, never),
            MusicBedPreflight::omittedNoMusicBed(secs(60)));
  // The task form reads the running task's cancellation; a cancelled evaluation with evidence is
  // never kept.
  const auto viaTask = platform::syncWait(MusicBedPreflight::evaluate(bedOn(songs().song), secs(12)));
  EXPECT_TRUE(viaTask.willInsert && viaTask.isRetainableForUIExport());
  // Cancelling an evaluation gives an outcome that plays nothing and does not throw, unlike the
  // validation of a kept outcome further down.
  const auto cancelled = MusicBedPreflight::evaluate(bedOn(songs().song), secs(12), true, [] { return true; });
  EXPECT_FALSE(cancelled.willInsert);
  EXPECT_FALSE(cancelled.isRetainableForUIExport());
}

TEST(MusicBedPreflight, InputsCompareTimesByInstantAndIgnoreTheLevels) {
  auto bed = bedOn(songs().song, 1, 2);
  auto same = bed;
  // 600/600 and 1/1 are the same instant, as are 1200/600 and 4/2 below, so the differing scales
  // must not make the inputs unequal.
  same.sourceStart = CodableCMTime(1, 1);
  same.startOffset = CodableCMTime(4, 2);
  // Gain, fade and ducking change how the bed sounds, not which part of the file is used or where
  // it is placed.
  same.gain = 0.1;
  same.fadeIn = CodableCMTime(5, 1);
  same.ducksUnderDialogue = !bed.ducksUnderDialogue;
  EXPECT_EQ(MusicBedPreflight::Input(bed, CMTimeMake(1, 2)), MusicBedPreflight::Input(same, CMTimeMake(300, 600)));
  auto moved = bed;
  // 3 s in place of 2 s, a real change of instant, unlike the rescaled times above.
  moved.startOffset = CodableCMTime(3, 1);
  EXPECT_NE(MusicBedPreflight::Input(bed, secs(10)), MusicBedPreflight::Input(moved, secs(10)));
  EXPECT_NE(MusicBedPreflight::Input(bed, secs(10)), MusicBedPreflight::Input(bed, secs(11)));
  EXPECT_NE(MusicBedPreflight::Input(bed, secs(10)), MusicBedPreflight::Input(std::nullopt, secs(10)));
}

TEST(MusicBedPreflight, AKeptOutcomeIsRevalidatedAgainstTheFileReadNow) {
  test::TempDir dir{"tamrin-preflight-kept"};
  const auto song = dir / "song.wav";
  // A copy, because the file is overwritten and deleted below while the shared song must stay as
  // it is.
  fs::copy_file(songs().song, song);
  const auto bed = bedOn(song, 10, 5);
  const auto kept = MusicBedPreflight::evaluate(bed, secs(60), true, never);
  ASSERT_TRUE(kept.isRetainableForUIExport());

  EXPECT_EQ(kept.validatedResolvedURL(bed, secs(60), never), song);
  auto louder = bed;
  louder.gain = 1;
  louder.ducksUnderDialogue = true;
  EXPECT_EQ(kept.validatedResolvedURL(louder, secs(60), never), song) << "levels are not part of the input";
  // One second more in the offset, or in the plan on the next line, already makes it another
  // input. Both are refused with the evidence error, while cancellation has an error type of its
  // own.
  EXPECT_THROW(kept.validatedResolvedURL(bedOn(song, 10, 6), secs(60), never), SourceEvidenceError);
  EXPECT_THROW(kept.validatedResolvedURL(bed, secs(61), never), SourceEvidenceError);
  EXPECT_THROW(kept.validatedResolvedURL(bed, secs(60), [] { return true; }), platform::CancellationError);

  EXPECT_TRUE(kept.authorizesLoadedAudio(secs(30), bed, secs(60)));
  // One sample more than 30 s at 48000 per second. The loaded length has to match exactly, with no
  // tolerance.
  EXPECT_FALSE(kept.authorizesLoadedAudio(CMTimeMake(30 * 48000 + 1, 48000), bed, secs(60)));
  EXPECT_FALSE(kept.authorizesLoadedAudio(secs(30), bed, secs(59)));
  EXPECT_TRUE(kept.stillMatchesSource(song, never));

  // Another song put in its place, of the very same length.
  test::runCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=550:sample_rate=48000 -t 30 -c:a pcm_s16le '" +
                   song.string() + "'");
  // Bed, plan and length are all as before, so the refusal has to come from the evidence of the
  // file itself.
  EXPECT_THROW(kept.validatedResolvedURL(bed, secs(60), never), SourceEvidenceError);
  EXPECT_FALSE(kept.stillMatchesSource(song, never));
  fs::remove(song);
  EXPECT_THROW(kept.validatedResolvedURL(bed, secs(60), never), SourceEvidenceError)
      << "the outcome read a file that is gone";
  // A changed file answers false, but a missing one throws, so callers have to handle both.
  EXPECT_THROW(kept.stillMatchesSource(song, never), SourceEvidenceError);
}

TEST(MusicBedPreflight, AnOutcomeWithoutAFileStaysValidOnlyWhileThereIsNone) {
  test::TempDir dir{"tamrin-preflight-missing"};
  const auto song = dir / "song.wav";
  const auto bed = bedOn(song);
  // Evaluated before the file exists. Its absence is the finding that is kept, and validation
  // confirms it by returning no path.
  const auto kept = MusicBedPreflight::evaluate(bed, secs(60), true, never);
  ASSERT_TRUE(kept.isRetainableForUIExport());
  EXPECT_EQ(kept.validatedResolvedURL(bed, secs(60), never), std::nullopt);
  fs::copy_file(songs().song, song);
  EXPECT_THROW(kept.validatedResolvedURL(bed, secs(60), never), SourceEvidenceError) << "the file reappeared";

  // Made without evidence: it says it inserts, is never kept, and matches nothing, without a read.
  const auto quick = MusicBedPreflight::evaluate(bed, secs(60), false, never);
  ASSERT_TRUE(quick.willInsert);
  EXPECT_FALSE(quick.isRetainableForUIExport());
  fs::remove(song);
  // False and no throw, although the file is gone: the lack of evidence settles the answer before
  // the file matters.
  EXPECT_FALSE(quick.stillMatchesSource(song, never));
  // Put together by hand with a file and the insert flag set but no evidence. Even the right bed,
  // plan and 30 s length do not make it approve loaded audio.
  const MusicBedPreflight unverified(MusicBedPreflight::Input(bed, secs(60)), true, song);
  EXPECT_FALSE(unverified.isRetainableForUIExport());
  EXPECT_FALSE(unverified.authorizesLoadedAudio(secs(30), bed, secs(60)));
  // An omitted outcome approves no audio at all, not even of zero length.
  EXPECT_FALSE(MusicBedPreflight::omitted().authorizesLoadedAudio(secs(0), std::nullopt, secs(0)));
}

}  // namespace
}  // namespace tamrin

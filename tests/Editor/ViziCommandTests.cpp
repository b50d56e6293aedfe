/*
 * Drives the music and beat-cutting commands of the editor state and checks what they leave in the
 * project and on the status line. The suggestion test runs asynchronously: a held suggester keeps
 * its answer back until the test releases it, so an edit can be placed between request and answer.
 * The cutting tests install a project with a beat grid first, since without one the command just
 * asks for a tempo.
 */
#include <future>

#include "Editor/CommandFixture.h"
#include "Support/MediaFixtures.h"

namespace tamrin::test {
namespace {

using platform::CMTime;
using platform::CMTimeMake;

CMTime seconds(double s) { return platform::CMTimeMakeWithSeconds(s, 600); }

// Answers with a fixed start once released.
class HeldSuggester final : public MusicSectionSuggesting {
 public:
  explicit HeldSuggester(CMTime answer) : answer_(answer) {}
  platform::Task<std::optional<CMTime>> suggestStart(std::filesystem::path, CMTime) override {
    // This blocks the thread that runs the coroutine, so the state has to run it away from the
    // test's thread, or `release()` would not be reached. A promise hands out its future once and
    // takes its value once, so a second suggestion needs a new instance. Releasing before the wait
    // begins is fine, as the promise keeps the value.
    release_.get_future().wait();
    co_return answer_;
  }
  void release() { release_.set_value(); }

 private:
  CMTime answer_;
  std::promise<void> release_;
};

class ViziCommandTest : public CommandFixture {
 protected:
  // Dereferences the optional without a check, so music must be set first.
  const MusicBed& bed() const { return *state->project().music; }
  void song() { state->setMusic(mediaFixture(MediaFixture::aacM4a)); }
};

TEST_F(ViziCommandTest, SetMusicLaysAFreshBedAndTheEditsClampTheirValues) {
  state->setMusicGain(0.2);  // without a bed nothing happens
  EXPECT_FALSE(state->project().music);
  song();
  EXPECT_EQ(bed().source.lastKnownPath, mediaFixture(MediaFixture::aacM4a).string());
  EXPECT_DOUBLE_EQ(bed().gain, 0.7);
  // The new bed fades in over 300/600 = 0.5 s and out over 600/600 = 1 s.
  EXPECT_EQ(bed().fadeIn, CodableCMTime(300, 600));
  EXPECT_EQ(bed().fadeOut, CodableCMTime(600, 600));
  EXPECT_EQ(bed().sourceStart.cmTime(), platform::kCMTimeZero);
  EXPECT_FALSE(bed().ducksUnderDialogue);
  EXPECT_EQ(status(), "Added music " + mediaFixture(MediaFixture::aacM4a).filename().string());

  // NaN ends at 1. The row before it leaves 0, so a setter that merely ignored NaN would fail
  // here. The duck amount is stored although ducking is still off.
  struct Case {
    double asked, stored;
  } cases[] = {{1.5, 1}, {-0.2, 0}, {std::numeric_limits<double>::quiet_NaN(), 1}, {0.4, 0.4}};
  for (const auto& c : cases) {
    state->setMusicGain(c.asked);
    state->setMusicDuckAmount(c.asked);
    EXPECT_DOUBLE_EQ(bed().gain, c.stored) << c.asked;
    EXPECT_DOUBLE_EQ(bed().duckAmount, c.stored) << c.asked;
  }
  state->setMusicDucking(true);
  EXPECT_TRUE(bed().ducksUnderDialogue);
  state->removeMusic();
  EXPECT_FALSE(state->project().music);
}

TEST_F(ViziCommandTest, TheMusicPanelAsksForOneSoundFileAndACancelChangesNothing) {
  chooser->answers = {std::nullopt, mediaFixture(MediaFixture::aacM4a)};
  state->presentMusicPanel();
  ASSERT_EQ(chooser->requests.size(), 1u);
  EXPECT_EQ(chooser->requests[0].content, OpenPanelRequest::Content::audio);
  EXPECT_TRUE(chooser->requests[0].canChooseFiles);
  EXPECT_FALSE(chooser->requests[0].canChooseDirectories);
  EXPECT_FALSE(chooser->requests[0].allowsMultipleSelection);
  EXPECT_EQ(chooser->requests[0].prompt, "Add Music");
  EXPECT_FALSE(state->project().music);
  state->presentMusicPanel();
  ASSERT_TRUE(state->project().music);
  EXPECT_EQ(bed().source.lastKnownPath, mediaFixture(MediaFixture::aacM4a).string());
  EXPECT_EQ(status(), "Added music " + mediaFixture(MediaFixture::aacM4a).filename().string());
}

TEST_F(ViziCommandTest, MovingTheInPointMovesTheGridWithTheSong) {
  song();
  state->modifyProject([](VideoProject& p) { p.beatGrid = BeatGrid(120, seconds(0.1), 3); });
  // The grid is tied to the song: moving the in point from 0 to 0.3 s shifts its offset to 0.1 -
  // 0.3 = -0.2 s, which one 0.5 s beat brings back to 0.3 s.
  state->setMusicSourceStart(seconds(0.3));
  EXPECT_EQ(bed().sourceStart.cmTime(), seconds(0.3));
  EXPECT_EQ(platform::CMTimeCompare(state->project().beatGrid->offset.cmTime(), seconds(0.3)), 0);
  EXPECT_EQ(state->project().beatGrid->beatsPerBar, 3);
  // A negative start is held at zero. The song moves back by 0.3 s, and 0.3 + 0.3 = 0.6 s less one
  // beat is the first offset of 0.1 s again.
  state->setMusicSourceStart(seconds(-2));
  EXPECT_EQ(bed().sourceStart.cmTime(), platform::kCMTimeZero);
  EXPECT_EQ(platform::CMTimeCompare(state->project().beatGrid->offset.cmTime(), seconds(0.1)), 0);
}

TEST_F(ViziCommandTest, ASuggestionMovesTheStartUnlessTheProjectChangedMeanwhile) {
  song();
  auto suggester = std::make_shared<HeldSuggester>(seconds(95.7));
  state->suggestMusicSection(sec(15), suggester);
  suggester->release();
  ASSERT_TRUE(actor.runUntil([&] { return !state->isSuggestingMusicSection(); }));
  EXPECT_EQ(bed().sourceStart.cmTime(), seconds(95.7));
  // 95.7 s is shown as 1:35, the fraction dropped and not rounded.
  EXPECT_EQ(status(), "Suggested music start at 1:35");

  auto late = std::make_shared<HeldSuggester>(seconds(30));
  state->suggestMusicSection(sec(15), late);
  // Renaming has nothing to do with music, yet it is enough to discard the answer of 30 s.
  state->modifyProject([](VideoProject& p) { p.name = "edited"; });
  late->release();
  ASSERT_TRUE(actor.runUntil([&] { return !state->isSuggestingMusicSection(); }));
  EXPECT_EQ(bed().sourceStart.cmTime(), seconds(95.7));
  EXPECT_FALSE(state->statusMessage());  // the progress text is taken down
}

// One clip per lane: a base clip of `length` seconds, an overlay clip, and an audio clip linked to
// the base clip.
VideoProject lanes(std::int64_t length, double bpm) {
  VideoClip base = clipAt(sec(0), sec(length));
  VideoClip audio = clipAt(sec(0), sec(length));
  const auto link = platform::UUID::random();
  base.linkID = link;
  audio.linkID = link;
  VideoProject p = projectWith({trackOf(VideoTrack::Kind::video, {base}), trackOf(VideoTrack::Kind::audio, {audio}),
                                trackOf(VideoTrack::Kind::video, {clipAt(sec(0), sec(2))}, true)});
  p.beatGrid = BeatGrid(bpm, platform::kCMTimeZero, 4);
  return p;
}

TEST_F(ViziCommandTest, CutOnBeatsSplitsEveryVideoLaneAndThinsLongTimelines) {
  state->cutOnBeats(false);
  EXPECT_EQ(status(), "Tap a tempo first (Ctrl+K)");

  state->installReplacementProject(lanes(60, 120));
  EXPECT_EQ(state->videoTrackIndices(), (std::vector<int>{0, 2}));
  state->setStatusMessage(std::nullopt);
  state->cutOnBeats(false);
  // 121 beats over 0…60 s; those on the ends cut nothing.
  EXPECT_EQ(state->project().tracks[0].clips.size(), 120u);
  EXPECT_EQ(state->project().tracks[1].clips.size(), 120u);  // linked audio follows
  // Beats at 0.5, 1 and 1.5 s fall inside the 2 s overlay: three cuts, four clips.
  EXPECT_EQ(state->project().tracks[2].clips.size(), 4u);
  EXPECT_FALSE(state->statusMessage());

  // 300 s hold 601 beats; every second one leaves 301, which is the number reported. The two on
  // the ends cut nothing, so 299 cuts make 300 clips.
  state->installReplacementProject(lanes(300, 120));
  state->cutOnBeats(false);
  EXPECT_EQ(status(), "Long timeline — cut every 2 beats (301 cuts)");
  EXPECT_EQ(state->project().tracks[0].clips.size(), 300u);

  // Selected lane only: the overlay's clip; a beat on its end falls to nothing.
  state->installReplacementProject(lanes(60, 60));
  state->setSelectedClipID(state->project().tracks[2].clips[0].id);
  state->cutOnBeats(true);
  EXPECT_EQ(state->project().tracks[2].clips.size(), 2u);
  EXPECT_EQ(state->project().tracks[0].clips.size(), 1u);
  state->setBeatCutInterval(BeatController::BeatCutInterval::perBar);
  // With no selection the call for the selected lane still cuts the base lane. Bars of four 1 s
  // beats give 14 inner cuts in 60 s, so 15 clips.
  state->setSelectedClipID(std::nullopt);
  state->cutOnBeats(true);
  EXPECT_EQ(state->project().tracks[0].clips.size(), 15u);  // a cut every 4 s
}

TEST_F(ViziCommandTest, ABeatOnAClipsEndCutsTheNextClip) {
  VideoProject p = projectWith({trackOf(VideoTrack::Kind::video, {clipAt(sec(0), sec(1)), clipAt(sec(1), sec(2))})});
  p.beatGrid = BeatGrid(60, platform::kCMTimeZero, 4);
  state->installReplacementProject(p);
  state->cutOnBeats(false);
  // The beat at 1 s is the end of one clip and the start of the next and adds no piece; the beat
  // at 2 s cuts the second clip, which runs from 1 to 3 s.
  const auto starts = test::starts(state->project().tracks[0]);
  EXPECT_EQ(starts, (std::vector<CMTime>{sec(0), sec(1), sec(2)}));
}

}  // namespace
}  // namespace tamrin::test

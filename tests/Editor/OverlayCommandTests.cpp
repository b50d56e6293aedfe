/*
 * Edits titles, stickers, markers, the caption style and the progress bar through the editor state
 * and checks what reaches the project. The project revision is the main probe: it is read before
 * an edit and compared afterwards, so a refused edit leaves it alone and a write raises it by one.
 * Edits change the state's own project and not the local copies, so tests use the copies for ids
 * and expected values and read results back from the state.
 */
#include "Editor/CommandFixture.h"

namespace tamrin::test {
namespace {

using platform::CMTimeMake;
using platform::UUID;
using OverlayCommandTest = CommandFixture;

// Gives the raw value and timescale, for checks where the representation counts: 1500/600 and 5/2
// are the same time but different pairs.
std::pair<std::int64_t, std::int32_t> stored(const CodableCMTime& t) { return {t.value, t.timescale}; }

TEST_F(OverlayCommandTest, ANewTitleStartsAtThePlayheadAndTakesTheSelection) {
  ThreeClips f;
  state->setProject(f.project);
  // 1500/600 is 2.5 s. The new title takes this time over with its timescale unchanged and lasts
  // 1800/600, which is 3 s.
  playheadAt(CMTimeMake(1500, 600));
  state->setSelectedClipID(f.videoA);
  state->addTitle();
  ASSERT_EQ(state->project().titles.size(), 1u);
  const Title& t = state->project().titles[0];
  EXPECT_EQ(t.text, "Title");
  EXPECT_EQ(stored(t.start), std::make_pair(std::int64_t{1500}, 600));
  EXPECT_EQ(stored(t.duration), std::make_pair(std::int64_t{1800}, 600));
  EXPECT_EQ(t.position, TitlePosition::lowerThird);
  EXPECT_EQ(t.fontScale, 0.08);
  EXPECT_EQ(t.alignment, TitleAlignment::center);
  EXPECT_FALSE(t.pin || t.fontName || t.offset());
  EXPECT_EQ(state->selectedTitleID(), t.id);
  EXPECT_TRUE(state->selectedClipIDs().empty());

  // A sticker selection is cleared the same way; clearing the title touches nothing else.
  state->setSelectedStickerID(UUID::random());
  state->addTitle();
  EXPECT_FALSE(state->selectedStickerID());
  // The random id belongs to no sticker in the project, yet it stays selected: the setter does not
  // look it up.
  state->setSelectedStickerID(UUID::random());
  state->setSelectedTitleID(std::nullopt);
  EXPECT_TRUE(state->selectedStickerID());
}

TEST_F(OverlayCommandTest, TitleTimesLandOnWholeFrames) {
  struct Case {
    std::int32_t fps;
    bool ntsc;
    bool isStart;
    double seconds;
    std::int64_t value;
    std::int32_t timescale;
  };
  // In the ntsc row, 1 s is 30000/1001, about 29.97 frames. That rounds to 30, and 30 × 1001 gives
  // 30030/30000, so the title starts at 1.001 s and not at 1 s.
  const Case cases[] = {
      {30, false, false, 0.05, 2, 30},       // 1.5 frames rounds away from zero
      {30, false, false, 0, 1, 30},          // never shorter than one frame
      {30, false, true, -3, 0, 1},           // before zero is zero
      {30, true, true, 1, 30030, 30000},     // 30 frames of 1001/30000 s
      {25, false, true, 0.5, 13, 25},        // 12.5 frames → 13
  };
  for (const auto& c : cases) {
    VideoProject p;
    p.fps = c.fps;
    p.ntsc = c.ntsc;
    // Starts at 1 s and lasts 3 s, which differs from the expected value in each row, so a call
    // that did nothing would fail.
    Title t(UUID::random(), "x", CMTimeMake(600, 600), CMTimeMake(1800, 600));
    p.titles.push_back(t);
    state->setProject(p);
    if (c.isStart) {
      state->setTitleStart(t.id, c.seconds);
    } else {
      state->setTitleDuration(t.id, c.seconds);
    }
    const Title& now = state->project().titles[0];
    const auto time = (c.isStart ? now.start : now.duration).cmTime();
    // Compares the times and not their fields, so a result held in another timescale still passes.
    EXPECT_EQ(platform::CMTimeCompare(time, CMTimeMake(c.value, c.timescale)), 0) << c.fps << " " << c.seconds;
    // The other field is kept.
    EXPECT_EQ(c.isStart ? now.duration : now.start, c.isStart ? t.duration : t.start);
  }
}

TEST_F(OverlayCommandTest, NonFiniteTimesAndNumbersLeaveTheProjectAlone) {
  VideoProject p;
  Title t(UUID::random(), "x", CMTimeMake(0, 600), CMTimeMake(1800, 600));
  Sticker s(UUID::random(), MediaReference(), CMTimeMake(0, 600), CMTimeMake(1800, 600));
  p.titles.push_back(t);
  p.stickers.push_back(s);
  state->setProject(p);
  const auto revision = state->currentProjectRevision();
  for (double bad : {kNaN, kInf, -kInf}) {
    state->setTitleStart(t.id, bad);
    state->setTitleDuration(t.id, bad);
    state->setStickerStart(s.id, bad);
    state->setStickerDuration(s.id, bad);
    // The callback does set the bad number, so what has to be refused is the outcome of the
    // callback and not an argument. A setter that checks its seconds would not cover this path.
    state->updateSticker(s.id, [&](Sticker& x) { x.scale = bad; });
    state->updateTitle(t.id, [&](Title& x) { x.fontScale = bad; });
  }
  EXPECT_EQ(state->currentProjectRevision(), revision);
  EXPECT_EQ(state->project(), p);
}

// The tracking controller's title edits and the caption-style facade take the same guard as the
// inspector: a number the document cannot hold is never written, so saving still works.
TEST_F(OverlayCommandTest, HostAndFacadeEditsNeverWriteANonFiniteNumber) {
  VideoProject p;
  Title t(UUID::random(), "x", CMTimeMake(0, 600), CMTimeMake(1800, 600));
  p.titles.push_back(t);
  state->setProject(p);
  const auto revision = state->currentProjectRevision();
  // Each entry puts the bad number in a different field, one of them inside a nested colour, so a
  // guard that covered only the font scale would be caught. The names serve as failure messages.
  const std::pair<const char*, std::function<void(double)>> edits[] = {
      {"title font scale", [&](double bad) { state->mutateTitle(t.id, [&](Title& x) { x.fontScale = bad; }); }},
      {"title outline", [&](double bad) { state->mutateTitle(t.id, [&](Title& x) { x.outlineWidth = bad; }); }},
      {"caption font scale", [&](double bad) { state->updateCaptionStyle([&](CaptionStyle& c) { c.fontScale = bad; }); }},
      {"caption colour", [&](double bad) { state->updateCaptionStyle([&](CaptionStyle& c) { c.highlightColor.g = bad; }); }},
      {"caption background",
       [&](double bad) { state->updateCaptionStyle([&](CaptionStyle& c) { c.backgroundOpacity = bad; }); }},
  };
  for (const auto& [name, edit] : edits) {
    for (double bad : {kNaN, kInf, -kInf}) edit(bad);
    EXPECT_EQ(state->currentProjectRevision(), revision) << name;
  }
  EXPECT_EQ(state->project(), p);
  EXPECT_NO_THROW((void)state->project().encodedData());

  // Finite edits still go through, one write each.
  state->mutateTitle(t.id, [](Title& x) { x.fontScale = 0.2; });
  state->updateCaptionStyle([](CaptionStyle& c) { c.fontScale = 0.1; });
  // Exactly two more than before the rejected edits: none of those left a write behind, and each
  // finite edit made one.
  EXPECT_EQ(state->currentProjectRevision(), revision + 2);
  EXPECT_EQ(state->project().titles[0].fontScale, 0.2);
  EXPECT_EQ(state->project().captionStyle.fontScale, 0.1);
}

TEST_F(OverlayCommandTest, AStyleChangesTheLookOfATitleAndNothingElse) {
  VideoProject p;
  // Position, font and size are set to values of the title's own, and the offset too, so the
  // checks below can tell what the style replaces from what it leaves.
  Title t(UUID::random(), "Hello", CMTimeMake(600, 600), CMTimeMake(1800, 600), TitlePosition::center, 0.2);
  t.fontName = "DejaVu Sans";
  t.setOffset(TitleOffset(0.1, -0.2));
  p.titles.push_back(t);
  state->setProject(p);
  // at() throws if the library holds fewer than two styles, which fails the test instead of
  // reading past the end.
  const TitleStyle style = TitleStyleLibrary::builtIn().at(1);
  state->setStatusMessage("before");
  const auto revision = state->currentProjectRevision();
  // An id that matches no title makes this a no-op: no write and no status. removeTitle differs
  // here, as it writes even for an unknown id.
  state->applyTitleStyle(style, UUID::random());
  EXPECT_EQ(state->currentProjectRevision(), revision);
  EXPECT_EQ(status(), "before");

  state->applyTitleStyle(style, t.id);
  const Title& styled = state->project().titles[0];
  EXPECT_EQ(styled.text, "Hello");
  EXPECT_EQ(styled.start, t.start);
  EXPECT_EQ(styled.duration, t.duration);
  EXPECT_EQ(styled.offset(), t.offset());
  EXPECT_EQ(styled.fontScale, style.fontScale);
  EXPECT_EQ(styled.position, style.position);
  EXPECT_EQ(styled.backgroundOpacity, style.backgroundOpacity);
  EXPECT_EQ(styled.fontName, style.fontName);
  // The lookup goes by appearance, so it finds the style although text, times and offset are still
  // the title's own.
  EXPECT_EQ(TitleStyleLibrary::matchingStyle(styled), style);
  EXPECT_EQ(status(), "Applied \u201c" + style.name + "\u201d style");
}

TEST_F(OverlayCommandTest, RemovingTitlesAndStickersAlwaysWritesAndClearsTheirSelection) {
  VideoProject p;
  Title t(UUID::random(), "x", CMTimeMake(0, 600), CMTimeMake(1800, 600));
  p.titles.push_back(t);
  state->setProject(p);
  state->setSelectedTitleID(t.id);
  auto revision = state->currentProjectRevision();
  // Nothing is removed, yet the revision goes up by one. The selection stays because it names
  // another title.
  state->removeTitle(UUID::random());
  EXPECT_EQ(state->currentProjectRevision(), revision + 1);
  EXPECT_EQ(state->selectedTitleID(), t.id);
  state->removeTitle(t.id);
  EXPECT_TRUE(state->project().titles.empty());
  EXPECT_FALSE(state->selectedTitleID());
  // The lane count still reads 1 with no overlays left, so only hasOverlayLane tells whether there
  // is one.
  EXPECT_EQ(state->overlayLaneCount(), 1);
  EXPECT_FALSE(state->hasOverlayLane());
}

TEST_F(OverlayCommandTest, JumpsGoStrictlyPastThePlayhead) {
  VideoProject p = projectWith({trackOf(VideoTrack::Kind::video, {clipAt(sec(0), sec(10))})});
  for (int s : {2, 5}) p.markers.push_back(Marker(UUID::random(), sec(s), "", MarkerKind::generic));
  state->setProject(p);
  // The playhead sits exactly on the first marker, so the next jump must go to 5 s and not stay at
  // 2 s.
  playheadAt(sec(2));
  state->jumpToNextMarker();
  EXPECT_EQ(platform::CMTimeCompare(state->playback().currentTime.value(), sec(5)), 0);
  // No marker lies beyond 5 s, so the playhead stays where it is and does not wrap round to the
  // first.
  state->jumpToNextMarker();
  EXPECT_EQ(platform::CMTimeCompare(state->playback().currentTime.value(), sec(5)), 0);
  state->jumpToPreviousMarker();
  EXPECT_EQ(platform::CMTimeCompare(state->playback().currentTime.value(), sec(2)), 0);
  const auto revision = state->currentProjectRevision();
  state->clearMarkers();
  // The second call finds no markers but still counts as a write, hence the revision plus two.
  state->clearMarkers();
  EXPECT_EQ(state->currentProjectRevision(), revision + 2);
  EXPECT_EQ(status(), "Cleared all markers");
}

// --- Progress bar ---------------------------------------------------------------------------------

TEST_F(OverlayCommandTest, TheProgressBarIsOneWellKnownSticker) {
  ThreeClips f;
  state->setProject(f.project);
  state->setProgressOverlayEnabled(true);
  ASSERT_TRUE(state->hasProgressOverlay());
  // Refers into the state's project, so it is used only up to the next edit, which may replace the
  // stickers.
  const Sticker& bar = state->project().stickers.back();
  // The id is a constant and not random, which is how the bar can be recognised among the other
  // stickers.
  EXPECT_EQ(bar.id.uuidString(), "70726F67-7265-7373-0000-4F564C415930");
  EXPECT_EQ(bar.animation, TitleAnimation::progressFill);
  EXPECT_EQ(bar.scale, 1.0);
  EXPECT_EQ(bar.source.lastKnownPath, "");
  EXPECT_EQ(platform::CMTimeCompare(bar.duration.cmTime(), sec(4)), 0);
  ASSERT_TRUE(state->progressOverlayStyle());
  EXPECT_EQ(state->progressOverlayStyle()->heightFraction(), 0.008);
  EXPECT_EQ(state->progressOverlayStyle()->color, RGBColor::white());

  // Switching on a bar that is already on adds no second one.
  state->setProgressOverlayEnabled(true);
  EXPECT_EQ(state->project().stickers.size(), 1u);

  struct Case {
    double height, stored;
  };
  // Heights are held between 0.002 and 0.08 of the frame: 0.5 comes down to 0.08, 0.0001 goes up
  // to 0.002, and 0.03 is kept.
  for (const auto& c : {Case{0.5, 0.08}, Case{0.0001, 0.002}, Case{0.03, 0.03}}) {
    state->setProgressOverlay(ViziState::ProgressOverlayField::heightField(c.height));
    EXPECT_EQ(state->progressOverlayStyle()->heightFraction(), c.stored) << c.height;
  }
  const auto revision = state->currentProjectRevision();
  // A value that is not finite is refused outright and not moved to the nearest limit, so nothing
  // is written.
  state->setProgressOverlay(ViziState::ProgressOverlayField::heightField(kNaN));
  state->setProgressOverlay(ViziState::ProgressOverlayField::colorField({kInf, 0, 0}));
  EXPECT_EQ(state->currentProjectRevision(), revision);
}

TEST_F(OverlayCommandTest, AColourWithoutABarAddsItFirstAndOffRemovesEveryCopy) {
  state->setProject(VideoProject());
  const auto revision = state->currentProjectRevision();
  state->setProgressOverlay(ViziState::ProgressOverlayField::colorField({1, 0, 0.5}));
  // Two writes: one adds the bar with its default height of 0.008, the next sets the colour.
  EXPECT_EQ(state->currentProjectRevision(), revision + 2);
  EXPECT_EQ(state->progressOverlayStyle()->color, (RGBColor{1, 0, 0.5}));
  EXPECT_EQ(state->progressOverlayStyle()->heightFraction(), 0.008);

  // A loaded document with two bars and one without a style: only the first is edited, both go.
  VideoProject p;
  Sticker bare(ProgressOverlay::synthesizedStickerID(), MediaReference(), sec(0), sec(1));
  Sticker other(UUID::random(), MediaReference(), sec(0), sec(1));
  p.stickers = {bare, other, bare};
  state->setProject(p);
  // The first sticker with the bar's id has no style, so there is none to report even though the
  // bar exists.
  EXPECT_FALSE(state->progressOverlayStyle());
  state->setProgressOverlay(ViziState::ProgressOverlayField::colorField({0, 1, 0}));
  // The bar had no style to change, so the colour edit starts from the default one, which is where
  // the height comes from.
  EXPECT_EQ(state->project().stickers[0].progressBar->heightFraction(), 0.008);
  EXPECT_FALSE(state->project().stickers[2].progressBar);
  state->setProgressOverlayEnabled(false);
  // Removal goes by the bar's id, so the sticker with a random id between the two bars is kept.
  ASSERT_EQ(state->project().stickers.size(), 1u);
  EXPECT_EQ(state->project().stickers[0].id, other.id);
}

}  // namespace
}  // namespace tamrin::test

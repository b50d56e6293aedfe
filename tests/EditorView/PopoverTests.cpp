// The project bar's popovers opened from their pills in the real window and used with the mouse
// and keyboard; what they show is read back from their controls and the accessibility tree.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include "EditorWindowFixture.h"
#include "UI/EditorView/ProjectBar.h"
#include "UI/Popovers/BeatPopover.h"
#include "UI/Popovers/EditingPopover.h"
#include "UI/Popovers/ExportPopover.h"
#include "UI/Popovers/MusicPopover.h"
#include "UI/Popovers/MusicStartPicker.h"
#include "UI/Popovers/ProgressOverlayPopover.h"
#include "UI/Popovers/SpokenSlider.h"

namespace tamrin {
namespace {

using test::EditorWindowTest;
using test::runCommand;
using Flag = EditorView::Flag;

// Opens popovers the way a user does, by clicking their pills, and lets the window settle after
// each step so that tests can check at once. makeView has to run before bar() or open() is used.
class PopoverTest : public EditorWindowTest {
 protected:
  ProjectBar& bar() { return *view->findChild<ProjectBar*>(); }
  // Clicks the pill and returns the popover's content once it shows.
  template <class Content>
  Content& open(EditorPillButton& pill, Flag flag) {
    // The checks are EXPECT because ASSERT can't be used in a function that returns a value. The
    // reference lasts only as long as the popover: after closing it, call open() again for the new
    // content.
    QTest::mouseClick(&pill, Qt::LeftButton);
    settle();
    EXPECT_TRUE(view->flag(flag));
    QWidget* popover = bar().popover(flag);
    EXPECT_NE(popover, nullptr);
    EXPECT_TRUE(popover && popover->isVisible());
    auto* content = popover ? popover->findChild<Content*>() : nullptr;
    EXPECT_NE(content, nullptr);
    return *content;
  }
  // At the box of a checkbox, the middle of anything else.
  static void click(QAbstractButton& button) {
    // QCheckBox takes clicks only on its box and text, so in a wide row the middle may miss; x = 8
    // lands on the box.
    const bool box = qobject_cast<QCheckBox*>(&button) != nullptr;
    QTest::mouseClick(&button, Qt::LeftButton, {}, box ? QPoint(8, button.height() / 2) : button.rect().center());
    settle();
  }
  static void choose(QComboBox& box, const QString& text) {
    const int index = box.findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    box.setCurrentIndex(index);
    // setCurrentIndex alone does not send `activated`, which Qt keeps for a user's choice, so it
    // is sent by hand.
    Q_EMIT box.activated(index);
    settle();
  }
  // The window over a project whose music bed is a song sox makes with `synthesis`.
  void makeViewWithSong(const std::string& synthesis) {
    const auto song = dir / "song.wav";
    runCommand("sox -n -r 8000 -c 1 '" + song.string() + "' " + synthesis);
    makeView();
    // A copy is changed and set back whole, so the state sees one change.
    auto project = state->project();
    MusicBed bed;
    bed.source = MediaReference::make(song);
    project.music = bed;
    state->setProject(project);
    settle();
  }
  // Writes the tempo past the stepper, so tests can start from its ends or from a fraction.
  void setGrid(double bpm) {
    auto project = state->project();
    BeatGrid grid;
    grid.bpm = bpm;
    project.beatGrid = grid;
    state->setProject(project);
    settle();
  }
};

TEST_F(PopoverTest, EditingChecksFollowTheFlagsBothWaysWithoutUndoSteps) {
  makeView();
  auto& editing = open<EditingPopover>(bar().editingPill(), Flag::showEditing);
  EXPECT_TRUE(editing.snapping().isChecked());
  EXPECT_FALSE(editing.blade().isChecked());
  EXPECT_FALSE(editing.ripple().isChecked());

  // One tick changes its own flag and leaves the other two alone.
  click(editing.ripple());
  EXPECT_TRUE(state->rippleEnabled());
  EXPECT_TRUE(state->snapEnabled());
  EXPECT_FALSE(state->bladeMode());
  click(editing.snapping());
  EXPECT_FALSE(state->snapEnabled());
  EXPECT_FALSE(state->canUndo()) << "editor settings, not project edits";

  // The blade switched on from the menu shows at once.
  state->toggleBlade();
  settle();
  EXPECT_TRUE(editing.blade().isChecked());

  // Dismissing clears the flag once.
  bar().popover(Flag::showEditing)->close();
  // `editing` is not to be used from here on: the bar has let go of its popover.
  settle();
  EXPECT_FALSE(view->flag(Flag::showEditing));
  EXPECT_EQ(bar().popover(Flag::showEditing), nullptr);
}

TEST_F(PopoverTest, BeatStepperStartsAt120AndStaysWithinItsRange) {
  makeView();
  auto& beat = open<BeatPopover>(bar().beatPill(), Flag::showBeat);
  EXPECT_EQ(beat.tempo().text(), QStringLiteral("120 BPM (tap to set)"));
  EXPECT_EQ(beat.clearButton(), nullptr);
  // Without a grid the popover only shows 120; the first press makes the grid, at 120 + 1 = 121.
  click(beat.raise());
  ASSERT_TRUE(state->project().beatGrid.has_value());
  EXPECT_EQ(state->project().beatGrid->bpm, 121);
  EXPECT_EQ(beat.tempo().text(), QStringLiteral("121 BPM"));
  EXPECT_NE(beat.clearButton(), nullptr);

  setGrid(30);
  // 30 is the lowest tempo: the button is disabled, and a click on it changes nothing.
  EXPECT_FALSE(beat.lower().isEnabled());
  click(beat.lower());
  EXPECT_EQ(state->project().beatGrid->bpm, 30);
  setGrid(300);
  EXPECT_FALSE(beat.raise().isEnabled());
  // The text is rounded, the stored tempo is not: 127.6 reads 128, and a step up from 127.3 gives
  // 128.3, not 128.
  setGrid(127.6);
  EXPECT_EQ(beat.tempo().text(), QStringLiteral("128 BPM"));
  setGrid(127.3);
  click(beat.raise());
  EXPECT_DOUBLE_EQ(state->project().beatGrid->bpm, 128.3);

  // Undoing back to no grid while open.
  state->clearBeatGrid();
  settle();
  EXPECT_EQ(beat.tempo().text(), QStringLiteral("120 BPM (tap to set)"));
  EXPECT_EQ(beat.clearButton(), nullptr);
}

TEST_F(PopoverTest, BeatIntervalAndDetectionButton) {
  makeView();
  auto& beat = open<BeatPopover>(bar().beatPill(), Flag::showBeat);
  EXPECT_EQ(beat.detect().text(), QStringLiteral("Auto Detect Tempo"));
  EXPECT_TRUE(beat.detect().isEnabled());
  // The flag is set by hand and no detection runs, so the busy state lasts as long as the checks
  // need.
  state->beat.isDetectingBPM.set(true);
  settle();
  EXPECT_EQ(beat.detect().text(), QStringLiteral("Detecting Tempo…"));
  EXPECT_FALSE(beat.detect().isEnabled());
  EXPECT_TRUE(beat.raise().isEnabled());
  state->beat.isDetectingBPM.set(false);
  settle();

  choose(beat.interval(), QStringLiteral("Every Bar"));
  EXPECT_EQ(state->beatCutInterval(), BeatController::BeatCutInterval::perBar);
  bar().popover(Flag::showBeat)->close();
  settle();
  // A second popover, opened after the first has closed, shows that the choice outlives the
  // controls it was made with.
  auto& again = open<BeatPopover>(bar().beatPill(), Flag::showBeat);
  EXPECT_EQ(again.interval().currentText(), QStringLiteral("Every Bar"));
}

// Answers only when the test lets it.
class HeldSuggester final : public MusicSectionSuggesting {
 public:
  platform::Task<std::optional<platform::CMTime>> suggestStart(std::filesystem::path, platform::CMTime) override {
    // Blocks the thread that runs it until release(), so that must not be the test's own.
    // get_future may be called once per promise, hence one suggestion per object.
    release_.get_future().wait();
    co_return std::nullopt;
  }
  // Call it exactly once: a second set_value throws, and without any call the waiting thread never
  // goes on.
  void release() { release_.set_value(); }

 private:
  std::promise<void> release_;
};

// A popover is a window of its own: it must bring the dark scheme with it, or its white texts
// vanish on the platform's light window colour.
TEST_F(PopoverTest, PopoversAreDarkAndShowTheirTextsWhole) {
  makeView();
  // Checks one open popover and then closes it, which leaves the window ready for the next pill.
  const auto check = [&](QWidget& content, Flag flag) {
    QWidget* popover = bar().popover(flag);
    ASSERT_NE(popover, nullptr);
    const QImage image = popover->grab().toImage();
    EXPECT_LT(image.pixelColor(6, image.height() / 2).lightness(), 80) << "the popover's own fill";
    // The heading is the first label: its glyphs are much lighter than the fill behind them.
    auto* heading = content.findChild<QLabel*>();
    ASSERT_NE(heading, nullptr);
    const QImage text = heading->grab().toImage();
    // The lightest pixel, not the average: the glyphs cover little of the label, and the fill
    // would swamp them.
    int lightest = 0;
    for (int y = 0; y < text.height(); ++y)
      for (int x = 0; x < text.width(); ++x) lightest = std::max(lightest, text.pixelColor(x, y).lightness());
    EXPECT_GT(lightest - image.pixelColor(6, image.height() / 2).lightness(), 70);
    // Whole: every button as wide as its text needs, every wrapped text as tall as its lines.
    for (auto* button : content.findChildren<QPushButton*>()) {
      // Hidden controls may never have been laid out, so their sizes say nothing.
      if (!button->isVisibleTo(popover)) continue;
      EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
    }
    for (auto* label : content.findChildren<QLabel*>()) {
      if (!label->isVisibleTo(popover) || !label->wordWrap()) continue;
      EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
    }
    popover->close();
    settle();
  };
  // open() runs first, as an argument, so the popover is on show when the check looks it up.
  check(open<MusicPopover>(bar().musicPill(), Flag::showMusic), Flag::showMusic);
  check(open<BeatPopover>(bar().beatPill(), Flag::showBeat), Flag::showBeat);
  check(open<EditingPopover>(bar().editingPill(), Flag::showEditing), Flag::showEditing);
}

TEST_F(PopoverTest, MusicShowsTheBedDuckingAndRemovalCancelsASuggestion) {
  makeView();
  auto& music = open<MusicPopover>(bar().musicPill(), Flag::showMusic);
  EXPECT_FALSE(music.showsBed());
  EXPECT_TRUE(music.addButton().isVisible());

  const auto song = dir / "Summer Song.wav";
  runCommand("sox -n -r 8000 -c 1 '" + song.string() + "' synth 3 sine 440");
  auto project = state->project();
  MusicBed bed;
  bed.source = MediaReference(std::nullopt, song.string(), std::string());
  bed.gain = 0.7;
  project.music = bed;
  state->setProject(project);
  settle();
  ASSERT_TRUE(music.showsBed());
  EXPECT_EQ(music.name().accessibleName(), QStringLiteral("Summer Song.wav"));
  EXPECT_NE(music.picker(), nullptr);
  EXPECT_FALSE(music.showsDuckRow());

  click(music.ducking());
  EXPECT_TRUE(state->project().music->ducksUnderDialogue);
  EXPECT_TRUE(music.showsDuckRow());
  EXPECT_EQ(music.duckAmountText().text(), QStringLiteral("−70%"));
  // The slider counts in thousandths: 250 is a gain of 0.25.
  music.volume().setValue(250);
  settle();
  EXPECT_DOUBLE_EQ(state->project().music->gain, 0.25);

  // An empty timeline has no length to suggest for.
  const auto before = state->project();
  click(music.picker()->suggestButton());
  EXPECT_EQ(state->statusMessage(), "Choose a vizi length before suggesting a music section");
  EXPECT_EQ(state->project(), before);

  // Remove while a suggestion runs cancels it.
  auto withDuration = state->project();
  // The tracks of the bars project give the timeline a length, so the next suggestion can start.
  withDuration.tracks = barsProject().tracks;
  state->setProject(withDuration);
  // Held back, so the suggestion is still running when the bed is removed.
  auto suggester = std::make_shared<HeldSuggester>();
  state->suggestMusicSection(platform::CMTimeMake(2, 1), suggester);
  settle();
  ASSERT_TRUE(state->isSuggestingMusicSection()) << state->statusMessage().value_or("");
  EXPECT_EQ(music.picker()->suggestButton().text(), QStringLiteral("Cancel Suggestion"));
  click(music.removeButton());
  EXPECT_FALSE(state->isSuggestingMusicSection());
  // Released even after the cancel, or the thread blocked in suggestStart would never end.
  suggester->release();
  EXPECT_FALSE(state->project().music.has_value());
  EXPECT_FALSE(music.showsBed());
}

// Ticking "Duck under dialogue" while the popover is open adds the Duck row and its explanation:
// the popover grows to hold them, each row below the one before it and inside the frame; the
// popover shrinks back when they go.
TEST_F(PopoverTest, MusicRowsShownWhileOpenGetTheirOwnHeight) {
  makeViewWithSong("synth 3 sine 440");
  auto& music = open<MusicPopover>(bar().musicPill(), Flag::showMusic);
  QWidget* popover = bar().popover(Flag::showMusic);
  ASSERT_TRUE(music.showsBed());
  // The height without the Duck row; the popover itself is open already.
  const int closedHeight = popover->height();

  const auto rowsStackInside = [&] {
    QWidget* bedRows = music.removeButton().parentWidget();
    QLayout* rows = bedRows->layout();
    // Carries the first free line down from row to row. QRect::bottom() is the last line inside
    // the rect, so a row at 0 that is 20 high ends at 19 and moves this to 20.
    int below = 0;
    for (int i = 0; i < rows->count(); ++i) {
      QLayoutItem* item = rows->itemAt(i);
      // A hidden row keeps its item in the layout but takes no space; its old geometry could look
      // like an overlap.
      if (item->isEmpty()) continue;
      const QRect place = item->geometry();
      EXPECT_GE(place.top(), below) << "row " << i << " overlaps the one above it";
      // A wrapped text is held to the height it needs at the width it really got; its minimum size
      // could ask for too little.
      EXPECT_GE(place.height(), item->widget() && item->widget()->hasHeightForWidth()
                                    ? item->widget()->heightForWidth(place.width())
                                    : item->minimumSize().height())
          << "row " << i;
      below = place.bottom() + 1;
    }
    // The rows sit in a widget of their own, so their end is mapped into the popover before it is
    // compared with the 12 pixels of padding.
    const QPoint end = bedRows->mapTo(popover, QPoint(0, below));
    EXPECT_LE(end.y(), popover->height() - 12) << "the last row ends inside the popover's padding";
  };

  click(music.ducking());
  ASSERT_TRUE(music.showsDuckRow());
  rowsStackInside();
  EXPECT_GT(popover->height(), closedHeight);

  click(music.ducking());
  ASSERT_FALSE(music.showsDuckRow());
  rowsStackInside();
  // Exactly the old height: no empty space stays behind.
  EXPECT_EQ(popover->height(), closedHeight);
}

TEST(MusicPopoverText, DuckAmountsAndNames) {
  // The minus sign stays even at 0, and a missing amount reads as 70 percent.
  EXPECT_EQ(MusicPopover::duckAmountLabel(0.7), "−70%");
  EXPECT_EQ(MusicPopover::duckAmountLabel(1), "−100%");
  EXPECT_EQ(MusicPopover::duckAmountLabel(0), "−0%");
  EXPECT_EQ(MusicPopover::duckAmountLabel(std::nullopt), "−70%");
  MusicBed bed;
  // A name given with the media comes before the one in its path.
  bed.source = MediaReference(std::nullopt, "/a/b/track.wav", std::string("My Track"));
  EXPECT_EQ(MusicPopover::bedName(bed), "My Track");
  bed.source = MediaReference(std::nullopt, "/a/b/track.wav", std::nullopt);
  EXPECT_EQ(MusicPopover::bedName(bed), "track.wav");
}

TEST(MusicStartPickerMath, LabelsAndResolvedStarts) {
  // Tenths are cut, not rounded: 75.38 s is 1 min 15.38 s, shown as 15.3 and not 15.4. There is no
  // hours field, so an hour reads 60:00.0.
  EXPECT_EQ(MusicStartPicker::startLabel(75.38), "In at 1:15.3");
  EXPECT_EQ(MusicStartPicker::startLabel(5), "In at 0:05.0");
  EXPECT_EQ(MusicStartPicker::startLabel(3600), "In at 60:00.0");
  // 200 s at 600 ticks a second is 120000 ticks, and 0.3 of that is 36000. Without a grid the
  // place stays where it is.
  const auto song = platform::CMTimeMake(200 * 600, 600);
  EXPECT_EQ(MusicStartPicker::resolvedStart(0.3, song, std::nullopt, true, platform::kCMTimeZero),
            platform::CMTimeMake(36000, 600));
  BeatGrid grid;
  // 120 BPM puts a beat every 0.5 s, here counted from 60/600 = 0.1 s. The chosen place is 12.34
  // s, which is 0.24 s after the beat at 12.1 and 0.26 s before the one at 12.6, so 12.1 wins.
  grid.bpm = 120;
  grid.offset = CodableCMTime(platform::CMTimeMake(60, 600));
  const auto snapped = MusicStartPicker::resolvedStart(12.34 / 200, song, grid, true, platform::CMTimeMake(6000, 600));
  EXPECT_NEAR(platform::CMTimeGetSeconds(snapped), 12.1, 1e-9);
  // The right end: one tick before the end.
  EXPECT_EQ(MusicStartPicker::resolvedStart(1, song, std::nullopt, false, platform::kCMTimeZero),
            platform::CMTimeMake(200 * 600 - 1, 600));
}

TEST_F(PopoverTest, ThePickerLoadsTheSongsWaveformAndHandsOverClickedStarts) {
  makeViewWithSong("synth 200 sine 220 tremolo 2 60");
  auto& music = open<MusicPopover>(bar().musicPill(), Flag::showMusic);
  auto* picker = music.picker();
  ASSERT_NE(picker, nullptr);
  auto& strip = picker->strip();
  // Whatever a click does before the waveform arrives, it hands nothing over.
  if (picker->showsLoadingText()) {
    // Reached only if the waveform is not there yet, which depends on timing; the checks further
    // down hold either way.
    EXPECT_EQ(picker->startText().text(), QStringLiteral("In at 0:00.0"));
    QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(strip.width() / 2, 20));
    settle();
    EXPECT_EQ(state->project().music->sourceStart.cmTime(), platform::kCMTimeZero);
  }
  ASSERT_TRUE(waitUntil([&] { return !picker->showsLoadingText(); }));
  EXPECT_NEAR(platform::CMTimeGetSeconds(picker->assetDuration()), 200, 0.1);
  EXPECT_EQ(picker->snapToggle(), nullptr) << "no grid, no snapping";

  // A drag shows its place while it runs; the release hands the start over.
  const int x = static_cast<int>(std::lround(strip.width() * 0.3));
  // The press lands on a whole pixel, so the fraction may miss 0.3 by up to half a pixel; the
  // tolerance is one pixel's worth.
  QTest::mousePress(&strip, Qt::LeftButton, {}, QPoint(x, 20));
  ASSERT_TRUE(picker->dragFraction().has_value());
  EXPECT_NEAR(*picker->dragFraction(), 0.3, 1.0 / strip.width());
  QTest::mouseRelease(&strip, Qt::LeftButton, {}, QPoint(x, 20));
  settle();
  EXPECT_FALSE(picker->dragFraction().has_value());
  // Worked out from the pixel clicked, not from 0.3, so one tick of 1/600 s is tolerance enough.
  const double expected = 200.0 * x / strip.width();
  EXPECT_NEAR(platform::CMTimeGetSeconds(state->project().music->sourceStart.cmTime()), expected, 1.0 / 600);
  EXPECT_EQ(picker->startText().text(), QString::fromStdString(MusicStartPicker::startLabel(
                                            platform::CMTimeGetSeconds(state->project().music->sourceStart.cmTime()))));
}

TEST_F(PopoverTest, ProgressBarToggleColourAndHeightEnds) {
  makeView();
  auto& progress = open<ProgressOverlayPopover>(bar().progressPill(), Flag::showProgress);
  EXPECT_FALSE(progress.toggle().isChecked());
  EXPECT_FALSE(progress.showsStyle());
  click(progress.toggle());
  ASSERT_TRUE(state->hasProgressOverlay());
  EXPECT_EQ(state->progressOverlayStyle()->color, RGBColor::white());
  EXPECT_DOUBLE_EQ(state->progressOverlayStyle()->heightFraction(), 0.008);
  ASSERT_TRUE(progress.showsStyle());
  EXPECT_EQ(progress.shownColor(), QColor(Qt::white));
  auto* spoken = QAccessible::queryAccessibleInterface(&progress.height());
  ASSERT_NE(spoken, nullptr);
  // 0.008 is 0.8 percent, spoken rounded as 1.
  EXPECT_EQ(spoken->text(QAccessible::Value), QStringLiteral("1 percent"));

  progress.height().setFocus();
  // End and Home go to the slider's two limits, height fractions of 0.08 and 0.002.
  QTest::keyClick(&progress.height(), Qt::Key_End);
  settle();
  EXPECT_DOUBLE_EQ(state->progressOverlayStyle()->heightFraction(), 0.08);
  EXPECT_EQ(spoken->text(QAccessible::Value), QStringLiteral("8 percent"));
  QTest::keyClick(&progress.height(), Qt::Key_Home);
  settle();
  EXPECT_DOUBLE_EQ(state->progressOverlayStyle()->heightFraction(), 0.002);

  // The colour is stored without alpha: 0.4 goes in, and the colour shown is opaque.
  progress.chooseColor(QColor::fromRgbF(1, 0, 0, 0.4f));
  settle();
  EXPECT_EQ(state->progressOverlayStyle()->color, (RGBColor{1, 0, 0}));
  EXPECT_EQ(progress.shownColor().alphaF(), 1);
  EXPECT_TRUE(state->canUndo());

  EXPECT_TRUE(view->flag(Flag::showProgress)) << "still open";
  click(progress.toggle());
  EXPECT_FALSE(state->hasProgressOverlay());
  // Switching off drops the style, so the red chosen above does not come back.
  click(progress.toggle());
  EXPECT_EQ(state->progressOverlayStyle()->color, RGBColor::white()) << "starts afresh";
}

TEST_F(PopoverTest, ExportPickersFollowTargetDeliveryAndCodec) {
  makeView();
  openBarsProject();
  auto& exporting = open<ExportPopover>(bar().exportPill(), Flag::showExport);
  EXPECT_EQ(exporting.target().currentText(), QStringLiteral("Standard (H.264)"));
  EXPECT_FALSE(exporting.showsCodecSection());
  EXPECT_FALSE(exporting.hdrNote().isVisibleTo(&exporting));
  EXPECT_TRUE(exporting.exportButton().isEnabled());

  choose(exporting.target(), QStringLiteral("Custom…"));
  ASSERT_TRUE(exporting.showsCodecSection());
  // Custom starts on HEVC, which has no bitrate row; choosing H.264 brings it.
  EXPECT_EQ(exporting.codec().currentText(), QStringLiteral("HEVC"));
  EXPECT_FALSE(exporting.showsBitrateRow());
  choose(exporting.codec(), QStringLiteral("H.264"));
  ASSERT_TRUE(exporting.showsBitrateRow());
  EXPECT_EQ(exporting.bitrateText().text(), QStringLiteral("20"));
  EXPECT_EQ(exporting.bitrate().minimum(), 2);
  EXPECT_EQ(exporting.bitrate().maximum(), 80);
  state->setExportBitrateMbps(12.6);
  settle();
  EXPECT_EQ(exporting.bitrateText().text(), QStringLiteral("13"));

  choose(exporting.target(), QStringLiteral("YouTube"));
  EXPECT_FALSE(exporting.showsCodecSection());
  EXPECT_FALSE(exporting.showsBitrateRow());
  EXPECT_EQ(state->exportCodec(), ExportController::ExportCodecChoice::h264) << "kept while hidden";

  // The target is still YouTube and the stored codec H.264. HDR overrides both, so the codec
  // section comes back, locked, and the bitrate row stays away.
  for (const auto target : {DeliveryTarget::hdrPQ, DeliveryTarget::hdrHLG}) {
    state->modifyProject([target](VideoProject& p) { p.deliveryTarget = target; });
    settle();
    EXPECT_FALSE(exporting.target().isEnabled());
    ASSERT_TRUE(exporting.showsCodecSection());
    EXPECT_FALSE(exporting.codec().isEnabled());
    EXPECT_FALSE(exporting.showsBitrateRow()) << "even for H.264";
    EXPECT_TRUE(exporting.hdrNote().isVisibleTo(&exporting));
    EXPECT_EQ(exporting.hdrNote().text(), QStringLiteral("HDR forces HEVC 10-bit."));
  }

  // Titles alone give nothing to export.
  auto titled = state->project();
  // One title of a second and no tracks: the project is not empty, yet it holds no clip to export.
  titled.tracks = {};
  titled.titles = {Title(platform::UUID::random(), "T", platform::kCMTimeZero, platform::CMTimeMake(1, 1))};
  state->setProject(titled);
  settle();
  EXPECT_FALSE(exporting.exportButton().isEnabled());
}

TEST_F(PopoverTest, ARealExportShowsItsProgressThenRevealAndShare) {
  const auto out = dir / "out.mp4";
  // These stand in for the dialogs and answer at once: the preflight is accepted and the movie
  // goes to `out`, so nothing waits for a user.
  ExportController::Panels panels;
  panels.confirmMoviePreflight = [](const ExportPreflightSummary&) { return true; };
  panels.pickMovieDestination = [out](const VideoProject&, bool) { return std::optional(out); };
  state->exportController().setPanels(panels);
  makeView();
  openBarsProject();
  // A pointer, because the popover closes when the export is started and its content has to be
  // fetched again.
  auto* exporting = &open<ExportPopover>(bar().exportPill(), Flag::showExport);
  EXPECT_FALSE(exporting->showsLastExportRow());
  click(exporting->exportButton());
  EXPECT_FALSE(view->flag(Flag::showExport)) << "closed before the panel";
  // The export may start some time after the click, so it is awaited before the popover is opened
  // again.
  ASSERT_TRUE(waitUntil([&] { return state->isExporting(); }));
  exporting = &open<ExportPopover>(bar().exportPill(), Flag::showExport);
  EXPECT_TRUE(exporting->showsProgress());
  EXPECT_FALSE(exporting->exportButton().isVisibleTo(exporting));
  EXPECT_FALSE(exporting->showsLastExportRow());
  EXPECT_TRUE(exporting->cancelButton().isVisibleTo(exporting));
  // A real encode, so the limit is generous. The popover stays open and has to switch from
  // progress to the last-export row by itself.
  ASSERT_TRUE(waitUntil([&] { return !state->isExporting(); }, std::chrono::seconds(120)));
  settle();
  ASSERT_TRUE(std::filesystem::exists(out)) << state->statusMessage().value_or("");
  EXPECT_FALSE(exporting->showsProgress());
  EXPECT_TRUE(exporting->exportButton().isVisibleTo(exporting));
  ASSERT_TRUE(exporting->showsLastExportRow());
  EXPECT_EQ(exporting->revealButton().font().pointSizeF(), PopoverContent::captionFont(QFont()).pointSizeF());
  EXPECT_EQ(exporting->revealButton().text(), QStringLiteral("Show in File Manager")) << "the desktop's file manager";
  EXPECT_EQ(exporting->shareButton().text(), QStringLiteral("Share…"));
  state->exportController().setPanels({});
}

}  // namespace
}  // namespace tamrin

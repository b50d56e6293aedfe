/*
 * Drives the inspector panel through its fixture, then reads back widget texts, tooltips, pixels
 * and the editor state. A typical test opens a project, selects clips or clicks buttons, and calls
 * settle before looking at the panel, because the panel follows the state and not the test's
 * calls. Two tests compare rendered images, and one builds the clip info rows directly, without a
 * panel. The last test works on real files in a temporary directory and puts its own file chooser
 * into the state, so that relinking runs without a dialog.
 */
#include <QButtonGroup>
#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <QToolButton>

#include "UI/Inspector/InspectorClipCard.h"
#include "UI/Inspector/InspectorClipInfoRows.h"
#include "UI/Inspector/InspectorFramingSection.h"
#include "UI/Inspector/InspectorTitleEditor.h"
#include "Support/TempDir.h"
#include "UI/Inspector/InspectorClipInfoSection.h"
#include "UI/Inspector/InspectorFixture.h"

namespace tamrin::test {
namespace {

using InspectorPanel = InspectorFixture;

// Compared as a whole string, both as text shown on the video tabs and as the tooltip of the
// disabled framing section.
const QString kVideoHint = QStringLiteral("Select a video clip as the primary clip to edit video properties.");

TEST_F(InspectorPanel, NothingSelectedOffersAddTitleWhichOpensTheNewTitlesEditor) {
  openProject();
  show();
  EXPECT_EQ(view->content(), InspectorView::Content::empty);
  EXPECT_TRUE(visibleTexts().contains(QStringLiteral("NO SELECTION")));

  QPushButton* add = nullptr;
  // Looks for the button by its text and skips one that is hidden within the panel, since
  // findChildren also returns hidden widgets.
  for (auto* button : view->findChildren<QPushButton*>())
    if (button->text() == QStringLiteral("Add Title") && button->isVisibleTo(view.get())) add = button;
  ASSERT_NE(add, nullptr);
  click(*add);
  // Must hold before front() is used below, which is undefined on an empty list.
  ASSERT_EQ(state->project().titles.size(), 1u);
  EXPECT_EQ(view->content(), InspectorView::Content::title);
  EXPECT_EQ(view->titleEditor().titleID(), state->project().titles.front().id);
  EXPECT_EQ(view->titleEditor().textField().toPlainText(), QStringLiteral("Title"));

  // A title id that no longer resolves falls through to the empty card.
  state->modifyProject([](VideoProject& p) { p.titles.clear(); });
  settle();
  EXPECT_EQ(view->content(), InspectorView::Content::empty);
}

TEST_F(InspectorPanel, AClipOnTheAudioTrackShowsOnlyTheVideoHintOnVideoTabs) {
  const auto clips = openProject();
  state->setSelectedClipID(clips.audio);
  show();
  // These three tabs edit video properties, so for a clip on an audio track each of them shows the
  // hint.
  for (const auto tab : {ClipTab::look, ClipTab::transition, ClipTab::frame}) {
    state->setClipTab(tab);
    settle();
    EXPECT_TRUE(visibleTexts().contains(kVideoHint)) << rawValue(tab);
  }
  auto& framing = view->clipCard().framing();
  EXPECT_FALSE(framing.isEnabled());
  // The cast relies on the framing section carrying an opacity effect. The section is dimmed as
  // well as disabled.
  EXPECT_DOUBLE_EQ(static_cast<QGraphicsOpacityEffect*>(framing.graphicsEffect())->opacity(), 0.45);
  EXPECT_EQ(framing.toolTip(), kVideoHint);
  EXPECT_FALSE(view->clipCard().pipButton().isEnabled());
  EXPECT_EQ(view->clipCard().pipButton().toolTip(), QStringLiteral("Select a base video clip to make it PiP"));
  EXPECT_FALSE(view->clipCard().copyStyleButton().isEnabled());

  // The info tab also applies to an audio clip, so the hint has to go away here.
  state->setClipTab(ClipTab::info);
  settle();
  EXPECT_FALSE(visibleTexts().contains(kVideoHint));
  EXPECT_TRUE(visibleTexts().contains(QStringLiteral("INFO")));
}

TEST_F(InspectorPanel, TwoClipsShowTheBatchLineAndTheEnableButtonMakesThemUniform) {
  const auto clips = openProject();
  // Starts from a mixed selection, with the first clip enabled and the second not, so that making
  // them uniform is a visible change.
  state->modifyProject([&](VideoProject& p) { p.tracks[0].clips[1].isEnabled = false; });
  state->setSelectedClipID(clips.videoB);
  state->addClipToSelection(clips.videoA);
  show();
  auto& card = view->clipCard();
  EXPECT_EQ(card.batchLine().text(), QStringLiteral("2 selected · compatible edits apply to all"));
  EXPECT_TRUE(card.batchLine().isVisibleTo(view.get()));
  // With at least one selected clip enabled, the button offers to disable. The first click takes
  // the pair from (true, false) to (false, false), and the second to (true, true).
  EXPECT_EQ(card.enableButton().accessibleName(), QStringLiteral("Disable selected clips"));
  EXPECT_EQ(card.pipButton().toolTip(), QStringLiteral("Make Picture-in-Picture (Ctrl+Alt+P)"));

  // Looks both clips up again on each call, so the values come from the project as it is after the
  // latest click.
  const auto enabled = [&] {
    return std::make_pair(state->clip(clips.videoA)->isEnabled, state->clip(clips.videoB)->isEnabled);
  };
  click(card.enableButton());
  EXPECT_EQ(enabled(), std::make_pair(false, false));
  EXPECT_EQ(card.enableButton().accessibleName(), QStringLiteral("Enable selected clips"));
  click(card.enableButton());
  EXPECT_EQ(enabled(), std::make_pair(true, true));

  // The line follows the count as the selection grows and shrinks.
  state->addClipToSelection(clips.audio);
  settle();
  EXPECT_EQ(card.batchLine().text(), QStringLiteral("3 selected · compatible edits apply to all"));
  // Selecting a clip this way replaces the whole selection. One clip is left, and the batch line
  // is hidden.
  state->setSelectedClipID(clips.videoA);
  settle();
  EXPECT_FALSE(card.batchLine().isVisibleTo(view.get()));
  state->addClipToSelection(clips.videoB);
  settle();
  EXPECT_EQ(card.batchLine().text(), QStringLiteral("2 selected · compatible edits apply to all"));
}

TEST_F(InspectorPanel, PasteStyleKeepsItsChoicesAndTargetsTheLane) {
  const auto clips = openProject();
  state->setSelectedClipID(clips.videoA);
  show();
  auto& card = view->clipCard();
  // There is nothing to paste until a style has been copied.
  EXPECT_FALSE(card.pasteStyleButton().isEnabled());
  click(card.copyStyleButton());
  ASSERT_TRUE(card.pasteStyleButton().isEnabled());

  click(card.pasteStyleButton());
  ASSERT_NE(card.pastePopover(), nullptr);
  EXPECT_TRUE(view->showPasteStyle());
  // A window of its own, dark like the panel it comes from.
  EXPECT_LT(card.pastePopover()->grab().toImage().pixelColor(2, 2).lightness(), 80);
  auto boxes = card.pastePopover()->findChildren<QCheckBox*>();
  // The count is asserted because the boxes are picked by index below and their checked states are
  // later compared with a list of five.
  ASSERT_EQ(boxes.size(), 5);
  QPushButton* apply = nullptr;
  for (auto* button : card.pastePopover()->findChildren<QPushButton*>())
    if (button->text() == QStringLiteral("Apply")) apply = button;
  ASSERT_NE(apply, nullptr);
  // With no box checked there is nothing to apply, so Apply is disabled until one is checked
  // again.
  for (auto* box : boxes) box->setChecked(false);
  EXPECT_FALSE(apply->isEnabled());
  boxes[1]->setChecked(true);
  EXPECT_TRUE(apply->isEnabled());
  for (auto* button : card.pastePopover()->findChildren<QAbstractButton*>())
    if (button->text() == QStringLiteral("This lane")) click(*button);
  card.pastePopover()->close();
  settle();
  // Once closed and settled, the popover is gone, so the box and button pointers taken from it
  // must not be used any more.
  EXPECT_EQ(card.pastePopover(), nullptr);
  EXPECT_FALSE(view->showPasteStyle());

  // The choices survive a selection change and reopening; Return applies on the audio lane.
  state->setSelectedClipID(clips.audio);
  settle();
  click(card.pasteStyleButton());
  ASSERT_NE(card.pastePopover(), nullptr);
  // The reopened popover has to be searched afresh, because the earlier boxes belonged to the one
  // that was closed.
  boxes = card.pastePopover()->findChildren<QCheckBox*>();
  std::vector<bool> checked;
  for (auto* box : boxes) checked.push_back(box->isChecked());
  // Box 1 was the one checked again before closing, so it alone comes back checked.
  EXPECT_EQ(checked, (std::vector<bool>{false, true, false, false, false}));
  EXPECT_EQ(view->pasteScope(), InspectorView::PasteStyleScope::thisLane);
  // Kept so that the refused paste can be shown to change nothing in the project.
  const auto before = state->project();
  // Return acts as Apply. With the audio clip selected and the scope set to this lane there is no
  // video lane to paste to, so a status message appears and the popover still closes.
  QTest::keyClick(card.pastePopover(), Qt::Key_Return);
  settle();
  EXPECT_EQ(state->statusMessage(), std::optional<std::string>("Select a clip on the target video lane"));
  EXPECT_EQ(state->project(), before);
  EXPECT_EQ(card.pastePopover(), nullptr);
}

TEST_F(InspectorPanel, PlacesShowTheirSectionsOnlyWhereTheyBelong) {
  const auto clips = openProject();
  show();
  // Plain labels are enough here, as the test looks at whether the panel shows the widgets it was
  // given and not at what they do.
  auto* frame = new QLabel(QStringLiteral("frame section"));
  auto* lanes = new QLabel(QStringLiteral("lanes"));
  view->setFrameTabSection(frame);
  view->setKeyframeLanes(lanes);
  state->setSelectedClipID(clips.videoA);
  state->setClipTab(ClipTab::frame);
  settle();
  EXPECT_TRUE(frame->isVisibleTo(view.get()));
  EXPECT_FALSE(lanes->isVisibleTo(view.get()));

  // The lanes have been hidden so far because the clip had no keyframes. The first one brings them
  // up.
  state->addOpacityKeyframeAtPlayhead();
  settle();
  EXPECT_TRUE(lanes->isVisibleTo(view.get()));

  // The frame tab is still open, but an audio clip has no use for the frame section.
  state->setSelectedClipID(clips.audio);
  settle();
  EXPECT_FALSE(frame->isVisibleTo(view.get()));
}

// The open tab's segment is lit and named in dark ink; the others stay dark chips.
TEST_F(InspectorPanel, TheOpenTabsSegmentStandsOut) {
  const auto clips = openProject();
  show();
  state->setSelectedClipID(clips.videoA);
  state->setClipTab(ClipTab::audio);
  settle();
  // Returns the lightness of the chip, sampled near the top edge at mid-width, above the text, and
  // the darkest lightness found inside a 3 pixel border, which catches the ink of the label.
  const auto looks = [](QWidget& segment) {
    const QImage image = segment.grab().toImage();
    const int chip = image.pixelColor(image.width() / 2, 3).lightness();
    int darkest = 255;
    for (int y = 3; y < image.height() - 3; ++y)
      for (int x = 3; x < image.width() - 3; ++x) darkest = std::min(darkest, image.pixelColor(x, y).lightness());
    return std::make_pair(chip, darkest);
  };
  auto* audio = view->clipTabPicker().findChild<QAbstractButton*>(QStringLiteral("inspector.tab.audio"));
  auto* frame = view->clipTabPicker().findChild<QAbstractButton*>(QStringLiteral("inspector.tab.frame"));
  ASSERT_TRUE(audio && frame);
  EXPECT_TRUE(audio->isChecked());
  // Lightness runs from 0 to 255. The wide gap between above 180 and below 90 keeps small changes
  // of shade or text smoothing from deciding the result.
  EXPECT_GT(looks(*audio).first, 180);
  EXPECT_LT(looks(*audio).second, 100) << "dark text on the lit chip";
  EXPECT_LT(looks(*frame).first, 90);
  // Clicks the segment itself, so the change goes from the widget to the state, the opposite way
  // from setClipTab above.
  QTest::mouseClick(frame, Qt::LeftButton);
  settle();
  EXPECT_EQ(state->clipTab(), ClipTab::frame);
  EXPECT_GT(looks(*frame).first, 180);
  EXPECT_LT(looks(*audio).first, 90);
}

// What the window shows is what the panel renders: every label, the cached ones included, is
// painted through the window's own backing store, not only when the panel is grabbed.
TEST_F(InspectorPanel, TheWindowShowsThePanelAsItRenders) {
  const auto clips = openProject();
  show();
  state->setSelectedClipID(clips.videoA);
  settle();
  // The first pass checks the window as first shown. The second changes the selection and forces a
  // repaint, so that leftovers from the earlier contents would show up.
  for (const bool repaintedAgain : {false, true}) {
    if (repaintedAgain) {
      state->setSelectedClipID(clips.videoB);
      settle();
      view->widget()->repaint();
    }
    // Reads the pixels on the screen, whereas grab below renders the panel anew. A label that
    // paints in one path but not in the other makes the two differ.
    const QImage onScreen = view->windowHandle()->screen()->grabWindow(view->winId()).toImage();
    const QImage rendered = view->grab().toImage();
    ASSERT_EQ(onScreen.size(), rendered.size());
    // Both images are brought to the same format without alpha, so that just the visible colours
    // are compared.
    EXPECT_EQ(onScreen.convertToFormat(QImage::Format_RGB32), rendered.convertToFormat(QImage::Format_RGB32))
        << "repainted again: " << repaintedAgain;
  }
}

TEST(InspectorClipInfo, RowsOfTheStoredFacts) {
  // The clip has an empty media reference, starts at 0.5 s in the source, lasts 1 s and sits at 3
  // s. Its name and path read as dashes, and source out is 0.5 + 1 = 1.5 s.
  VideoClip clip(platform::UUID::random(), MediaReference(), platform::CMTimeMake(1, 2), sec(1), sec(3));
  auto rows = InspectorClipInfoRows::make(clip, VideoTrack::Kind::video, "en");
  EXPECT_EQ(rows.name, "—");
  EXPECT_EQ(rows.sourcePath, "—");
  // The order matters as well as the content, since the speed and lane rows are picked by index 4
  // and 6 further down.
  const std::vector<InspectorClipInfoRows::Row> plain{
      {"Source in", "0.500 s"}, {"Timeline duration", "1.000 s"}, {"Source used", "1.000 s"}, {"Source out", "1.500 s"},
      {"Speed", "1.00×"},       {"Timeline at", "3.000 s"},      {"Lane", "video"}};
  EXPECT_EQ(rows.timing, plain);
  EXPECT_EQ(rows.stabilization, (std::vector<InspectorClipInfoRows::Row>{{"Stabilization", "none"}}));

  // A map that consumes five times its length reads clamped; a correction without samples.
  clip.speed = SpeedSpec(4);
  // 5 s of source in 1 s of timeline would be a rate of 5, yet the speed row reads 4.00×.
  clip.sourceDurationOverride = CodableCMTime(sec(5));
  clip.stabilization() = ClipStabilization{};
  rows = InspectorClipInfoRows::make(clip, VideoTrack::Kind::audio, "en");
  EXPECT_EQ(rows.timing[4].value, "4.00×");
  EXPECT_EQ(rows.timing[6].value, "audio");
  const std::vector<InspectorClipInfoRows::Row> stabilized{{"Stabilization", "on"},
                                                           {"Mode", "Smooth Motion"},
                                                           {"Strength", "0.80"},
                                                           {"Auto-Zoom", "1.000×"},
                                                           {"Correction", "EMPTY (no samples!)"}};
  EXPECT_EQ(rows.stabilization, stabilized);
}

}  // namespace
}  // namespace tamrin::test

namespace tamrin::test {
namespace {

using InspectorPanel = InspectorFixture;

// Answers the open panel with one file and remembers what it was asked.
class AnsweringChooser : public FileChooser {
 public:
  explicit AnsweringChooser(std::filesystem::path answer) : answer_(std::move(answer)) {}
  std::optional<std::filesystem::path> chooseOpen(const OpenPanelRequest& request) override {
    // Keeps the latest message alone; an earlier one is overwritten.
    asked = request.message;
    return answer_;
  }
  std::string asked;

 private:
  std::filesystem::path answer_;
};

TEST_F(InspectorPanel, AMovedSourceShowsTheWarningAndRelinksThroughTheInfoTab) {
  const TempDir dir("tamrin-inspector-relink");
  const auto original = dir / "clip.mp4";
  // Works on a copy, because the test deletes the file later and the shared fixture must survive.
  std::filesystem::copy_file(mediaFixture(MediaFixture::h264BFrames), original);
  const auto clip = VideoClip(platform::UUID::random(), MediaReference::make(original), platform::kCMTimeZero, sec(1), sec(0));
  state->setProject(TimelineOps::addClip(clip, projectWith({trackOf(VideoTrack::Kind::video, {})}), 0));
  state->setSelectedClipID(clip.id);
  state->setClipTab(ClipTab::info);
  show();
  auto& info = view->infoSection();
  // Asks for the row's own hidden flag, which does not depend on whether its parents are on
  // screen.
  EXPECT_TRUE(info.missingSourceRow().isHidden());

  // Moved to another disk: a new file elsewhere, the original gone.
  std::filesystem::create_directory(dir / "elsewhere");
  const auto moved = dir / "elsewhere" / "moved.mp4";
  std::filesystem::copy_file(original, moved);
  // Removed after the copy was made from it. The project still names this path, which makes the
  // source missing.
  std::filesystem::remove(original);
  // Deleting a file changes nothing in the state, so the panel has to be told to look again.
  view->refresh();
  ASSERT_FALSE(info.missingSourceRow().isHidden());
  auto chooser = std::make_shared<AnsweringChooser>(moved);
  // Has to be in place before the click, since the relink button asks the state's chooser for the
  // file.
  state->fileChooser = chooser;
  QPushButton* relink = info.missingSourceRow().findChild<QPushButton*>();
  ASSERT_NE(relink, nullptr);
  click(*relink);
  // The prompt names the file as it was, not the new one, so the user knows what to look for.
  EXPECT_EQ(chooser->asked, "Choose the file to relink “clip.mp4”");
  // Relinking does not finish within the click, so the test keeps settling until the source is no
  // longer missing.
  ASSERT_TRUE(actor.runUntil([&] {
    settle();
    return !state->selectedClipSourceMissing();
  }));
  settle();
  EXPECT_EQ(state->selectedClip()->source.lastKnownPath, moved.string());
  EXPECT_TRUE(info.missingSourceRow().isHidden());
}

}  // namespace
}  // namespace tamrin::test

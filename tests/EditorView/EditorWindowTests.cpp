// The editor window driven as a person would: pictures checked by pixels of the window's grab,
// controls found and pressed through the accessibility tree and the keyboard.
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QKeyEvent>

#include "EditorWindowFixture.h"
#include "Engine/DisplayNames/L10nDisplayNames.h"
#include "UI/Canvas/PreviewCanvas.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/EditorView/EditorAmbientStill.h"
#include "UI/EditorView/EditorBackdrop.h"
#include "UI/EditorView/EditorToolbar.h"
#include "UI/EditorView/EditorTransportBar.h"
#include "UI/EditorView/PlayerLayerView.h"
#include "UI/EditorView/ProjectBar.h"
#include "UI/EditorView/ProjectFrameRatePill.h"
#include "UI/MainWindow/TamrinMainWindow.h"
#include "UI/ShortcutHelp/KeyboardShortcutsView.h"
#include "UI/ShortcutHelp/ShortcutHelpController.h"

namespace tamrin {
namespace {

using test::EditorWindowTest;

// The event goes straight to the widget, without needing focus or an active window, which an
// offscreen test may not have. sendEvent returns after the handling and does not take the event
// over, so it can live on the stack.
void pressEscape(QWidget& widget) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(&widget, &press);
}

// The channels are compared one by one, so a large error in one is not averaged away by the
// others; alpha is ignored. With the default, 200 matches 224 but not 225.
bool near(QRgb a, QRgb b, int tolerance = 24) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// The frame's own pixel at a fraction of its size (BGRA, top row first).
QRgb framePixel(const platform::PixelBuffer& frame, double u, double v) {
  // A fraction of 1 would land one past the last column, so it is held to the last: at 1080 wide,
  // 0.5 gives column 540 and 1.0 gives 1079.
  const int x = std::min(frame.width() - 1, static_cast<int>(u * frame.width()));
  const int y = std::min(frame.height() - 1, static_cast<int>(v * frame.height()));
  // Rows are stepped by the buffer's own row length, which may be more than four bytes times the
  // width.
  const std::uint8_t* p = frame.baseAddress() + static_cast<std::size_t>(y) * frame.bytesPerRow() + 4 * x;
  return qRgb(p[2], p[1], p[0]);
}

TEST_F(EditorWindowTest, ThePreviewShowsThePlayersPictureFittedOnBlack) {
  makeView();
  openBarsProject();
  view->refresh();
  const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // The grab covers the whole view, so the canvas has to be expressed in the view's coordinates
  // before its pixels can be looked up.
  const QRect area(view->previewCanvas().mapTo(view.get(), QPoint(0, 0)), view->previewCanvas().size());
  ASSERT_GT(area.width(), 100);
  ASSERT_GT(area.height(), 100);
  const QRectF picture = PlayerLayerView::fittedRect(QSizeF(1080, 1920), QRectF(area));
  // A 9:16 picture in a wider area: pillarboxed, full height.
  EXPECT_NEAR(picture.height(), area.height(), 1);
  // At 800 points high, for example, a 9:16 picture is 450 wide. Requiring 20 points to spare
  // makes sure there really are empty sides to check.
  EXPECT_LT(picture.width(), area.width() - 20);
  const auto frame = playback->player().videoOutput()->latestFrame().buffer;
  ASSERT_TRUE(frame);
  // The player fills exactly the picture; the canvas either side shows what lies beneath.
  const QRect player(view->playerLayer().mapTo(view.get(), QPoint(0, 0)), view->playerLayer().size());
  EXPECT_NEAR(player.left(), picture.left(), 1);
  EXPECT_NEAR(player.width(), picture.width(), 1);
  EXPECT_NEAR(player.height(), picture.height(), 1);
  // The colour bars where the render aspect puts them: the window shows the player's own pixels.
  int coloured = 0;
  // The seven fractions are close to the middles of the seven colour bars (1/14 is 0.07, 3/14 is
  // 0.21), and both heights lie in the upper two thirds where those bars are. Sampling away from
  // the borders keeps scaling blur out of the comparison.
  for (const double u : {0.07, 0.21, 0.36, 0.5, 0.64, 0.79, 0.93}) {
    for (const double v : {0.3, 0.5}) {
      const QPoint at(static_cast<int>(picture.left() + u * picture.width()),
                      static_cast<int>(picture.top() + v * picture.height()));
      // The expected colour comes from the player's frame and not from a table, so colour changes
      // made by encoding do not matter.
      const QRgb expected = framePixel(*frame, u, v);
      EXPECT_TRUE(near(shot.pixel(at), expected))
          << u << "," << v << " shows " << QColor(shot.pixel(at)).name().toStdString() << " for "
          << QColor(expected).name().toStdString();
      // A black window would match a black frame at all 14 points. Counting the lit ones, at least
      // 10 of them, rules that out.
      if (qRed(expected) + qGreen(expected) + qBlue(expected) > 120) ++coloured;
    }
  }
  EXPECT_GE(coloured, 10) << "the bars are not black";
}

// Frames that come faster than the screen refreshes (a phone's slow motion at 240 fps) are not
// each painted: the picture is painted at the screen's pace, and the latest frame still comes.
TEST_F(EditorWindowTest, ThePreviewPaintsFramesNoFasterThanTheScreenRefreshes) {
  makeView();
  openBarsProject();
  auto& layer = view->playerLayer();
  // Counts paint events on their way to the layer; returning false lets them through, so the layer
  // still paints as usual.
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++paints;
      return false;
    }
  } counter;
  layer.installEventFilter(&counter);
  settle();
  // Paints left over from opening the project must not count against the pace.
  counter.paints = 0;
  const auto start = std::chrono::steady_clock::now();
  int arrived = 0;
  // Updates are pushed as fast as the loop turns, and the event loop runs in between so that
  // paints and timers get their chance.
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300)) {
    layer.updatePicture();
    ++arrived;
    QCoreApplication::processEvents();
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Kept apart from the running counter, because the wait further down asks for one paint more
  // than this.
  const int painted = counter.paints;
  // Elapsed time divided by the shortest interval is the number of paints the pace allows. At 16
  // ms, 300 ms give about 18, so up to about 20 paints pass, and more than about 60 updates must
  // have arrived.
  const auto paces = elapsed / layer.shortestPictureInterval();
  // Without this check a slow machine, sending few updates, would pass the limit below without
  // proving anything.
  EXPECT_GT(arrived, 3 * (paces + 2)) << "the frames came no faster than the screen refreshes";
  EXPECT_LE(painted, paces + 2) << arrived << " frames in " << std::chrono::duration<double>(elapsed).count() << " s";
  // The last one is painted once the screen is ready for it.
  EXPECT_TRUE(waitUntil([&] { return counter.paints > painted; }, std::chrono::seconds(5)));
  // The counter lives on this test's stack, while the layer goes on until the fixture takes the
  // view down.
  layer.removeEventFilter(&counter);
}

TEST_F(EditorWindowTest, BackdropShowsThePanelAtItsEdgesAndFreezesItsStillWhilePlaying) {
  makeView();
  openBarsProject();
  auto& backdrop = view->backdrop();
  // Looks at two pixels, one point in from the lower left and lower right of the column, and
  // allows a difference of 2 so that just the plain panel colour passes.
  const auto panelAtEdges = [&] {
    const QImage shot = view->previewColumn().grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb panel = toQColor(Theme::panelBG).rgb();
    return near(shot.pixel(1, shot.height() - 2), panel, 2) && near(shot.pixel(shot.width() - 2, shot.height() - 2), panel, 2);
  };
  // Increased contrast: the plain panel at once.
  ChromeEnvironment::shared().setSettings({.increasedContrast = true});
  settle();
  EXPECT_EQ(backdrop.policy().kind, EditorBackdropPolicy::solidPanel);
  EXPECT_TRUE(backdrop.frozenStill().isNull());
  EXPECT_TRUE(panelAtEdges());

  // The settings are shared by the whole process, so going back to the defaults also matters to
  // the tests that follow. The still is captured in the background, hence the wait.
  ChromeEnvironment::shared().setSettings({});
  ASSERT_TRUE(waitUntil([&] { return !backdrop.frozenStill().isNull(); }));
  // The frame is 1920 high, so the still has to be a reduced copy: at the limit it would be 810 ×
  // 1440.
  EXPECT_LE(std::max(backdrop.frozenStill().width(), backdrop.frozenStill().height()), 1440);
  EXPECT_FALSE(panelAtEdges()) << "the blurred still lies behind the column";
  // The key stays the same as long as the image is the same, which tells a kept still from a new
  // one without comparing pixels.
  const auto pausedStill = backdrop.frozenStill().cacheKey();

  press(QStringLiteral("Play"));
  ASSERT_TRUE(playback->isPlaying.value());
  // After half a second the player has moved well past the paused frame, so a still that followed
  // playback would have changed by now.
  ASSERT_TRUE(waitUntil([&] { return platform::CMTimeGetSeconds(playback->currentTime.value()) > 0.5; }));
  settle();
  EXPECT_EQ(backdrop.frozenStill().cacheKey(), pausedStill) << "playing keeps the still";
  // Read before pausing. The old still is there all along, so waiting for a still would end at
  // once; waiting for one more finished refresh does not.
  const auto refreshes = backdrop.finishedRefreshes();
  press(QStringLiteral("Pause"));
  ASSERT_TRUE(waitUntil([&] { return backdrop.finishedRefreshes() > refreshes; }));
  EXPECT_NE(backdrop.frozenStill().cacheKey(), pausedStill) << "pausing captures anew";
}

// A look applied while paused to a landscape clip fitted into the 9:16 reel over a blurred fill of
// itself grades the whole frame on screen at once, the fill above and below the picture with it:
// the same frame as a preview built afresh for the graded project.
TEST_F(EditorWindowTest, ALookAppliedWhilePausedGradesTheWholeFrameOnScreenAtOnce) {
  makeView();
  VideoProject project = barsProject();
  VideoClip clip(platform::UUID::random(), MediaReference::make(test::testPatternClip(640, 360, 2, "-c:v libx264 -preset ultrafast")),
                 platform::kCMTimeZero, platform::CMTimeMake(60, 30), platform::kCMTimeZero);
  // Fitting leaves the 16:9 clip 1080 wide and about 608 high in the 1920-high frame, and the
  // blurred copy of the clip fills the rest.
  clip.transform().fitMode = ClipTransform::FitMode::fit;
  clip.compositor.frameFill = ClipCompositorInstructions::FrameFill::blurredSource;
  project.tracks[0].clips = {clip};
  state->setProject(project);
  playback->flush();
  // Gives the frame buffer last put out. Waits below compare buffers, not pixels, so a new frame
  // counts even if it looks the same.
  const auto onScreen = [&] { return playback->player().videoOutput()->latestFrame().buffer; };
  ASSERT_TRUE(waitUntil([&] { return playback->installedSnapshot().has_value() && onScreen(); }));
  settle();
  const auto before = onScreen();

  // No flush follows: the look has to reach the paused screen by itself.
  state->modifyProject([](VideoProject& p) { p.tracks[0].clips[0].color().look = LUTRef{"10-CrossProcess.cube", 1.0}; });
  ASSERT_TRUE(waitUntil([&] { return onScreen() != before; }));
  settle();
  const auto graded = onScreen();
  // The fitted picture spans heights from about 0.34 to 0.66 of the frame (656 to 1264 of 1920).
  // The fill points at 0.05, 0.15 and 0.9 are therefore outside it, and the centre is inside.
  const std::vector<std::pair<double, double>> fill{{0.5, 0.05}, {0.05, 0.15}, {0.95, 0.9}}, picture{{0.5, 0.5}};
  for (const auto& [u, v] : fill) {
    // A difference of 4 or less in all three channels counts as ungraded, so small rendering noise
    // cannot pass for the look.
    EXPECT_FALSE(near(framePixel(*graded, u, v), framePixel(*before, u, v), 4)) << "the look grades the fill at " << u << "," << v;
  }
  for (const auto& [u, v] : picture) EXPECT_FALSE(near(framePixel(*graded, u, v), framePixel(*before, u, v), 4));

  // Built afresh, the graded project shows the same frame.
  VideoProject afresh = state->project();
  // The empty project in between makes the player drop what it has, so the next build starts from
  // nothing instead of updating the graded preview. The graded project was copied first because
  // this replaces it.
  state->setProject(VideoProject());
  playback->flush();
  state->setProject(afresh);
  playback->flush();
  // Excluding the earlier buffer keeps the comparison below from checking the old frame against
  // itself.
  ASSERT_TRUE(waitUntil([&] { return playback->installedSnapshot().has_value() && onScreen() && onScreen() != graded; }));
  settle();
  for (const auto& [u, v] : fill) EXPECT_TRUE(near(framePixel(*onScreen(), u, v), framePixel(*graded, u, v), 3));
}

// The backdrop follows the player losing and gaining its picture, not only the next pause.
TEST_F(EditorWindowTest, BackdropFollowsThePlayerLosingAndRegainingItsPicture) {
  makeView();
  auto& backdrop = view->backdrop();
  // Most of the still is lit: the bars, not a black frame.
  const auto showsTheBars = [&] {
    // No still counts as not showing the bars, so this can be used in a wait from the start.
    if (backdrop.frozenStill().isNull()) return false;
    // Scaled down to 64 pixels, of which more than 32 must be brighter than 60. An average over
    // such large patches is not misled by a few bright spots, such as a title on black.
    const QImage still = backdrop.frozenStill().scaled(8, 8).convertToFormat(QImage::Format_RGB32);
    int lit = 0;
    for (int y = 0; y < still.height(); ++y)
      for (int x = 0; x < still.width(); ++x) lit += qGray(still.pixel(x, y)) > 60;
    return lit > 32;
  };
  // The view redraws while the rebuild waits for quiet, then the rebuild lands.
  const auto rebuilt = [&] {
    // The refreshes run first, while the rebuild is still pending; flushing first would skip the
    // very order this test is about.
    settle();
    playback->flush();
  };
  // Without a title nothing is left to show; with one the player goes on with its picture alone.
  for (const bool titled : {false, true}) {
    SCOPED_TRACE(titled ? "a title stays" : "nothing stays");
    VideoProject project = barsProject();
    // The title lasts the same 2 s as the clip, so it is there at the playhead after the clip has
    // gone.
    if (titled) project.titles = {Title(platform::UUID::random(), "Stays", platform::kCMTimeZero, platform::CMTimeMake(2, 1))};
    state->setProject(project);
    rebuilt();
    ASSERT_TRUE(waitUntil([&] { return playback->installedSnapshot() && !playback->installedSnapshot()->isEmpty(); }));
    ASSERT_TRUE(waitUntil(showsTheBars));
    state->clearUndoHistory();

    state->selectAllClips();
    state->deleteSelected(false);
    rebuilt();
    // This has to hold in the titled round too, so a snapshot counts as empty by its clips even
    // though a title remains.
    ASSERT_TRUE(waitUntil([&] { return !playback->installedSnapshot() || playback->installedSnapshot()->isEmpty(); }));
    if (titled) {
      // The title alone on black is on screen.
      ASSERT_TRUE(waitUntil([&] {
        // Both points lie in the upper colour bars, which are far brighter than 20, so dark values
        // here mean that the bars have left the screen.
        const auto frame = playback->player().videoOutput()->latestFrame().buffer;
        return frame && qGray(framePixel(*frame, 0.5, 0.25)) < 20 && qGray(framePixel(*frame, 0.1, 0.25)) < 20;
      }));
    } else {
      // Without clips or a title the player gives up its item; the backdrop must follow and drop
      // its still although nothing was paused or played.
      ASSERT_TRUE(waitUntil([&] { return playback->player().currentItem() == nullptr; }));
      EXPECT_TRUE(waitUntil([&] { return backdrop.frozenStill().isNull(); }, std::chrono::seconds(10)));
    }

    // The clips back while paused (as an edit, whose rebuild waits): the still shows them again.
    const auto tracks = project.tracks;
    // The local project is a copy made before the deletion, so its tracks still hold the clip.
    // Going through modifyProject leaves a remaining title in place.
    state->modifyProject([&](VideoProject& p) { p.tracks = tracks; });
    rebuilt();
    ASSERT_TRUE(waitUntil([&] { return playback->installedSnapshot() && !playback->installedSnapshot()->isEmpty(); }));
    EXPECT_TRUE(waitUntil(showsTheBars, std::chrono::seconds(10)));
    // Rules out that playing, and then pausing, brought the still back.
    EXPECT_FALSE(playback->isPlaying.value());
  }
}

// A paused capture waits while the shared pool renders its frame: as many captures at once as
// that pool has threads (two on a two-CPU machine) all come back with the picture.
TEST_F(EditorWindowTest, AsManyPausedCapturesAtOnceAsThePoolHasThreadsAllComeBack) {
  // No view is made, so no backdrop adds captures of its own to the ones counted here.
  openBarsProject();
  // Shared between the test and the callbacks, so that a capture ending after a failed wait still
  // has somewhere to write.
  struct Results {
    std::vector<std::shared_ptr<platform::PixelBuffer>> stills;
    std::size_t ended = 0;
  };
  const auto results = std::make_shared<Results>();
  const std::size_t captures = platform::WorkerPool::shared().threadCount();
  // Sized before the first capture starts: the callbacks write by index and must not find the
  // vector growing.
  results->stills.resize(captures);
  for (std::size_t i = 0; i < captures; ++i) {
    // The results come back through the main actor, whose event loop waitUntil keeps running. A
    // blocking wait here would keep them from arriving.
    platform::detach(EditorAmbientStill::pausedFrame(playback->player()), *actor,
                     [results, i](platform::Outcome<std::shared_ptr<platform::PixelBuffer>> outcome) {
                       // A failed capture leaves its slot null but is still counted, so the wait
                       // ends and the check below reports the missing picture instead of a
                       // timeout.
                       if (outcome.hasValue()) results->stills[i] = std::move(outcome).value();
                       ++results->ended;
                     });
  }
  ASSERT_TRUE(waitUntil([&] { return results->ended == captures; })) << results->ended << " of " << captures;
  const auto frame = playback->player().videoOutput()->latestFrame().buffer;
  ASSERT_TRUE(frame);
  for (const auto& still : results->stills) {
    ASSERT_TRUE(still);
    EXPECT_TRUE(near(framePixel(*still, 0.3, 0.3), framePixel(*frame, 0.3, 0.3)));
  }
}

TEST_F(EditorWindowTest, TransportControlsFollowTheStateAndDoTheirJobs) {
  makeView();
  auto& bar = view->transportBar();
  // Nothing to play: play does nothing, Split and Ripple Delete are off.
  press(QStringLiteral("Play"));
  EXPECT_FALSE(playback->isPlaying.value());
  // Both buttons depend on the document: Split comes on with a clip under the playhead, Ripple
  // Delete needs a selected clip as well.
  EXPECT_FALSE(bar.splitButton().isEnabled());
  EXPECT_EQ(bar.splitButton().toolTip(), QStringLiteral("Split at Playhead (Ctrl+B)"));
  EXPECT_FALSE(bar.rippleDeleteButton().isEnabled());
  EXPECT_EQ(bar.timecodeLabel().text(), QStringLiteral("00:00.00 / 00:00.00"));

  openBarsProject();
  EXPECT_TRUE(bar.splitButton().isEnabled());
  EXPECT_EQ(bar.timecodeLabel().text(), QStringLiteral("00:00.00 / 00:02.00"));
  press(QStringLiteral("Step Forward One Frame"));
  // One frame at the project's 30 fps is 1/30 s.
  EXPECT_EQ(playback->currentTime.value(), platform::CMTimeMake(1, 30));
  press(QStringLiteral("Step Back One Frame"));
  // The second step back would go to -1/30 s; it has to stop at zero.
  press(QStringLiteral("Step Back One Frame"));
  // Compared as times and not field by field, so zero passes in whatever timescale it comes.
  EXPECT_EQ(platform::CMTimeCompare(playback->currentTime.value(), platform::kCMTimeZero), 0);

  state->setSelectedClipID(state->project().tracks[0].clips.front().id);
  settle();
  EXPECT_TRUE(bar.rippleDeleteButton().isEnabled());

  press(QStringLiteral("Show Safe Zones"));
  EXPECT_TRUE(state->showSafeZones());
  // The button's accessible name changes with its state, so finding it under the new name shows
  // that the change also reached the accessibility tree. The same holds for Play and Pause below.
  auto* guides = accessible(QStringLiteral("Hide Safe Zones"));
  ASSERT_NE(guides, nullptr);
  EXPECT_TRUE(guides->state().checked);
  press(QStringLiteral("Hide Safe Zones"));
  EXPECT_FALSE(state->showSafeZones());

  press(QStringLiteral("Play"));
  EXPECT_TRUE(playback->isPlaying.value());
  EXPECT_NE(accessible(QStringLiteral("Pause")), nullptr);
  press(QStringLiteral("Pause"));
  EXPECT_FALSE(playback->isPlaying.value());
}

TEST_F(EditorWindowTest, ZoomButtonsStepByHalfAndStayWithinTheirBounds) {
  makeView();
  press(QStringLiteral("Zoom Timeline In"));
  EXPECT_DOUBLE_EQ(state->timelineZoom(), 1.5);
  press(QStringLiteral("Zoom Timeline Out"));
  // The first press takes 1.5 back to 1; the second would give about 0.67 and is held at the lower
  // bound of 1.
  press(QStringLiteral("Zoom Timeline Out"));
  EXPECT_DOUBLE_EQ(state->timelineZoom(), 1);
  // From 20, one step of 1.5 lands exactly on the upper bound of 30; the press after that would
  // give 45 and changes nothing.
  state->setTimelineZoom(20, TimelineZoomAnchor::playheadOrCenter());
  press(QStringLiteral("Zoom Timeline In"));
  EXPECT_DOUBLE_EQ(state->timelineZoom(), 30);
  press(QStringLiteral("Zoom Timeline In"));
  EXPECT_DOUBLE_EQ(state->timelineZoom(), 30);
  press(QStringLiteral("Zoom Timeline to Fit"));
  EXPECT_DOUBLE_EQ(state->timelineZoom(), 1);
}

// Answers every panel as cancelled and keeps what was asked.
struct RecordingChooser final : FileChooser {
  std::vector<OpenPanelRequest> asked;
  // An empty answer is what a cancelled panel gives, so the import goes no further and the test
  // needs no real dialog.
  std::optional<std::filesystem::path> chooseOpen(const OpenPanelRequest& request) override {
    asked.push_back(request);
    return std::nullopt;
  }
};

TEST_F(EditorWindowTest, ToolbarEnablesFromTheDocumentAndTheExport) {
  int exports = 0;
  EditorView::Slots places;
  // Counts requests instead of opening a panel, so pressing Export has no other effect here.
  places.presentExportPanel = [&] { ++exports; };
  makeView(std::move(places));
  auto toolbar = [&]() -> EditorToolbar& { return *view->findChild<EditorToolbar*>(); };
  EXPECT_FALSE(toolbar().previousVersionsButton().isEnabled());
  auto chooser = std::make_shared<RecordingChooser>();
  // Must be in place before Import is pressed, or the press would go to the chooser set before it.
  state->fileChooser = chooser;
  press(QStringLiteral("Import"));
  ASSERT_EQ(chooser->asked.size(), 1u) << "Import opens the clip panel";
  EXPECT_TRUE(chooser->asked.front().allowsMultipleSelection);
  // A cancelled import leaves no clip behind, whether the project has no tracks at all or just
  // empty ones.
  EXPECT_TRUE(state->project().tracks.empty() || !EditorViewRules::anyTrackHoldsClip(state->project()));
  state->addTitle();
  settle();
  EXPECT_FALSE(toolbar().exportButton().isEnabled()) << "titles alone export nothing";
  // Saving gives the document a path, which is what Previous Versions depends on.
  state->saveProject(dir / "Trip.tamrin");
  settle();
  EXPECT_TRUE(toolbar().previousVersionsButton().isEnabled());

  openBarsProject();
  EXPECT_TRUE(toolbar().exportButton().isEnabled());
  press(QStringLiteral("Export"));
  EXPECT_EQ(exports, 1);
  // The flag is set by hand, so no export runs; the refresh brings the toolbar up to date at once.
  state->exportController().isExporting.set(true);
  view->refresh();
  EXPECT_FALSE(toolbar().exportButton().isEnabled());
  EXPECT_TRUE(toolbar().spinner().isVisible());
  state->exportController().isExporting.set(false);
  view->refresh();
  EXPECT_TRUE(toolbar().exportButton().isEnabled());
  EXPECT_FALSE(toolbar().spinner().isVisible());

  // Has markup, an ampersand and a line break. The first two must show as typed, and the break
  // must go so that the status stays on one line.
  state->setStatusMessage("Saved <b>Trip</b> & more\nsecond line");
  settle();
  EXPECT_EQ(toolbar().status().textFormat(), Qt::PlainText);
  EXPECT_FALSE(toolbar().status().text().contains(QLatin1Char('\n')));
  EXPECT_TRUE(toolbar().status().text().startsWith(QStringLiteral("Saved <b>Trip</b> &")));
}

TEST_F(EditorWindowTest, ProjectBarSummarisesTheProject) {
  makeView();
  auto& bar = *view->findChild<ProjectBar*>();
  EXPECT_FALSE(bar.createViziPill().isEnabled());
  EXPECT_FALSE(bar.exportPill().isEnabled());
  // The project a new state starts with is landscape, so the later change to 9:16 shows that the
  // pill follows the project.
  EXPECT_EQ(bar.canvasPill().text(), QStringLiteral("16:9 Landscape"));
  openBarsProject();
  EXPECT_EQ(bar.canvasPill().text(), QStringLiteral("9:16 Vertical"));
  EXPECT_TRUE(bar.createViziPill().isEnabled());
  EXPECT_TRUE(bar.exportPill().isEnabled());
  state->modifyProject([](VideoProject& p) {
    // Just the width changes, which makes the canvas 1920 × 1920, a shape without a name of its
    // own.
    p.setRenderWidth(1920);
    // The grid has to exist before its tempo can be set through the arrow.
    p.beatGrid = BeatGrid();
    p.beatGrid->bpm = 127.6;
    p.deliveryTarget = DeliveryTarget::hdrPQ;
  });
  settle();
  EXPECT_EQ(bar.canvasPill().text(), QStringLiteral("Custom"));
  EXPECT_EQ(bar.beatPill().text(), QStringLiteral("128 BPM"));
  EXPECT_EQ(bar.colourPill().text(), QStringLiteral("HDR10 (PQ)"));
  // The same layer follows the target at the next update.
  EXPECT_EQ(view->playerLayer().preferredDynamicRange(), PlayerLayerView::DynamicRange::high);
  // The address is kept to show that a new delivery target changes the existing layer and does not
  // replace it, which could interrupt the picture.
  auto* layer = &view->playerLayer();
  state->modifyProject([](VideoProject& p) { p.deliveryTarget = DeliveryTarget::sdrRec709; });
  settle();
  EXPECT_EQ(&view->playerLayer(), layer);
  EXPECT_EQ(view->playerLayer().preferredDynamicRange(), PlayerLayerView::DynamicRange::standard);

  // The accessible name follows the pill's text, so with a tempo the old name must be gone and the
  // pill is pressed by the new one.
  EXPECT_EQ(accessible(QStringLiteral("Beat")), nullptr) << "the grid's pill reads its tempo";
  press(QStringLiteral("128 BPM"));
  EXPECT_TRUE(view->flag(EditorView::Flag::showBeat));
  press(QStringLiteral("128 BPM"));
  EXPECT_FALSE(view->flag(EditorView::Flag::showBeat));
}

TEST_F(EditorWindowTest, TheTemplatesMenuPicksAndAppliesABundledTemplate) {
  makeView();
  auto& bar = *view->findChild<ProjectBar*>();
  QMenu* menu = bar.templatesPill().menu();
  ASSERT_NE(menu, nullptr);
  // The menu is filled when it is about to show. Sending that signal by hand fills it without
  // opening a popup, which would wait for input. Filling makes the actions anew, so call this
  // after a change and take the actions from the menu again.
  const auto titles = [&] {
    Q_EMIT menu->aboutToShow();
    QStringList made;
    for (auto* action : menu->actions()) made << action->text();
    return made;
  };
  EXPECT_EQ(titles(), (QStringList{"Template", "Apply Template (Ctrl+Alt+T)", "Save as Template…", "Load Template…"}));
  QMenu* picker = menu->actions().front()->menu();
  ASSERT_NE(picker, nullptr);
  const auto& templates = state->bundledTemplates();
  // Entries follow the order of the bundled templates, so an entry's index is also the template's
  // index.
  ASSERT_EQ(picker->actions().size(), static_cast<qsizetype>(templates.size()));
  ASSERT_GE(templates.size(), 2u);
  EXPECT_EQ(picker->actions()[1]->text().toStdString(), L10nDisplayNames::templateName(templates[1]));
  EXPECT_TRUE(picker->actions()[0]->isChecked());
  // The second entry is picked because the first is already checked and would prove nothing.
  picker->actions()[1]->trigger();
  EXPECT_EQ(state->selectedTemplateIndex(), 1);
  titles();
  EXPECT_TRUE(menu->actions().front()->menu()->actions()[1]->isChecked()) << "the menu made again shows the choice";

  // Without clips the template has nothing to cut; with the bars clip it rebuilds the timeline.
  menu->actions()[1]->trigger();
  EXPECT_EQ(state->statusMessage(), "Import clips first, then apply a template");
  openBarsProject();
  // Read after the project is opened, so the difference at the end is due to the template alone.
  const auto before = state->undoDepth();
  titles();
  menu->actions()[1]->trigger();
  settle();
  EXPECT_EQ(state->statusMessage(), "Applied template “" + L10nDisplayNames::templateName(templates[1]) + "”");
  // The whole rebuilt timeline is a single undo step, however many clips the template cuts.
  EXPECT_EQ(state->undoDepth(), before + 1);
}

TEST_F(EditorWindowTest, FrameRatePillWarnsAndMatchesTheFootage) {
  // One second of small video at 30000/1001 fps, so that the footage's rate differs from the
  // project's 30.
  const auto ntsc = dir / "ntsc.mp4";
  test::runCommand("ffmpeg -v error -y -f lavfi -i testsrc=s=96x64:r=30000/1001:d=1 -c:v libx264 -pix_fmt yuv420p '" +
                   ntsc.string() + "'");
  makeView();
  auto& pill = *view->findChild<ProjectFrameRatePill*>();
  EXPECT_FALSE(pill.matchFootageAction().isEnabled());
  EXPECT_EQ(pill.matchFootageAction().text(), QStringLiteral("Match footage"));
  // The track is written straight into the project, without the import path, so the pill has to
  // find the footage's rate by itself.
  state->modifyProject([&](VideoProject& p) {
    VideoTrack video;
    video.id = platform::UUID::random();
    video.clips = {VideoClip(platform::UUID::random(), MediaReference::make(ntsc), platform::kCMTimeZero,
                             platform::CMTimeMake(1, 1), platform::kCMTimeZero)};
    p.tracks = {video};
  });
  // The file's rate is not known at once; the action turns on when it has been read.
  ASSERT_TRUE(waitUntil([&] { return pill.matchFootageAction().isEnabled(); }));
  EXPECT_EQ(pill.matchFootageAction().text(), QStringLiteral("Match footage (29.97 fps)"));
  // Asked relative to the view, so that the answer does not depend on whether the window itself is
  // on screen.
  EXPECT_TRUE(pill.warning().isVisibleTo(view.get()));
  EXPECT_EQ(pill.warning().toolTip(), QStringLiteral("Footage: 29.97 fps. The project renders at 30 fps."));
  pill.matchFootageAction().trigger();
  settle();
  // The rate is kept as a whole number and a flag: 30 with ntsc set means 30 × 1000 / 1001, about
  // 29.97. Matching therefore leaves fps at 30 and changes the flag.
  EXPECT_EQ(state->project().fps, 30);
  EXPECT_TRUE(state->project().ntsc);
  EXPECT_FALSE(pill.warning().isVisibleTo(view.get()));
  EXPECT_EQ(pill.menuButton().text(), QStringLiteral("29.97 fps"));
}

TEST_F(EditorWindowTest, LibrarySheetOpensAtStartAndTheShortcutSheetWaitsForIt) {
  // One flag for the whole process, set before the view exists, so that both sheets want to open
  // at the start.
  auto& help = ShortcutHelpController::shared().isOpen;
  help.set(true);
  EditorView::Slots places;
  // A plain dialog is enough, as the test closes it from outside and does not use the callback it
  // is given.
  places.library = [](QWidget* parent, std::function<void()>) { return new QDialog(parent); };
  makeView(std::move(places));
  ASSERT_TRUE(waitUntil([&] { return view->sheet(EditorView::Flag::showLibrary) != nullptr; }));
  EXPECT_FALSE(view->shortcutHelpPresentation());
  // The request is still pending while the library is open; the sheet itself must not exist yet.
  EXPECT_EQ(view->shortcutSheet(), nullptr);
  view->sheet(EditorView::Flag::showLibrary)->reject();
  settle();
  EXPECT_FALSE(view->flag(EditorView::Flag::showLibrary));
  ASSERT_NE(view->shortcutSheet(), nullptr) << "shown once the library closes";
  EXPECT_TRUE(help.value());
  // Closing the sheet has to clear the shared flag, or the sheet would open again here and in the
  // next test's window.
  view->shortcutSheet()->reject();
  settle();
  EXPECT_FALSE(help.value());
  // The dialog may go a little after the flag, so its end is waited for and not checked at once.
  EXPECT_TRUE(waitUntil([&] { return view->shortcutSheet() == nullptr; }));

  // A document URL closes the library; losing it again does not reopen it.
  view->setFlag(EditorView::Flag::showLibrary, true);
  settle();
  ASSERT_NE(view->sheet(EditorView::Flag::showLibrary), nullptr);
  // Saving gives the project a document path, which closes an open library without a press.
  state->saveProject(dir / "Opened.tamrin");
  settle();
  EXPECT_FALSE(view->flag(EditorView::Flag::showLibrary));
  EXPECT_TRUE(waitUntil([&] { return view->sheet(EditorView::Flag::showLibrary) == nullptr; }));
}

TEST_F(EditorWindowTest, ALibraryIsNotOfferedOverClipsAndEscapeClearsTheSelection) {
  int libraries = 0;
  EditorView::Slots places;
  places.library = [&](QWidget* parent, std::function<void()>) {
    ++libraries;
    return new QDialog(parent);
  };
  // Set before the view is made, because the choice to offer the library falls at the start.
  state->setProject(barsProject());
  makeView(std::move(places));
  settle();
  EXPECT_EQ(libraries, 0);
  const auto clipID = state->project().tracks[0].clips.front().id;
  state->setSelectedClipID(clipID);
  pressEscape(*view);
  EXPECT_FALSE(state->selectedClipID());
  // Adding a title also selects it, so the second Escape is tested on the other kind of selection.
  state->addTitle();
  ASSERT_TRUE(state->selectedTitleID());
  pressEscape(*view);
  EXPECT_FALSE(state->selectedTitleID());
}

TEST_F(EditorWindowTest, TheAlertShowsErrorsAsPlainTextAndOKClearsThem) {
  makeView();
  // The message has markup and an ampersand, as a file name may, and both must reach the reader as
  // typed.
  state->setLastError(PresentedError("Export failed", "<b>Trip & Co</b> could not be written."));
  settle();
  ASSERT_NE(view->alert(), nullptr);
  EXPECT_EQ(view->alert()->textFormat(), Qt::PlainText);
  EXPECT_TRUE(view->alert()->text().contains(QStringLiteral("<b>Trip & Co</b>")));
  EXPECT_TRUE(view->alert()->text().startsWith(QStringLiteral("Export failed")));
  // With no button, value gives null, the cast passes it on, and the check below stops the test
  // before the click.
  auto* ok = qobject_cast<QPushButton*>(view->alert()->buttons().value(0));
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->text(), QStringLiteral("OK"));
  ok->click();
  settle();
  // The button clears the error in the state, not just the dialog; otherwise the next refresh
  // would bring the same alert back.
  EXPECT_FALSE(state->lastError());
  EXPECT_EQ(view->alert(), nullptr);
  // A second error after the first was cleared must open a new alert with its own text.
  state->setLastError(PresentedError("Second", "Again"));
  settle();
  ASSERT_NE(view->alert(), nullptr);
  EXPECT_TRUE(view->alert()->text().startsWith(QStringLiteral("Second")));
}

TEST_F(EditorWindowTest, TheWorkspaceGivesTheTimelineItsLanesAndHidesAnEmptyUpperPart) {
  makeView();
  openBarsProject();
  // The bars project has one video and one audio track, which is the smallest height.
  EXPECT_EQ(view->timelineHeight(), 296);
  EXPECT_EQ(view->timelineArea().height(), 296);
  state->addAudioTrack();
  settle();
  EXPECT_EQ(view->timelineArea().height(), 296 + 68);
  state->addVideoTrack();
  settle();
  EXPECT_EQ(view->timelineArea().height(), 296 + 68 + 86);
  EXPECT_TRUE(view->upperWorkspace().isVisible());
  EXPECT_NE(accessible(QStringLiteral("Play")), nullptr);
  // The timeline now asks for 296 + 68 + 86 = 450, more than the whole window of 300, so nothing
  // is left for the upper part.
  view->resize(1500, 300);
  settle();
  EXPECT_FALSE(view->upperWorkspace().isVisible());
  EXPECT_EQ(accessible(QStringLiteral("Play")), nullptr) << "hidden from accessibility";
}

}  // namespace
}  // namespace tamrin

namespace tamrin {
namespace {
// Writes the window's picture for a person to look at: TAMRIN_EDITOR_VIEW_SHOT=<file.png>; with
// TAMRIN_EDITOR_VIEW_DEMO=<folder> also leaves the project and its media there, to open in the app.
TEST_F(EditorWindowTest, DISABLED_Screenshot) {
  // The name's prefix keeps this out of ordinary runs; when it is asked for without a target file
  // it skips before doing any work.
  const char* target = std::getenv("TAMRIN_EDITOR_VIEW_SHOT");
  if (!target) GTEST_SKIP();
  if (const char* demo = std::getenv("TAMRIN_EDITOR_VIEW_DEMO")) {
    const std::filesystem::path folder(demo);
    // The folder has to exist already; a film left there by an earlier run is replaced.
    std::filesystem::copy_file(test::portraitBars(), folder / "bars.mp4", std::filesystem::copy_options::overwrite_existing);
    auto project = barsProject();
    // The saved project must point at the copy in the folder, because the fixture's own film lies
    // in a temporary directory that goes when the tests end.
    project.tracks[0].clips = {VideoClip(platform::UUID::random(), MediaReference::make(folder / "bars.mp4"),
                                         platform::kCMTimeZero, platform::CMTimeMake(60, 30), platform::kCMTimeZero)};
    project.save(folder / "Demo.tamrin");
  }
  makeView();
  openBarsProject();
  state->setStatusMessage("Imported 1 clip");
  // The result is not checked: if no still comes within ten seconds, the picture is taken without
  // it.
  waitUntil([&] { return !view->backdrop().frozenStill().isNull(); }, std::chrono::seconds(10));
  settle();
  EXPECT_TRUE(view->grab().save(QString::fromLocal8Bit(target)));
}
}  // namespace
}  // namespace tamrin

namespace tamrin {
namespace {
TEST_F(EditorWindowTest, InTheMainWindowOneShortcutSheetShowsAndTheWindowIsDressed) {
  // Local to the test, so the window goes before the fixture's state and playback, which its
  // content still uses.
  TamrinMainWindow window(*state);
  // Made here and not with makeView, since the window becomes the parent of its content and
  // deletes it; the fixture's own view stays empty.
  auto* content = new EditorView(*state, *playback);
  window.setEditorContent(content);
  window.show();
  settle();
  EXPECT_EQ(window.palette().color(QPalette::Window), toQColor(Theme::panelBG));
  EXPECT_TRUE(window.autoFillBackground());
  auto& help = ShortcutHelpController::shared().isOpen;
  help.set(true);
  ASSERT_TRUE(waitUntil([&] { return content->shortcutSheet() != nullptr; }));
  settle();
  // Searched from the window down, so a second sheet put up by the window beside the editor's
  // would be counted too.
  EXPECT_EQ(window.findChildren<KeyboardShortcutsView*>().size(), 1);
  // Closing the sheet also puts the process-wide flag back for the tests that follow.
  content->shortcutSheet()->reject();
  settle();
  EXPECT_FALSE(help.value());
}
}  // namespace
}  // namespace tamrin

// The panels in the running application's window: the start screen at launch and from the
// toolbar, the previous-versions sheet after a save, the captions popover from its pill, the
// jobs control in the toolbar and the input colour block in the inspector; the windows of their
// own (a pill's menu, an alert, the file dialog, the shortcut sheet) drawn dark like the editor.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFileDialog>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "App/TamrinApp.h"
#include "AppLaunch.h"
#include "Editor/ViziState.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"
#include "Support/TextContrast.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/EditorView/EditorView.h"
#include "UI/EditorView/ProjectBar.h"
#include "UI/Galleries/GalleryTile.h"
#include "UI/Galleries/LookGallerySection.h"
#include "UI/Galleries/TitlePinSectionView.h"
#include "UI/Galleries/TitleStyleGallery.h"
#include "UI/MainWindow/TamrinMainWindow.h"
#include "UI/Panels/CaptionListSection.h"
#include "UI/Panels/EditorJobStatusView.h"
#include "UI/Panels/InputColorSpaceSection.h"
#include "UI/Panels/ProjectHistoryView.h"
#include "UI/Panels/ProjectLibraryView.h"
#include "UI/ShortcutHelp/KeyboardShortcutsView.h"
#include "UI/ShortcutHelp/ShortcutHelpController.h"

namespace tamrin::test {
namespace {

// Each test gets an application of its own with its window exposed. The helpers search by type,
// accessible name or text and look only at what is visible, so a null result means "not on
// screen", whether or not the widget exists.
class PanelsInTheWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app = launchedApp(dir);
    app->window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app->window()));
  }
  void TearDown() override { app.reset(); }

  // Called anew inside the waits, since a panel can appear, vanish or be replaced between two
  // polls.
  template <class View>
  View* shown() const {
    for (auto* view : app->window().findChildren<View*>())
      if (view->isVisible()) return view;
    return nullptr;
  }
  // The accessible name must match in full, which suits toolbar buttons that may show only an
  // icon.
  QAbstractButton* named(const QString& name) const {
    for (auto* button : app->window().findChildren<QAbstractButton*>())
      if (button->accessibleName() == name && button->isVisible()) return button;
    return nullptr;
  }
  // Compares only the beginning of the text, so a pill whose label goes on after the word is still
  // found.
  QAbstractButton* titled(const QString& text) const {
    for (auto* button : app->window().findChildren<QAbstractButton*>())
      if (button->text().startsWith(text) && button->isVisible()) return button;
    return nullptr;
  }

  // Takes a picture of the window and checks it in two ways: its background has to be dark, and
  // something on it has to stand out by a ratio of at least 7. The first check alone would accept
  // dark text on a dark ground. The ASSERT leaves only this helper; the calling test goes on.
  void expectDark(QWidget& window, const std::string& what) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window)) << what;
    const ContrastReading reading = readContrast(window.grab().toImage());
    EXPECT_LT(relativeLuminance(reading.background), 0.05)
        << what << ": background " << reading.background.name().toStdString();
    EXPECT_GE(reading.strongest, 7.0) << what;
  }

  TempDir dir{"tamrin-panels-window"};
  std::unique_ptr<TamrinApp> app;
};

TEST_F(PanelsInTheWindowTest, TheStartScreenShowsAtLaunchAndFromTheToolbar) {
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown<ProjectLibraryView>() != nullptr; }, 20'000));
  auto* library = shown<ProjectLibraryView>();
  EXPECT_EQ(library->size(), QSize(640, 520));
  EXPECT_EQ(library->probeGeneration(), 1);
  // Closing is confirmed before the toolbar is used, so the start screen found at the end is one
  // that the Library button brought up.
  library->closeButton().click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown<ProjectLibraryView>() == nullptr; }, 5'000));

  auto* libraryButton = named("Library");
  ASSERT_NE(libraryButton, nullptr);
  libraryButton->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return shown<ProjectLibraryView>() != nullptr; }, 5'000));
}

// Ctrl+/ and Help > Keyboard Shortcuts… show the shortcut sheet over the start screen and over
// the editor, and Escape closes it. Behind the start screen the editor takes no clicks; the menu
// bar does.
TEST_F(PanelsInTheWindowTest, TheShortcutSheetOpensOverTheStartScreenAndOverTheEditor) {
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown<ProjectLibraryView>() != nullptr; }, 20'000));
  auto* library = shown<ProjectLibraryView>();
  auto* view = app->window().findChild<EditorView*>();
  ASSERT_NE(view, nullptr);
  // The controller is shared by the whole process, not owned by this window, so every round has to
  // leave it closed for the next one.
  auto& isOpen = ShortcutHelpController::shared().isOpen;
  QMenuBar* bar = app->window().menuBar();
  // Uses real clicks on the menu bar and on the item instead of `trigger()`, because `trigger()`
  // would work even if the bar took no mouse input behind the start screen. An ASSERT in here ends
  // only the lambda, so callers wait for the sheet themselves.
  const auto chooseKeyboardShortcutsFromHelp = [&] {
    QAction* help = nullptr;
    for (QAction* action : bar->actions())
      if (action->text() == QStringLiteral("Help")) help = action;
    ASSERT_NE(help, nullptr);
    // `actionGeometry` is in the bar's own coordinates, which is what the click position needs.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(help).center());
    QMenu* menu = help->menu();
    // The item's position is only usable once the menu has been laid out and shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 5'000)) << "the Help menu opens";
    QAction* shortcuts = nullptr;
    for (QAction* action : menu->actions())
      if (action->text() == QStringLiteral("Keyboard Shortcuts…")) shortcuts = action;
    ASSERT_NE(shortcuts, nullptr);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(shortcuts).center());
  };
  // The sheet's parent tells what it was opened over, so a sheet over the editor is not mistaken
  // for one over the start screen.
  const auto sheetOver = [&](QWidget* over) -> KeyboardShortcutsView* {
    for (auto* sheet : app->window().findChildren<KeyboardShortcutsView*>())
      if (sheet->isVisible() && sheet->parentWidget() == over) return sheet;
    return nullptr;
  };
  // Waits until the sheet is the active window before it sends Escape. The shared flag has to be
  // false as soon as the key is handled, while the widget itself may take a little longer to go.
  const auto closeWithEscape = [&](QWidget* over) {
    KeyboardShortcutsView* sheet = sheetOver(over);
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(isOpen.value());
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheetOver(over) == nullptr; }, 5'000));
  };
  // One way to ask for the sheet. `inFront` is the widget that receives the keystroke; the way
  // through the menu ignores it.
  struct Way {
    const char* what;
    std::function<void(QWidget* inFront)> ask;
  };
  const Way ways[] = {
      {"Ctrl+/", [](QWidget* inFront) { QTest::keyClick(inFront, Qt::Key_Slash, Qt::ControlModifier); }},
      {"Help > Keyboard Shortcuts…", [&](QWidget*) { chooseKeyboardShortcutsFromHelp(); }},
  };

  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    // The keystroke is meant for the start screen, so that has to be the active window first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(library));
    way.ask(library);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheetOver(library) != nullptr; }, 5'000)) << "over the start screen";
    closeWithEscape(library);
    EXPECT_TRUE(library->isVisible()) << "the start screen stays";
    // Closing the sheet need not hand activation back, so it is requested here for the next
    // round's wait.
    library->activateWindow();
  }

  // The editor behind the start screen: a click on the Music pill opens nothing.
  auto* projectBar = app->window().findChild<ProjectBar*>();
  ASSERT_NE(projectBar, nullptr);
  QTest::mouseClick(&projectBar->musicPill(), Qt::LeftButton);
  // That nothing happens cannot be waited for, so the pending events are run once to give a
  // wrongly accepted click the chance to show itself.
  QCoreApplication::processEvents();
  EXPECT_FALSE(view->flag(EditorView::Flag::showMusic));

  library->closeButton().click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown<ProjectLibraryView>() == nullptr; }, 5'000));
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    // With the start screen gone, the main window has to be made active before a shortcut can
    // reach the editor.
    app->window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app->window()));
    // It is possible that no widget has the focus; the keystroke then goes to the editor view.
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : view;
    way.ask(focus);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheetOver(view) != nullptr; }, 5'000)) << "over the editor";
    closeWithEscape(view);
  }
  // The same click as before, now with the opposite result. It shows that the pill does work and
  // that the start screen was what held the first click back.
  QTest::mouseClick(&projectBar->musicPill(), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return view->flag(EditorView::Flag::showMusic); }, 5'000))
      << "the editor takes clicks again";
}

// One walk through several panels in a single window, each closed before the next is opened. The
// later steps depend on the project set up here: the saved file for the previous versions, the
// selected clip for the inspector.
TEST_F(PanelsInTheWindowTest, SheetsPopoverAndInspectorBlockJoinTheWindow) {
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown<ProjectLibraryView>() != nullptr; }, 20'000));
  shown<ProjectLibraryView>()->closeButton().click();
  QTest::qWait(50);

  // A saved project with a real clip, selected.
  auto& state = app->state();
  VideoTrack video;
  video.id = platform::UUID::random();
  video.kind = VideoTrack::Kind::video;
  // `CMTimeMake(1, 1)` is 1/1, a clip of one second.
  video.clips = {VideoClip(platform::UUID::random(), MediaReference::make(mediaFixture(MediaFixture::h264BFrames)),
                           platform::kCMTimeZero, platform::CMTimeMake(1, 1), platform::kCMTimeZero)};
  VideoProject project;
  project.tracks = {video};
  state.setProject(project);
  // The save comes before the look at the versions button, which is waited for until it is
  // enabled.
  state.saveProject(dir / "Trip.tamrin");
  // Selecting the clip is what lets the inspector show the clip's input colour block, checked
  // further down.
  state.setSelectedClipID(video.clips[0].id);

  auto* versions = named("Previous Versions…");
  ASSERT_NE(versions, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return versions->isEnabled(); }, 5'000));
  versions->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown<ProjectHistoryView>() != nullptr; }, 5'000));
  shown<ProjectHistoryView>()->closeButton().click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown<ProjectHistoryView>() == nullptr; }, 5'000));

  auto* captions = titled("Captions");
  ASSERT_NE(captions, nullptr);
  captions->click();
  // A guarded pointer: it turns null by itself if the section is deleted, for instance when the
  // popover's window closes.
  QPointer<CaptionListSection> popover;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (popover = shown<CaptionListSection>()) != nullptr; }, 5'000));
  EXPECT_TRUE(popover->generateButton().isEnabled());
  // The section sits in a popup window of its own, yet the search from the main window finds it,
  // because that search follows parents and not windows.
  EXPECT_EQ(popover->window()->windowType(), Qt::Popup);
  popover->window()->close();

  ASSERT_TRUE(QTest::qWaitFor([&] { return shown<InputColorSpaceSection>() != nullptr; }, 5'000));
  EXPECT_TRUE(shown<InputColorSpaceSection>()->choice(0).isOn()) << "Rec.709, the clip's own space";

  // The jobs control sits in the toolbar and shows while a job (here the clip's proxy check) exists.
  auto buttons = app->window().findChildren<EditorJobStatusButton*>();
  // Hidden buttons are counted too, so this holds whether or not a job is running.
  ASSERT_EQ(buttons.size(), 1);
  // The job may end at any moment, so no fixed state is expected. Each poll compares the button's
  // visibility with the jobs there are at that time, and the two have to agree within 5 seconds.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return buttons.front()->isVisible() == EditorJobStatusRules::hasJobs(EditorJobStatusButton::jobsOf(state)); },
      5'000));
  const auto jobs = EditorJobStatusButton::jobsOf(state);
  // The label is checked only while there is a job; without one the test has nothing to compare.
  if (EditorJobStatusRules::hasJobs(jobs)) {
    EXPECT_TRUE(buttons.front()->accessibleName().startsWith("Jobs: "));
  }
}

// The inspector's galleries: the looks gallery on the clip's Color tab, with tiles rendered from the
// clip, and per title the style gallery and the pin section.
TEST_F(PanelsInTheWindowTest, TheLooksGalleryAndTheTitleSectionsSitInTheInspector) {
  // A condition, not an assertion: the start screen is closed if it appears, and otherwise the
  // test goes on with the editor.
  if (QTest::qWaitFor([&] { return shown<ProjectLibraryView>() != nullptr; }, 20'000))
    shown<ProjectLibraryView>()->closeButton().click();
  auto& state = app->state();
  VideoTrack video;
  video.id = platform::UUID::random();
  video.kind = VideoTrack::Kind::video;
  // `CMTimeMake(2, 1)` is 2/1, a clip of two seconds.
  video.clips = {VideoClip(platform::UUID::random(), MediaReference::make(mediaFixture(MediaFixture::h264BFrames)),
                           platform::kCMTimeZero, platform::CMTimeMake(2, 1), platform::kCMTimeZero)};
  VideoProject project;
  project.tracks = {video};
  state.setProject(project);
  state.setSelectedClipID(video.clips[0].id);
  // Chosen through the state and not by a click on the tab; the test is about the gallery on it.
  state.setClipTab(ClipTab::look);

  // The window may build its inspector anew on the way: each wait finds the block again.
  const auto looks = [&] { return shown<LookGallerySection>(); };
  // Gives null while the gallery is missing, so the conditions below can be asked at any moment
  // without touching a widget that has been replaced.
  const auto firstTile = [&]() -> GalleryTileButton* { return looks() ? looks()->tiles().front() : nullptr; };
  // Waits until there are 11 previews. That a tile also shows its picture is a separate step,
  // waited for next.
  ASSERT_TRUE(QTest::qWaitFor([&] { return looks() && looks()->previews().tiles->size() == 11; }, 20'000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return firstTile() && !firstTile()->picture().isNull(); }, 5'000));
  QTest::mouseClick(firstTile(), Qt::LeftButton);
  // The click has to travel the whole way: from the tile to the clip in the state, and from there
  // back to the tile, which the next line expects to be marked as selected.
  ASSERT_TRUE(QTest::qWaitFor([&] { return state.clip(video.clips[0].id)->color().look.has_value(); }, 5'000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return firstTile() && firstTile()->isSelected(); }, 5'000));

  state.addTitle();
  const auto styles = [&] { return shown<TitleStyleGallery>(); };
  ASSERT_TRUE(QTest::qWaitFor([&] { return styles() != nullptr; }, 10'000));
  // Adding a title is expected to select it as well, so the gallery must belong to the selected
  // title.
  EXPECT_EQ(styles()->titleID(), *state.selectedTitleID());
  // The gallery renders every style of the title; on a loaded machine under the sanitizers that
  // alone takes some 25 s.
  EXPECT_TRUE(QTest::qWaitFor([&] { return styles() && !styles()->tiles().front()->picture().isNull(); }, 90'000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return shown<TitlePinSectionView>() != nullptr; }, 5'000));
}

// Shows each window, takes its picture and hides it before the next, so that no window left open
// gets in the way of another.
TEST_F(PanelsInTheWindowTest, MenusAlertsDialogsAndTheShortcutSheetAreDark) {
  auto* bar = app->window().findChild<ProjectBar*>();
  ASSERT_NE(bar, nullptr);
  QMenu* canvasMenu = bar->canvasPill().menu();
  ASSERT_NE(canvasMenu, nullptr);
  // `popup` returns at once, where `exec` would block until the menu closed. The point (0, height
  // of the pill) in the pill's coordinates puts the menu's corner right under the pill's lower
  // left corner.
  canvasMenu->popup(bar->canvasPill().mapToGlobal(QPoint(0, bar->canvasPill().height())));
  expectDark(*canvasMenu, "the canvas pill's menu");
  canvasMenu->hide();

  QMessageBox alert(QMessageBox::Warning, QStringLiteral("Error"), QStringLiteral("The project couldn't be opened."),
                    QMessageBox::Ok, &app->window());
  // `show` is used for the same reason: the alert stays up for the picture while the test goes on.
  alert.show();
  expectDark(alert, "an alert");
  alert.hide();

  QFileDialog files(&app->window(), QStringLiteral("Import"), dir.path().c_str());
  // Only Qt's own dialog is made of widgets that can be grabbed and that follow the application's
  // style; a native one would give no usable picture.
  files.setOption(QFileDialog::DontUseNativeDialog);
  files.show();
  expectDark(files, "the file dialog");
  files.hide();

  // The shortcut sheet, short enough to scroll.
  auto* sheet = new KeyboardShortcutsView(ShortcutHelpController::shared(), &app->window());
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->resize(600, 400);
  sheet->show();
  expectDark(*sheet, "the shortcut sheet");
  QScrollBar* scroll = nullptr;
  // Horizontal and hidden scroll bars are passed over; only the one that the small height brings
  // up is wanted.
  for (auto* candidate : sheet->findChildren<QScrollBar*>())
    if (candidate->isVisible() && candidate->orientation() == Qt::Vertical) scroll = candidate;
  ASSERT_NE(scroll, nullptr) << "the sheet is too short for every shortcut";
  // In a picture of the scroll bar alone, the groove counts as the background and the handle as
  // what stands out from it. A handle is a shape and not text, so a ratio of 1.5 is enough here,
  // against 7 for the windows.
  const ContrastReading groove = readContrast(scroll->grab().toImage());
  EXPECT_LT(relativeLuminance(groove.background), 0.05) << "scroll bar " << groove.background.name().toStdString();
  EXPECT_GE(groove.strongest, 1.5) << "the handle shows on the groove";
  sheet->close();
}

}  // namespace
}  // namespace tamrin::test

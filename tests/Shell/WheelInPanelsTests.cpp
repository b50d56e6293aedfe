// The wheel in the running application's panels: over every slider, picker and number field of
// the inspector's tabs, the sheets and the popovers it scrolls the panel and edits nothing.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <functional>
#include <string>
#include <vector>

#include "App/TamrinApp.h"
#include "AppLaunch.h"
#include "Editor/ViziState.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"
#include "UI/EditorView/EditorView.h"
#include "UI/MainWindow/TamrinMainWindow.h"
#include "UI/Panels/CreateViziSheet.h"
#include "UI/Panels/ProjectLibraryView.h"

namespace tamrin::test {
namespace {

// What a control shows, to tell whether the wheel changed it.
QString shownValue(QWidget* control) {
  if (auto* slider = qobject_cast<QAbstractSlider*>(control)) return QString::number(slider->value());
  if (auto* picker = qobject_cast<QComboBox*>(control)) return QString::number(picker->currentIndex());
  if (auto* field = qobject_cast<QAbstractSpinBox*>(control)) return field->text();
  return {};
}

bool isEditedByHand(QWidget* widget) {
  return !qobject_cast<QScrollBar*>(widget) &&
         (qobject_cast<QAbstractSlider*>(widget) || qobject_cast<QComboBox*>(widget) ||
          qobject_cast<QAbstractSpinBox*>(widget));
}

// The vertical bar of the nearest scroll area around `control` that can move, if any.
QScrollBar* enclosingBar(QWidget* control) {
  for (QWidget* outer = control->parentWidget(); outer; outer = outer->parentWidget()) {
    if (auto* area = qobject_cast<QAbstractScrollArea*>(outer); area && area->verticalScrollBar()->maximum() > 0)
      return area->verticalScrollBar();
    if (outer->isWindow()) break;
  }
  return nullptr;
}

class WheelInPanelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app = launchedApp(dir);
    app->window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app->window()));
    if (QTest::qWaitFor([&] { return visibleLibrary() != nullptr; }, 20'000)) visibleLibrary()->closeButton().click();
  }
  void TearDown() override { app.reset(); }

  ProjectLibraryView* visibleLibrary() const {
    for (auto* view : app->window().findChildren<ProjectLibraryView*>())
      if (view->isVisible()) return view;
    return nullptr;
  }
  EditorView& editor() const { return *static_cast<EditorView*>(app->window().editorContent()); }
  static void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  // Sends a wheel notch to each control in `panel` and checks that nothing changed but the
  // scroll of the panel around it, where it can scroll. Returns how many controls it met.
  int wheelOverEveryControl(QWidget* panel, const std::string& name) {
    auto& state = app->state();
    int met = 0;
    // A panel may rebuild its rows as the events are handled: a control gone meanwhile is skipped.
    std::vector<QPointer<QWidget>> controls;
    for (QWidget* control : panel->findChildren<QWidget*>()) controls.emplace_back(control);
    for (const QPointer<QWidget>& guarded : controls) {
      QWidget* control = guarded.data();
      if (!control || !isEditedByHand(control) || !control->isVisibleTo(panel) || !control->isEnabled()) continue;
      ++met;
      const std::string what = name + " " + control->metaObject()->className() + " \"" +
                               control->accessibleName().toStdString() + "\"";
      QScrollBar* bar = enclosingBar(control);
      const int scrolled = bar ? bar->value() : 0;
      // Towards the end while there is room, else back towards the start.
      const bool down = bar && scrolled < bar->maximum();
      const QString value = shownValue(control);
      const auto revision = state.currentProjectRevision();
      const auto undoDepth = state.undoDepth();
      const QPointF at = QRectF(control->rect()).center();
      QWheelEvent wheel(at, control->mapToGlobal(at), {}, {0, down ? -120 : 120}, Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
      QApplication::sendEvent(control, &wheel);
      settle();
      EXPECT_EQ(shownValue(control), value) << what;
      EXPECT_EQ(state.currentProjectRevision(), revision) << what;
      EXPECT_EQ(state.undoDepth(), undoDepth) << what;
      if (bar && (down || scrolled > bar->minimum())) {
        EXPECT_NE(bar->value(), scrolled) << what << ": the panel scrolls";
      }
    }
    return met;
  }

  TempDir dir{"tamrin-wheel-panels"};
  std::unique_ptr<TamrinApp> app;
};

TEST_F(WheelInPanelsTest, OverEveryControlOfTheInspectorSheetsAndPopoversTheWheelScrollsAndEditsNothing) {
  auto& state = app->state();
  // Two clips one after the other, each the fixture's whole two seconds.
  const auto clipOf = [](std::int64_t start) {
    return VideoClip(platform::UUID::random(), MediaReference::make(mediaFixture(MediaFixture::h264BFrames)),
                     platform::kCMTimeZero, platform::CMTimeMake(2, 1), platform::CMTimeMake(start, 1));
  };
  VideoTrack video;
  video.id = platform::UUID::random();
  video.kind = VideoTrack::Kind::video;
  video.clips = {clipOf(0), clipOf(2)};
  VideoProject project;
  project.tracks = {video};
  state.setProject(project);
  state.setMusic(mediaFixture(MediaFixture::wavStereo));
  state.clearUndoHistory();
  // The preview is built: an error's alert would close an open popover whenever the build failed.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto shown = state.playback().installedSnapshot();
        return state.lastError() || (shown && shown->tracks.size() == 1 && shown->tracks[0].clips.size() == 2);
      },
      20'000));
  ASSERT_FALSE(state.lastError().has_value()) << state.lastError()->message;
  // A small window, so that the panels have something to scroll.
  app->window().resize(1100, 700);
  settle();

  struct Panel {
    std::string name;
    std::function<void()> open;
    std::function<QWidget*()> find;
    std::function<void(QWidget*)> showAll = {};  // brings out the controls a first look hides
  };
  const auto inspector = [&]() -> QWidget* {
    for (auto* area : app->window().findChildren<QAbstractScrollArea*>())
      if (area->isVisible() && area->inherits("tamrin::InspectorView")) return area;
    return nullptr;
  };
  const auto clipTab = [&](ClipTab tab) {
    return [&, tab] {
      state.setSelectedClipID(video.clips[0].id);
      state.setClipTab(tab);
    };
  };
  const auto popup = []() -> QWidget* {
    for (QWidget* shown : QApplication::topLevelWidgets())
      if (shown->isVisible() && shown->windowType() == Qt::Popup) return shown;
    return nullptr;
  };
  const auto createViziSheet = [&]() -> QWidget* {
    for (auto* sheet : app->window().findChildren<CreateViziSheet*>())
      if (sheet->isVisible()) return sheet;
    return nullptr;
  };
  const auto popover = [&](EditorView::Flag flag) {
    return [&, flag] { editor().setFlag(flag, true); };
  };
  const std::vector<Panel> panels = {
      {"Color tab", clipTab(ClipTab::look), inspector},
      {"Frame tab", clipTab(ClipTab::frame), inspector},
      {"Audio tab", clipTab(ClipTab::audio), inspector},
      {"Transition tab", clipTab(ClipTab::transition), inspector},
      {"title", [&] { state.addTitle(); }, inspector},
      {"Create Vizi sheet", [&] { editor().setFlag(EditorView::Flag::showCreateVizi, true); }, createViziSheet,
       [](QWidget* shown) { static_cast<CreateViziSheet*>(shown)->setFirstCutMode(CreateViziSheet::FirstCutMode::automatic); }},
      {"music popover", popover(EditorView::Flag::showMusic), popup},
      {"beat popover", popover(EditorView::Flag::showBeat), popup},
      {"progress popover",
       [&] {
         state.setProgressOverlayEnabled(true);
         editor().setFlag(EditorView::Flag::showProgress, true);
       },
       popup},
      {"export popover", popover(EditorView::Flag::showExport), popup},
  };
  for (const Panel& panel : panels) {
    panel.open();
    QWidget* shown = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (shown = panel.find()) != nullptr; }, 10'000)) << panel.name;
    if (panel.showAll) panel.showAll(shown);
    settle();
    // The events just handled may have put a fresh panel in the place of the one found.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (shown = panel.find()) != nullptr; }, 10'000)) << panel.name;
    EXPECT_GT(wheelOverEveryControl(shown, panel.name), 0) << panel.name << " has controls";
    const QPointer<QWidget> open = panel.find();
    if (open && open->isWindow()) {
      open->close();
      ASSERT_TRUE(QTest::qWaitFor([&] { return !open || !open->isVisible(); }, 5'000)) << panel.name;
    }
    settle();
  }
}

}  // namespace
}  // namespace tamrin::test

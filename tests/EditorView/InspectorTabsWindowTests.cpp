/*
 * Edits the selected clip through the inspector's own controls and checks the result in the
 * project. openWithInspector comes first: it builds the window with the inspector in its slot,
 * opens the bars project and selects the first clip. Input then arrives as key events, through the
 * accessibility tree and as button presses, and settle() or waitUntil() gives the state and the
 * views time to follow before clipOf() and visible() read them back.
 */
#include "EditorView/EditorWindowFixture.h"

#include <QAccessibleValueInterface>
#include <QComboBox>
#include <QKeyEvent>

#include <functional>

#include "Editor/ProjectLookup.h"
#include "UI/Inspector/InspectorFrameTab.h"
#include "UI/Inspector/InspectorGeometrySection.h"
#include "UI/Inspector/InspectorView.h"
#include "UI/Inspector/KeyframeLaneView.h"
#include "UI/Inspector/KeyframesSectionView.h"

namespace tamrin::test {
namespace {

// The Frame and Audio tabs and the keyframe lanes in the window's inspector column, as the
// application installs them.
class InspectorTabsWindow : public EditorWindowTest {
 protected:
  void openWithInspector() {
    EditorView::Slots places;
    places.inspector = [this](QWidget* parent) {
      auto* inspector = new InspectorView(*state, parent);
      installInspectorFrameAudioAndLanes(*inspector, *state);
      return inspector;
    };
    makeView(std::move(places));
    openBarsProject();
    clip = state->project().tracks[0].clips.front().id;
    state->setSelectedClipID(clip);
    settle();
  }
  // Hidden widgets are passed over, so null covers both a section that was never built and one
  // that is not on show.
  template <class T>
  T* visible() const {
    // The sections have no meta-object of their own: find them by their C++ type.
    for (auto* widget : view->findChildren<QWidget*>())
      if (auto* found = dynamic_cast<T*>(widget); found && found->isVisible()) return found;
    return nullptr;
  }
  // Looked up again on each call, so it sees the latest edit; don't hold the reference across a
  // change to the project.
  const VideoClip& clipOf() const { return *ProjectLookup::clip(state->project(), clip); }

  platform::UUID clip;
};

TEST_F(InspectorTabsWindow, FrameTabEditsTheClipAndAudioKeysBringTheLanes) {
  openWithInspector();
  press("Frame");
  auto* geometry = visible<InspectorGeometrySection>();
  ASSERT_NE(geometry, nullptr);
  EXPECT_EQ(visible<KeyframesSectionView>(), nullptr);

  auto& fit = geometry->fitPicker();
  fit.setFocus();
  for (int i = 0; i < 2; ++i) {  // Original → Fit → Fill, from the keyboard
    // Sent straight to the picker, so the test does not depend on which window the desktop has
    // made active.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QCoreApplication::sendEvent(&fit, &down);
  }
  settle();
  EXPECT_EQ(clipOf().transform().fitMode, ClipTransform::FitMode::fill);

  QAccessibleInterface* pan = nullptr;
  // Goes depth-first, and a set `pan` ends the search in the remaining branches. It is a
  // std::function because a lambda can't call itself by name.
  std::function<void(QAccessibleInterface*)> find = [&](QAccessibleInterface* node) {
    if (!node || pan) return;
    if (node->role() == QAccessible::Slider && node->text(QAccessible::Name) == "Pan X" && !node->state().invisible) {
      pan = node;
      return;
    }
    for (int i = 0; i < node->childCount(); ++i) find(node->child(i));
  };
  find(QAccessible::queryAccessibleInterface(view.get()));
  ASSERT_NE(pan, nullptr);
  ASSERT_NE(pan->valueInterface(), nullptr);
  pan->valueInterface()->setCurrentValue(0.25);
  settle();
  EXPECT_EQ(clipOf().transform().offsetX, 0.25);
  EXPECT_EQ(pan->text(QAccessible::Value), "25 percent");

  press("Audio");
  press("Add Volume Keyframe");  // a pressed button clicks a moment later
  ASSERT_TRUE(waitUntil([&] { return clipOf().volumeKeyframes().has_value(); }, std::chrono::seconds(5)));
  settle();
  auto* lanes = visible<KeyframesSectionView>();
  ASSERT_NE(lanes, nullptr);
  auto* volume = lanes->lane(KeyframeChannel::volume());
  ASSERT_NE(volume, nullptr);
  EXPECT_TRUE(volume->isVisible());
  EXPECT_EQ(volume->content().diamonds.size(), 1u);
  press("Clear Envelope");
  ASSERT_TRUE(waitUntil([&] { return !clipOf().volumeKeyframes().has_value(); }, std::chrono::seconds(5)));
  settle();
  // With the envelope gone the clip has no lanes to show, so the section leaves again.
  EXPECT_EQ(visible<KeyframesSectionView>(), nullptr);
}

}  // namespace
}  // namespace tamrin::test

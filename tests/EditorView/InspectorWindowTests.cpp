/*
 * Puts the inspector into the editor window's slot and checks that it follows the selection: empty
 * at first, then the clip's card with its name, its grey and its Info tab. makeWindow has to run
 * before `inspector` is used, because the slot's function is what sets it.
 */
#include <QLabel>

#include "EditorView/EditorWindowFixture.h"
#include "UI/Inspector/InspectorClipCard.h"
#include "UI/Inspector/InspectorView.h"

namespace tamrin::test {
namespace {

class InspectorInWindow : public EditorWindowTest {
 protected:
  void makeWindow() {
    EditorView::Slots places;
    places.inspector = [this](QWidget* parent) {
      inspector = new InspectorView(*state, parent);
      return inspector;
    };
    makeView(std::move(places));
  }
  InspectorView* inspector = nullptr;
};

TEST_F(InspectorInWindow, TheColumnFollowsTheSelectionOnItsCardGrey) {
  makeWindow();
  openBarsProject();
  ASSERT_NE(inspector, nullptr);
  EXPECT_TRUE(inspector->isVisible());
  EXPECT_EQ(inspector->content(), InspectorView::Content::empty);

  const auto clipID = state->project().tracks[0].clips[0].id;
  state->setSelectedClipID(clipID);
  settle();
  ASSERT_EQ(inspector->content(), InspectorView::Content::clip);
  auto& card = inspector->clipCard();
  EXPECT_TRUE(card.isVisible());
  EXPECT_EQ(card.nameLabel().text().toStdString(), state->selectedClipName());

  // The card is the opaque grey of white 0.14, away from its texts.
  const QImage shot = view->grab().toImage();
  // Three pixels in from the right edge and ten down, mapped into the window because the picture
  // covers all of it.
  const QPoint corner = card.parentWidget()->mapTo(view.get(), QPoint(card.parentWidget()->width() - 3, 10));
  const QColor grey = shot.pixelColor(corner);
  // 0.14 × 255 = 35.7, so 36, with two levels to spare.
  EXPECT_NEAR(grey.red(), 36, 2);
  EXPECT_NEAR(grey.green(), 36, 2);
  EXPECT_NEAR(grey.blue(), 36, 2);

  // The tab picker writes the state's tab; the Info tab names the real file.
  press(QStringLiteral("Info"));
  EXPECT_EQ(state->clipTab(), ClipTab::info);
  bool named = false;
  for (auto* label : inspector->findChildren<QLabel*>())
    named |= label->isVisible() && label->text() == QStringLiteral("bars.mp4");
  EXPECT_TRUE(named);
}

}  // namespace
}  // namespace tamrin::test

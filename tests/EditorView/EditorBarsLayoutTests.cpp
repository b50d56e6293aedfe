// The toolbar and project bar as a person reads them in a 1280 × 800 window: every title whole
// right after the status beside it changed, without waiting for anything else to redraw, and a
// disabled primary pill that does not look enabled.
#include <QFontMetrics>

#include "EditorWindowFixture.h"
#include "Support/TextContrast.h"
#include "UI/EditorView/EditorChromeButton.h"
#include "UI/EditorView/EditorToolbar.h"
#include "UI/EditorView/ProjectBar.h"

namespace tamrin::test {
namespace {

class EditorBarsLayoutTest : public EditorWindowTest {
 protected:
  void makeSmallerView() {
    makeView();
    view->resize(1280, 800);
    settle();
  }
  EditorToolbar& toolbar() const { return *view->findChild<EditorToolbar*>(); }
  // The room a bar's island has: the window less 8 points at each side.
  int room() const { return view->width() - 16; }

  // Every toolbar button is as wide as its title asks, and the island lies inside the window.
  void expectWholeButtons(const std::string& when) const {
    for (EditorChromeButton* button : {&toolbar().libraryButton(), &toolbar().previousVersionsButton(),
                                       &toolbar().importButton(), &toolbar().exportButton()}) {
      EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString() << " " << when;
    }
    const QRect island = toolbar().parentWidget()->geometry();
    EXPECT_GE(island.left(), 8) << when;
    EXPECT_LE(island.right(), view->width() - 8) << when;
  }
};

TEST_F(EditorBarsLayoutTest, ANewStatusShowsWholeBesideWholeButtons) {
  makeSmallerView();
  state->saveProject(dir / "Trip.tamrin");
  settle();
  const std::string longStatus(3000, 'x');
  struct Case {
    std::string status;
    bool fits;
  };
  const Case cases[] = {
      {"Saved", true},
      {"Captions failed: No speech was found in the audio of the selected clips. Try another clip.", true},
      {"Can't import these files: they are not movies this editor can read", true},
      {longStatus, false},
      {"Saved", true},
  };
  for (const auto& row : cases) {
    const std::string when = "after \"" + row.status.substr(0, 40) + "\"";
    state->setStatusMessage(row.status);
    settle();
    const QLabel& status = toolbar().status();
    ASSERT_TRUE(status.isVisible()) << when;
    expectWholeButtons(when);
    const int asked = status.fontMetrics().horizontalAdvance(status.text());
    if (row.fits) {
      EXPECT_GE(status.contentsRect().width(), asked) << when;
      // The island keeps its ideal width: no wider than what it holds.
      EXPECT_EQ(toolbar().parentWidget()->width(), toolbar().parentWidget()->sizeHint().width()) << when;
    } else {
      EXPECT_LT(status.width(), asked) << "a status longer than the room is cut " << when;
      EXPECT_EQ(toolbar().parentWidget()->width(), room()) << when;
    }
  }
  state->setStatusMessage(std::nullopt);
  settle();
  EXPECT_FALSE(toolbar().status().isVisible());
  expectWholeButtons("without a status");
}

TEST_F(EditorBarsLayoutTest, ADisabledPrimaryPillFades) {
  makeSmallerView();
  auto& bar = *view->findChild<ProjectBar*>();
  EditorPillButton& createVizi = bar.createViziPill();
  ASSERT_FALSE(createVizi.isEnabled());
  const double disabled = relativeLuminance(readContrast(createVizi.grab().toImage()).background);
  openBarsProject();
  ASSERT_TRUE(createVizi.isEnabled());
  const double enabled = relativeLuminance(readContrast(createVizi.grab().toImage()).background);
  EXPECT_GT(enabled, 0.5) << "an enabled primary pill is a light chip";
  EXPECT_LT(disabled, enabled / 3) << "a disabled one is not";
}

}  // namespace
}  // namespace tamrin::test

// The toolbar and project bar as a person reads them in a 1280 × 800 window: every title whole
// right after the status beside it changed, without waiting for anything else to redraw, and a
// disabled primary pill that does not look enabled. The transport bar whole from that width on,
// and cut at the preview column's edge, never squeezed, below it; the toolbar and project bar at
// their ideal widths in a main window of any width, cut at its edge.
#include <QApplication>
#include <QFontMetrics>
#include <QLayout>
#include <QWindow>

#include "EditorWindowFixture.h"
#include "Support/ApplicationFont.h"
#include "Support/TextContrast.h"
#include "UI/EditorView/EditorChromeButton.h"
#include "UI/EditorView/EditorToolbar.h"
#include "UI/EditorView/EditorTransportBar.h"
#include "UI/EditorView/ProjectBar.h"
#include "UI/MainWindow/TamrinMainWindow.h"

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

TEST_F(EditorBarsLayoutTest, TheTransportBarShowsWholeFromA1280PointWindowAndIsCutBelowIt) {
  makeView();
  view->resize(1600, 1000);
  openBarsProject();
  state->setSelectedClipID(state->project().tracks[0].clips.front().id);
  settle();
  auto& bar = view->transportBar();
  QWidget& island = *bar.parentWidget();
  QWidget& column = *island.parentWidget();
  ASSERT_EQ(bar.timecodeLabel().text(), QStringLiteral("00:00.00 / 00:02.00"));
  ASSERT_TRUE(bar.rippleDeleteButton().isEnabled());
  const QImage roomy = island.grab().toImage();

  struct Case {
    QSize window;
    bool whole;
  };
  for (const Case& row : {Case{{1280, 800}, true}, Case{{900, 700}, false}}) {
    const std::string when = std::to_string(row.window.width()) + " x " + std::to_string(row.window.height());
    view->resize(row.window);
    settle();
    ASSERT_EQ(view->size(), row.window) << "the window keeps the size it is given";
    // Every item at its own width, side by side inside the bar, and the bar at its ideal width.
    EXPECT_EQ(island.size(), island.sizeHint()) << when;
    EXPECT_EQ(island.x(), 8) << when;
    QLayout& items = *bar.layout();
    for (int i = 0; i < items.count(); ++i) {
      QWidget* item = items.itemAt(i)->widget();
      ASSERT_NE(item, nullptr);
      const std::string name = item->accessibleName().toStdString() + " " + when;
      EXPECT_EQ(item->width(), items.itemAt(i)->sizeHint().width()) << name;
      EXPECT_TRUE(bar.rect().contains(item->geometry())) << name;
    }
    const QLabel& timecode = bar.timecodeLabel();
    EXPECT_GE(timecode.contentsRect().width(), timecode.fontMetrics().horizontalAdvance(timecode.text())) << when;
    // It looks as it does with room to spare: no text elided, no item narrowed.
    EXPECT_TRUE(island.grab().toImage() == roomy) << when;
    const QRect shown = QRect(island.mapTo(&column, QPoint(0, 0)), island.size());
    if (row.whole) {
      EXPECT_GE(column.width(), 640) << when;
      EXPECT_LE(shown.right(), column.width() - 1 - 8) << "the whole bar shows, 8 points in " << when;
    } else {
      EXPECT_GT(shown.right(), column.width() - 1) << "the column cuts the bar at its edge " << when;
    }
  }
}

// The view in the application's main window, taken back before the window goes.
struct HostedView {
  HostedView(ViziState& state, EditorView& view) : window(state), view(view) {
    window.setEditorContent(&view);
    window.show();
  }
  ~HostedView() { view.setParent(nullptr); }
  TamrinMainWindow window;
  EditorView& view;
};

TEST_F(EditorBarsLayoutTest, TheToolbarAndProjectBarKeepTheirIdealWidthsAndAreCutAtTheWindowsEdge) {
  for (const int points : {9, 10, 11, 12}) {
    const test::ApplicationFont font(test::ApplicationFont::dejaVuSans(points));
    makeView();
    HostedView hosted(*state, *view);
    QWidget& bar = toolbar();
    QWidget& projectBar = *view->findChild<ProjectBar*>();
    const std::pair<QWidget*, const char*> rows[] = {{&bar, "toolbar"}, {&projectBar, "project bar"}};
    EXPECT_LE(hosted.window.minimumSize().width(), 700) << "no minimum keeps the window as wide as the rows";
    // With room to spare, the look every narrower window must keep.
    hosted.window.resize(3000, 950);
    settle();
    std::vector<QImage> roomy;
    for (const auto& [row, name] : rows) {
      ASSERT_LE(row->parentWidget()->sizeHint().width() + 16, view->width()) << name << " at " << points << " pt";
      roomy.push_back(row->parentWidget()->grab().toImage());
    }

    // From roomy to narrower than the toolbar in German at 10 points.
    for (const QSize window : {QSize(1500, 950), QSize(1110, 800), QSize(900, 700), QSize(700, 700), QSize(420, 600)}) {
      const std::string when = std::to_string(window.width()) + " x " + std::to_string(window.height()) + " at " +
                               std::to_string(points) + " pt";
      // As the desktop resizes it, whatever minimum the window asks for.
      hosted.window.windowHandle()->resize(window);
      settle();
      ASSERT_EQ(hosted.window.size(), window) << when;
      ASSERT_EQ(view->width(), window.width()) << when;
      for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& [row, name] = rows[i];
        QWidget& island = *row->parentWidget();
        const std::string where = std::string(name) + " " + when;
        EXPECT_EQ(island.size(), island.sizeHint()) << where;
        EXPECT_EQ(island.x(), 8) << where;
        // Every pill and button at the width its whole title asks, inside the bar.
        QLayout& items = *row->layout();
        for (int at = 0; at < items.count(); ++at) {
          QWidget* item = items.itemAt(at)->widget();
          if (!item || !item->isVisible()) continue;
          const std::string named = item->accessibleName().toStdString() + " in the " + where;
          EXPECT_EQ(item->width(), items.itemAt(at)->sizeHint().width()) << named;
          EXPECT_TRUE(row->rect().contains(item->geometry())) << named;
        }
        EXPECT_TRUE(island.grab().toImage() == roomy[i]) << "nothing elided or narrowed in the " << where;
        const int right = view->width() - 1;
        if (island.width() + 16 <= view->width())
          EXPECT_LE(island.geometry().right(), right - 8) << "the whole row shows, 8 points in " << where;
        else
          EXPECT_GT(island.geometry().right(), right) << "the window cuts the row at its edge " << where;
      }
    }
  }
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

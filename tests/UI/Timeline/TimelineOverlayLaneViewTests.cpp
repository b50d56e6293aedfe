// The titles-and-stickers lane of the real view: block geometry and fills read from pixels, the
// press that picks move or trim, the live preview and the commit on release, taps, the heading's
// buttons, the empty hint and the blocks' screen-reader elements.

#include "UI/Timeline/TimelineViewFixture.h"

#include <QAccessible>
#include <QAccessibleActionInterface>

#include "UI/TimelineA11y.h"

using namespace tamrin;
using namespace tamrin::test;
using platform::CMTimeMake;
using Kind = VideoTrack::Kind;
using DragMode = TimelineGeometry::DragMode;

namespace {

int level(double fraction) { return static_cast<int>(std::lround(fraction * 255)); }

void expectColour(const QColor& actual, double r, double g, double b, const char* what) {
  EXPECT_NEAR(actual.red(), level(r), 2) << what;
  EXPECT_NEAR(actual.green(), level(g), 2) << what;
  EXPECT_NEAR(actual.blue(), level(b), 2) << what;
}

double seconds(const CodableCMTime& time) { return platform::CMTimeGetSeconds(time.cmTime()); }

}  // namespace

class TimelineOverlayLaneView : public TimelineViewFixture {
 protected:
  // 20 s of footage at 50 pt/s, a title from 2 s lasting 1 s and a sticker from 6 s lasting 2 s.
  void SetUp() override {
    auto project = projectWith({trackOf(Kind::video, {clipAt(sec(0), sec(20))})});
    project.titles.emplace_back(title, "Hello", sec(2), sec(1));
    project.stickers.emplace_back(sticker, MediaReference::make("/media/logo.png"), sec(6), sec(2));
    show(std::move(project), 50);
  }
  const Title& theTitle() const { return state->project().titles.front(); }
  std::optional<TimelineView::OverlayBlockLayout> layoutOf(const platform::UUID& id) const {
    for (const auto& block : view->layoutFrame().overlayBlocks) {
      if (block.item.id == id) return block;
    }
    return std::nullopt;
  }

  platform::UUID title = platform::UUID::random();
  platform::UUID sticker = platform::UUID::random();
};

TEST_F(TimelineOverlayLaneView, BlocksArePlacedByTimeAndFilledByKind) {
  const auto titleBlock = layoutOf(title);
  ASSERT_TRUE(titleBlock);
  const double pps = view->layoutFrame().pps;
  EXPECT_DOUBLE_EQ(titleBlock->x, 2 * pps);
  EXPECT_DOUBLE_EQ(titleBlock->y, 24);
  EXPECT_DOUBLE_EQ(titleBlock->block.width, pps);
  EXPECT_DOUBLE_EQ(titleBlock->block.height, 46);

  const auto image = picture();
  // Below the label row, away from the outline.
  expectColour(pixel(image, 125, 62), 0.31, 0.27, 0.46, "title fill");
  expectColour(pixel(image, 350, 62), 0.44, 0.31, 0.16, "sticker fill");

  // A hundredth of a second is still 2 pt wide.
  state->modifyProject([&](VideoProject& p) { p.titles.front().duration = CodableCMTime(CMTimeMake(1, 100)); });
  settle();
  EXPECT_DOUBLE_EQ(layoutOf(title)->block.width, 2);
  EXPECT_DOUBLE_EQ(layoutOf(title)->x, 2 * pps);
}

TEST_F(TimelineOverlayLaneView, ThePressPicksTheEdgeAndTheReleaseCommitsThePreview) {
  // A 100 pt block (2 s from 2 s); each press is dragged half a second right.
  const double pps = view->layoutFrame().pps;
  const struct {
    double into;
    DragMode mode;
    double start, duration;
  } presses[] = {{10, DragMode::trimStart, 2.5, 1.5}, {50, DragMode::move, 2.5, 2}, {90, DragMode::trimEnd, 2, 2.5}};
  for (const auto& p : presses) {
    state->setTitleStart(title, 2);
    state->setTitleDuration(title, 2);
    settle();
    press(2 * pps + p.into, 50);
    moveTo(2 * pps + p.into + 0.5 * pps, 50);
    EXPECT_EQ(view->viewState().overlayDragMode, p.mode) << p.into;
    release(2 * pps + p.into + 0.5 * pps, 50);
    EXPECT_FALSE(view->viewState().overlayDragID);
    EXPECT_NEAR(seconds(theTitle().start), p.start, 1.0 / 60) << p.into;
    EXPECT_NEAR(seconds(theTitle().duration), p.duration, 1.0 / 60) << p.into;
  }
}

TEST_F(TimelineOverlayLaneView, AStartTrimKeepsOneFrameAndStopsAtZero) {
  // At 30 fps, from 2 s lasting 1 s, dragged 5 s right: one frame left at the old end.
  press(102, 50);
  moveTo(102 + 250, 50);
  ASSERT_TRUE(view->viewState().overlayPreview);
  EXPECT_NEAR(view->viewState().overlayPreview->start, 3 - 1.0 / 30, 1e-9);
  EXPECT_NEAR(view->viewState().overlayPreview->duration, 1.0 / 30, 1e-9);
  // Dragged past 0 instead: start 0, the end kept.
  moveTo(102 - 150, 50);
  EXPECT_NEAR(view->viewState().overlayPreview->start, 0, 1e-9);
  EXPECT_NEAR(view->viewState().overlayPreview->duration, 3, 1e-9);
  // The block follows the preview while the project is untouched.
  EXPECT_DOUBLE_EQ(layoutOf(title)->x, 0);
  EXPECT_NEAR(seconds(theTitle().start), 2, 1e-9);
  release(102 - 150, 50);
  EXPECT_NEAR(seconds(theTitle().start), 0, 1e-9);
  EXPECT_NEAR(seconds(theTitle().duration), 3, 1e-9);
  EXPECT_FALSE(view->viewState().overlayPreview);
}

TEST_F(TimelineOverlayLaneView, TapsSelectOneItemAndTheHeadingAddsATitle) {
  auto clipID = state->project().tracks[0].clips[0].id;
  state->setSelectedClipID(clipID);
  state->select(ViziSelection::title(title));
  click(350, 50);
  EXPECT_EQ(state->selectedStickerID(), sticker);
  EXPECT_FALSE(state->selectedTitleID());
  EXPECT_TRUE(state->selectedClipIDs().empty());

  // Blade mode: a click on a block selects nothing.
  state->setBladeMode(true);
  click(125, 50);
  EXPECT_FALSE(state->selectedTitleID());
  state->setBladeMode(false);

  const auto buttons = view->layoutFrame().headingButtons;
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[0].tooltip, "Add a title (Ctrl+Y)");
  EXPECT_EQ(buttons[1].text, "Add Sticker");
  click(buttons[0].x + buttons[0].width / 2, buttons[0].y + buttons[0].height / 2);
  EXPECT_EQ(state->project().titles.size(), 2u);
}

TEST_F(TimelineOverlayLaneView, TheEmptyHintShowsOnlyWithoutItems) {
  const auto hintInk = [&] {
    const auto image = picture();
    int brightest = 0;
    for (int x = 10; x < 150; ++x) {
      for (int y = 40; y < 54; ++y) brightest = std::max(brightest, pixel(image, x, y).red());
    }
    return brightest;
  };
  // The title lies over the hint's place: move both items away first.
  state->setTitleStart(title, 10);
  settle();
  const int withItems = hintInk();
  state->removeTitle(title);
  state->removeSticker(sticker);
  settle();
  EXPECT_GT(hintInk(), withItems + 20);
}

TEST_F(TimelineOverlayLaneView, EachBlockIsAScreenReaderButtonThatCanRemoveItsItem) {
  QAccessibleInterface* timeline = QAccessible::queryAccessibleInterface(view.get());
  QAccessibleInterface* titleElement = nullptr;
  QAccessibleInterface* stickerElement = nullptr;
  for (int i = 0; i < timeline->childCount(); ++i) {
    QAccessibleInterface* child = timeline->child(i);
    if (child->text(QAccessible::Name) == QStringLiteral("Hello, title, Titles and Stickers lane")) titleElement = child;
    if (child->text(QAccessible::Name) == QStringLiteral("logo.png, sticker, Titles and Stickers lane")) {
      stickerElement = child;
    }
  }
  ASSERT_TRUE(titleElement);
  ASSERT_TRUE(stickerElement);
  EXPECT_EQ(titleElement->role(), QAccessible::Button);
  EXPECT_EQ(titleElement->text(QAccessible::Value).toStdString(),
            TimelineA11y::clipValue(2, 3, false, std::nullopt));
  EXPECT_TRUE(stickerElement->actionInterface()->actionNames().contains(QStringLiteral("Remove Sticker")));

  titleElement->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  settle();
  EXPECT_EQ(state->selectedTitleID(), title);
  titleElement = nullptr;
  for (int i = 0; i < timeline->childCount(); ++i) {
    if (timeline->child(i)->text(QAccessible::Name).startsWith(QStringLiteral("Hello"))) titleElement = timeline->child(i);
  }
  ASSERT_TRUE(titleElement);
  EXPECT_TRUE(titleElement->state().selected);
  titleElement->actionInterface()->doAction(QStringLiteral("Remove Title"));
  settle();
  EXPECT_TRUE(state->project().titles.empty());
}

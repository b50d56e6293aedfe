// The title pin section through a real pin session: the target chosen on the real anchor frame
// of a moving square, the real tracker's run, the pinned rows following the playhead.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

#include "Engine/Tracking/MovingSquareClip.h"
#include "Support/AccessibleTree.h"
#include "UI/Galleries/TitlePinSectionView.h"
#include "UI/Panels/PanelsFixture.h"

namespace tamrin::test {
namespace {

using platform::CMTimeMake;

TEST(TitlePinSectionTexts, ProgressIsAWholePercentageTruncated) {
  for (const auto& [progress, text] : std::vector<std::pair<double, QString>>{
           {0.0, "Analyzing… 0%"}, {0.999, "Analyzing… 99%"}, {0.5, "Analyzing… 50%"}, {1.0, "Analyzing… 100%"}})
    EXPECT_EQ(TitlePinSectionView::progressText(progress), text) << progress;
}

class TitlePinSectionTest : public PanelsFixture {
 protected:
  static MovingSquareClip smallSquare(std::optional<double> coverFrom = std::nullopt) {
    MovingSquareClip square;
    square.coverFrom = coverFrom;
    square.width = 640;
    square.height = 360;
    square.side = 64;
    square.x0 = 80;
    square.vx = 160;
    square.y0 = 140;
    square.ay = 80;
    return square;
  }
  explicit TitlePinSectionTest(std::optional<double> coverFrom = std::nullopt)
      : square(smallSquare(coverFrom)),
        clip(platform::UUID::random(), MediaReference::make(square.file()), platform::kCMTimeZero, sec(2), sec(0)) {
    project = projectWith({trackOf(VideoTrack::Kind::video, {clip})});
    project.setRenderWidth(640);
    project.setRenderHeight(360);
    titleID = platform::UUID::random();
    project.titles.emplace_back(titleID, "Follow", CMTimeMake(1, 2), sec(1));
  }
  ~TitlePinSectionTest() override { section.reset(); }

  void show() {
    state->setProject(project);
    section = std::make_unique<TitlePinSectionView>(*state, state->playback(), titleID);
    section->resize(300, 300);
    section->show();
    settle();
  }
  // The texts of the visible labels and buttons, top to bottom and leading to trailing, the
  // heading left out.
  std::vector<QString> rows() const {
    std::vector<std::pair<QPoint, QString>> found;
    for (auto* label : section->findChildren<QLabel*>())
      if (label->isVisibleTo(section.get())) found.emplace_back(label->mapTo(section.get(), QPoint()), label->text());
    for (auto* button : section->findChildren<QPushButton*>())
      if (button->isVisibleTo(section.get())) found.emplace_back(button->mapTo(section.get(), QPoint()), button->text());
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
      return a.first.y() != b.first.y() ? a.first.y() < b.first.y() : a.first.x() < b.first.x();
    });
    std::vector<QString> texts;
    for (const auto& [at, text] : found)
      if (text != "PIN TO OBJECT") texts.push_back(text);
    return texts;
  }
  QPushButton* button(const QString& title) const {
    for (auto* b : section->findChildren<QPushButton*>())
      if (b->text() == title && b->isVisibleTo(section.get())) return b;
    return nullptr;
  }
  void click(const QString& title) {
    auto* b = button(title);
    ASSERT_TRUE(b) << title.toStdString();
    QTest::mouseClick(b, Qt::LeftButton);
  }
  bool contains(const QString& text) const {
    const auto all = rows();
    return std::find(all.begin(), all.end(), text) != all.end();
  }

  // Chooses the square as the target on the real anchor frame and tracks it to the end.
  bool pinToTheSquare() {
    state->pinTarget.chooseTarget(titleID);
    if (!waitUntil([&] {
          const auto& s = state->pinTarget.session.value();
          return s && s->phase == TitlePinTargetController::Phase::roiSelection;
        }))
      return false;
    const auto box = square.box(state->pinTarget.session.value()->anchor->sourcePTS.seconds());
    state->pinTarget.commitDrag(
        platform::CGRectMake(box.x * 640 - 2, box.y * 360 - 2, box.width * 640 + 4, box.height * 360 + 4));
    state->pinTarget.analyze();
    return waitUntil([&] { return !state->tracking.isTracking.value(); }) && state->title(titleID)->pin.has_value();
  }

  MovingSquareClip square;
  VideoClip clip;
  VideoProject project;
  platform::UUID titleID;
  std::unique_ptr<TitlePinSectionView> section;
};

TEST_F(TitlePinSectionTest, ARealPinSessionWalksThroughEveryPhaseOfTheSection) {
  show();
  EXPECT_EQ(rows(), (std::vector<QString>{"Choose Target…",
                                           "Pin this title to an object in the clip: it follows the tracked point."}));
  ASSERT_TRUE(button("Choose Target…")->isEnabled());

  click("Choose Target…");
  section->refresh();
  EXPECT_EQ(rows(), (std::vector<QString>{"Waiting for media…", "Cancel"}));
  ASSERT_TRUE(waitUntil([&] {
    const auto& s = state->pinTarget.session.value();
    return s && s->phase == TitlePinTargetController::Phase::roiSelection;
  }));
  settle();
  EXPECT_EQ(rows(), (std::vector<QString>{"Drag a rectangle around the target in the preview.", "Analyze", "Cancel"}));
  EXPECT_FALSE(button("Analyze")->isEnabled());

  // A box too small to track is refused and says why; a box around the square is taken.
  state->pinTarget.commitDrag(platform::CGRectMake(100, 100, 1, 1));
  settle();
  ASSERT_TRUE(state->pinTarget.roiRejection.value());
  EXPECT_TRUE(contains(QString::fromStdString(TitlePinPresentation::roiRejectionText(*state->pinTarget.roiRejection.value()))));
  EXPECT_FALSE(button("Analyze")->isEnabled());
  const auto anchor = state->pinTarget.session.value()->anchor->sourcePTS.seconds();
  const auto box = square.box(anchor);
  state->pinTarget.commitDrag(platform::CGRectMake(box.x * 640 - 2, box.y * 360 - 2, box.width * 640 + 4, box.height * 360 + 4));
  settle();
  EXPECT_TRUE(contains("Target selected — the highlighted box is what will be tracked."));
  ASSERT_TRUE(button("Analyze")->isEnabled());

  click("Analyze");
  section->refresh();
  // The run waits for its media, then shows its progress; either way only Cancel is offered and
  // the pin cannot be cleared meanwhile.
  ASSERT_TRUE(section->shownPhase());
  if (const auto* tracking = std::get_if<TitlePinPresentation::Tracking>(&*section->shownPhase())) {
    EXPECT_EQ(rows(), (std::vector<QString>{TitlePinSectionView::progressText(tracking->progress), "Cancel"}));
    EXPECT_EQ(section->findChildren<QProgressBar*>().size(), 1u);
  } else {
    EXPECT_TRUE(std::holds_alternative<TitlePinPresentation::WaitingForMedia>(*section->shownPhase()));
    EXPECT_EQ(rows(), (std::vector<QString>{"Waiting for media…", "Cancel"}));
  }
  EXPECT_FALSE(button("Clear Pin"));
  ASSERT_TRUE(waitUntil([&] { return !state->tracking.isTracking.value(); }));
  settle();
  ASSERT_FALSE(state->lastError()) << state->lastError()->message;
  const auto pin = state->title(titleID)->pin;
  ASSERT_TRUE(pin);
  const auto summary = rows().front();
  EXPECT_TRUE(summary.startsWith("Pinned to " + QString::fromStdString(square.file().filename().string()) + " · "))
      << summary.toStdString();
  EXPECT_TRUE(summary.endsWith(" keyframes"));
  const auto pinned = rows();
  ASSERT_GE(pinned.size(), 4u);
  EXPECT_EQ(std::vector<QString>(pinned.end() - 3, pinned.end()),
            (std::vector<QString>{"Re-analyze", "Choose New Target…", "Clear Pin"}));

  // Another title shown at the playhead: the dormant note comes without a click, and goes again.
  state->modifyProject([](VideoProject& p) {
    p.titles.emplace_back(platform::UUID::random(), "Later", CMTimeMake(16, 10), CMTimeMake(4, 10));
  });
  state->playback().seek(CMTimeMake(18, 10));
  settle();
  EXPECT_EQ(rows(), (std::vector<QString>{
                        "Another title is active in this range — the pin resumes when this title is visible again.",
                        "Clear Pin"}));
  state->playback().seek(CMTimeMake(1, 1));
  settle();
  EXPECT_TRUE(rows().front().startsWith("Pinned to "));

  click("Clear Pin");
  settle();
  EXPECT_FALSE(state->title(titleID)->pin);
  EXPECT_EQ(rows().front(), "Choose Target…");
}

TEST_F(TitlePinSectionTest, ADeletedTitleCannotChooseATargetAndSaysWhy) {
  show();
  state->removeTitle(titleID);
  settle();
  const auto phase = state->titlePinPhase(titleID);
  const auto* unpinned = std::get_if<TitlePinPresentation::Unpinned>(&phase);
  ASSERT_TRUE(unpinned && unpinned->chooseTargetRejection);
  EXPECT_FALSE(button("Choose Target…")->isEnabled());
  EXPECT_TRUE(contains(QString::fromStdString(TitlePinPresentation::acquisitionText(*unpinned->chooseTargetRejection))));
}

// The pinned clip now plays another file: the pin is stale and its run cannot be repeated on
// that file, so only a new target or clearing is offered.
TEST_F(TitlePinSectionTest, AStalePinThatCannotBeReanalysedOffersANewTargetOrClearing) {
  show();
  ASSERT_TRUE(pinToTheSquare()) << (state->lastError() ? state->lastError()->message : "");
  state->modifyProject([&](VideoProject& p) {
    p.tracks[0].clips[0].source = MediaReference::make(MovingSquareClip{}.file());
  });
  state->playback().seek(CMTimeMake(1, 1));
  settle();
  const auto phase = state->titlePinPhase(titleID);
  const auto* stale = std::get_if<TitlePinPresentation::NeedsAnalysis>(&phase);
  ASSERT_TRUE(stale) << phase.index();
  ASSERT_FALSE(stale->canReanalyze);
  EXPECT_EQ(rows(), (std::vector<QString>{QString::fromStdString(TitlePinPresentation::stalenessText(stale->staleness)),
                                           "Choose New Target…", "Clear Pin"}));
}

// The square hidden by a bar from 1 s on: the tracker loses it, and past that point the pinned
// rows say so between the summary and the actions.
class TitlePinSectionLostTest : public TitlePinSectionTest {
 protected:
  TitlePinSectionLostTest() : TitlePinSectionTest(1.0) {}
};

TEST_F(TitlePinSectionLostTest, APinLostAtThePlayheadSaysWhenBetweenSummaryAndActions) {
  show();
  ASSERT_TRUE(pinToTheSquare()) << (state->lastError() ? state->lastError()->message : "");
  state->playback().seek(CMTimeMake(14, 10));
  settle();
  const auto phase = state->titlePinPhase(titleID);
  const auto* pinned = std::get_if<TitlePinPresentation::Pinned>(&phase);
  ASSERT_TRUE(pinned);
  ASSERT_TRUE(pinned->info.isLostAtPlayhead && pinned->info.lossSeconds);
  const auto shown = rows();
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_TRUE(shown[0].startsWith("Pinned to "));
  EXPECT_EQ(shown[1], QString::fromStdString(TitlePinPresentation::lostText(*pinned->info.lossSeconds)));
  EXPECT_EQ(std::vector<QString>(shown.begin() + 2, shown.end()),
            (std::vector<QString>{"Re-analyze", "Choose New Target…", "Clear Pin"}));
}

// A clip on a track above the pinned one hides it from 1.2 s to 1.6 s: there the title holds
// still and the rows say so too, after the lost text; outside that range the note goes again.
TEST_F(TitlePinSectionLostTest, APinLostAndCoveredAtThePlayheadShowsBothNotesBeforeTheActions) {
  show();
  ASSERT_TRUE(pinToTheSquare()) << (state->lastError() ? state->lastError()->message : "");
  const VideoClip cover(platform::UUID::random(), MediaReference::make(MovingSquareClip{}.file()), platform::kCMTimeZero,
                        CMTimeMake(4, 10), CMTimeMake(12, 10));
  state->modifyProject([&](VideoProject& p) { p.tracks.insert(p.tracks.begin(), trackOf(VideoTrack::Kind::video, {cover})); });
  const QString covered = "The pinned clip is covered by another track here — the title holds still.";

  state->playback().seek(CMTimeMake(14, 10));
  settle();
  const auto phase = state->titlePinPhase(titleID);
  const auto* pinned = std::get_if<TitlePinPresentation::Pinned>(&phase);
  ASSERT_TRUE(pinned) << phase.index();
  ASSERT_TRUE(pinned->info.isLostAtPlayhead && pinned->info.lossSeconds);
  ASSERT_TRUE(pinned->info.isCoveredAtPlayhead);
  const auto shown = rows();
  ASSERT_EQ(shown.size(), 6u);
  EXPECT_TRUE(shown[0].startsWith("Pinned to "));
  EXPECT_EQ(shown[1], QString::fromStdString(TitlePinPresentation::lostText(*pinned->info.lossSeconds)));
  EXPECT_EQ(shown[2], covered);
  EXPECT_EQ(std::vector<QString>(shown.begin() + 3, shown.end()),
            (std::vector<QString>{"Re-analyze", "Choose New Target…", "Clear Pin"}));
  // A screen reader reads the note as it is shown.
  EXPECT_NE(findAccessible(section.get(), covered), nullptr);

  // Before the covering clip: still lost, no longer covered.
  state->playback().seek(CMTimeMake(11, 10));
  settle();
  EXPECT_FALSE(contains(covered));
  EXPECT_EQ(rows().size(), 5u);
  EXPECT_EQ(findAccessible(section.get(), covered), nullptr);
}

}  // namespace
}  // namespace tamrin::test

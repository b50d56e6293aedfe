// The crop, title-position and pin-region overlays in the real window over the real player:
// drags made with QTest, what they commit (undo steps counted), what they refuse to commit,
// and what they paint, read from grabbed pixels.
#include <QScreen>
#include <QTest>

#include "EditorWindowFixture.h"
#include "OverlayPixels.h"
#include "UI/Canvas/ClipCropOverlay.h"
#include "UI/Canvas/PreviewCanvas.h"
#include "UI/Canvas/TitleOffsetOverlay.h"
#include "UI/Canvas/TitlePinROIOverlay.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/DesignSystem/SystemColors.h"

namespace tamrin {
namespace {

using Handle = ClipCropOverlay::Handle;
using test::EditorWindowTest;

// 2 s of ffmpeg's colour bars at 1920 × 1080, 30 fps.
const std::filesystem::path& landscapeBars() {
  static const test::TempDir dir("tamrin-overlay-window");
  static const std::filesystem::path file = [] {
    const auto made = dir / "bars.mp4";
    test::runCommand("ffmpeg -v error -y -f lavfi -i smptebars=s=1920x1080:r=30:d=2 -c:v libx264 -preset ultrafast "
                     "-pix_fmt yuv420p '" + made.string() + "'");
    return made;
  }();
  return file;
}

using test::near;
using test::overlayPixels;

// QTest hands a widget's mouse events straight to it: a drag goes on to the widget that was
// pressed, at `point` of `space` (an ancestor of it) mapped afresh, since it may have moved.
void moveTo(QWidget* pressed, QWidget* space, const QPoint& point) {
  QTest::mouseMove(pressed, pressed->mapFrom(space, point));
  QCoreApplication::processEvents();
}
void releaseAt(QWidget* pressed, QWidget* space, const QPoint& point) {
  QTest::mouseRelease(pressed, Qt::LeftButton, {}, pressed->mapFrom(space, point));
  QCoreApplication::processEvents();
}

class CanvasOverlayTest : public EditorWindowTest {
 protected:
  void makeWindow() {
    EditorView::Slots places;
    places.titlePinOverlay = [this](QWidget* parent) -> QWidget* { return new TitlePinROIOverlay(*state, parent); };
    places.titleOffsetOverlay = [this](QWidget* parent) -> QWidget* {
      return new TitleOffsetOverlay(*state, *playback, parent);
    };
    places.cropOverlay = [this](QWidget* parent) -> QWidget* { return new ClipCropOverlay(*state, *playback, parent); };
    makeView(std::move(places));
  }
  PreviewCanvas& canvas() { return view->previewCanvas(); }
  ClipCropOverlay* crop() { return dynamic_cast<ClipCropOverlay*>(canvas().cropOverlay()); }
  TitleOffsetOverlay* titleOverlay() { return dynamic_cast<TitleOffsetOverlay*>(canvas().titleOffsetOverlay()); }
  TitlePinROIOverlay* pinOverlay() { return dynamic_cast<TitlePinROIOverlay*>(canvas().titlePinOverlay()); }

  // A 1920 × 1080 project: the landscape bars (measured) and, optionally, a second clip after a
  // 15-frame transition.
  VideoProject landscapeProject(bool withTransition = false) {
    VideoProject project;
    project.setRenderWidth(1920);
    project.setRenderHeight(1080);
    VideoTrack video;
    video.id = platform::UUID::random();
    video.kind = VideoTrack::Kind::video;
    for (int i = 0; i < (withTransition ? 2 : 1); ++i) {
      VideoClip clip(platform::UUID::random(), MediaReference::make(landscapeBars()), platform::kCMTimeZero,
                     platform::CMTimeMake(60, 30), platform::CMTimeMake(60 * i, 30));
      clip.sourceNaturalSize = CodableCGSize(1920, 1080);
      if (withTransition && i == 0) {
        clip.transitionToNext = CodableCMTime(15, 30);
        clip.transitionKind = TransitionKind::dissolve;
      }
      video.clips.push_back(clip);
    }
    project.tracks = {video};
    return project;
  }
  void show(const VideoProject& project) {
    state->setProject(project);
    playback->flush();
    ASSERT_TRUE(waitUntil([&] {
      return playback->installedSnapshot() == std::optional<VideoProject>(project) &&
             playback->player().videoOutput()->latestFrame().buffer;
    })) << playback->lastError.value().value_or("");
    settle();
  }
  // The clip selected on the Frame tab, its crop preview started and outlined.
  void startCrop(const platform::UUID& id) {
    state->select(ViziSelection::clip(id));
    state->setClipTab(ClipTab::frame);
    ASSERT_TRUE(state->setCropPreviewSuspension(id));
    ASSERT_TRUE(waitUntil([&] { return crop() && crop()->currentPlacement().has_value(); }));
    // The uncropped frame is on screen.
    settle();
  }
  // Where a grip is drawn now.
  QPoint centreOf(Handle h) { return crop()->gripRect(h).center().toPoint(); }
  // A pixel of the drawn grip inside the picture (a grip on the border hangs half outside).
  QRgb gripPixel(const QImage& shot, Handle h) {
    const QPoint c = centreOf(h);
    return shot.pixel(std::clamp(c.x(), 1, shot.width() - 2), std::clamp(c.y(), 1, shot.height() - 2));
  }
  void waitForPlacement() {
    ASSERT_TRUE(waitUntil([&] { return crop() && crop()->currentPlacement().has_value(); }));
  }
};

TEST_F(CanvasOverlayTest, ACropDragPreviewsLiveDimsOutsideAndCommitsOneUndoStep) {
  makeWindow();
  auto project = landscapeProject();
  show(project);
  const auto id = project.tracks[0].clips[0].id;
  startCrop(id);
  ClipCropOverlay& overlay = *crop();
  EXPECT_EQ(overlay.objectName(), QStringLiteral("clipCrop.overlay"));
  EXPECT_NE(test::findAccessible(view.get(), QStringLiteral("Crop")), nullptr);
  const QSize size = overlay.size();
  // Uncropped: the outline is the whole picture and the grips sit on its corners and sides.
  EXPECT_NEAR(overlay.frameRect().width(), size.width(), 0.5);
  EXPECT_LE((centreOf(Handle::topLeft) - QPoint(0, 0)).manhattanLength(), 2) << "clamped onto the border";
  const QImage before = canvas().picture().grab().toImage().convertToFormat(QImage::Format_RGB32);
  const auto shown = state->project();

  // Grab the top-left grip and drag it to a quarter across and a quarter down.
  QWidget* grip = overlay.grip(Handle::topLeft);
  const QPoint target(size.width() / 4, size.height() / 4);
  QTest::mousePress(grip, Qt::LeftButton, {}, QPoint(6, 6));
  moveTo(grip, &overlay, target / 2);
  moveTo(grip, &overlay, target);
  ASSERT_TRUE(overlay.dragStartedOn().has_value());
  EXPECT_NEAR(overlay.frameRect().minX(), target.x(), 1.5) << "the outline follows the live request";
  EXPECT_NEAR(overlay.frameRect().minY(), target.y(), 1.5);
  EXPECT_EQ(state->project(), shown) << "nothing written during the drag";
  EXPECT_LE((centreOf(Handle::topLeft) - target).manhattanLength(), 3) << "the grip follows the frame";

  const QImage during = canvas().picture().grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QColor yellow = toQColor(SystemColors::yellow);
  const auto gripColour = [&](Handle h) { return gripPixel(during, h); };
  EXPECT_TRUE(near(gripColour(Handle::topLeft), yellow, 30)) << "the dragged grip is yellow";
  int white = 0;
  for (const Handle h : ClipCropOverlay::allHandles) white += h != Handle::topLeft && near(gripColour(h), Qt::white, 10);
  EXPECT_EQ(white, 7);
  // Outside the crop the picture is at 0.45; inside it is untouched.
  const QPoint outside(target.x() / 2, size.height() / 2);
  const QPoint inside(size.width() / 2, size.height() / 2 + 20);
  for (const auto& [channel, name] : std::vector<std::pair<int (*)(QRgb), const char*>>{{qRed, "r"}, {qGreen, "g"}, {qBlue, "b"}}) {
    EXPECT_NEAR(channel(during.pixel(outside)), 0.45 * channel(before.pixel(outside)), 3) << name;
    EXPECT_NEAR(channel(during.pixel(inside)), channel(before.pixel(inside)), 3) << name;
  }
  // The yellow outline runs along the crop's top edge.
  int lit = 0;
  for (int x = target.x() + 10; x < size.width() - 10; ++x) lit += near(during.pixel(x, target.y()), yellow, 70);
  EXPECT_GT(lit, (size.width() - target.x() - 20) * 9 / 10);

  // Another edit (leaving the clip alone) just before the release: the crop is still a step of
  // its own.
  state->modifyProject([](VideoProject& p) {
    p.titles.push_back(Title(platform::UUID::random(), "Just before", platform::kCMTimeZero, platform::CMTimeMake(1, 1)));
  });
  const auto depth = state->undoDepth();
  const auto edited = state->project();
  releaseAt(grip, &overlay, target);
  EXPECT_EQ(state->undoDepth(), depth + 1);
  const auto cropped = state->clip(id);
  ASSERT_TRUE(cropped.has_value());
  EXPECT_NEAR(cropped->transform().cropLeft, static_cast<double>(target.x()) / size.width(), 0.01);
  EXPECT_NEAR(cropped->transform().cropTop, static_cast<double>(target.y()) / size.height(), 0.01);
  EXPECT_EQ(cropped->transform().cropRight, 0);
  EXPECT_FALSE(overlay.dragStartedOn().has_value());
  // After the new snapshot is on screen the outline is the committed crop, every grip white again.
  waitForPlacement();
  ASSERT_TRUE(waitUntil([&] { return crop()->currentPlacement()->effective == state->renderedGeometry(*cropped); }));
  EXPECT_NEAR(crop()->frameRect().minX(), target.x(), 1.5);
  const QImage after = canvas().picture().grab().toImage().convertToFormat(QImage::Format_RGB32);
  for (const Handle h : ClipCropOverlay::allHandles)
    EXPECT_TRUE(near(gripPixel(after, h), Qt::white, 10));
  state->undo();
  EXPECT_EQ(state->project(), edited);
}

TEST_F(CanvasOverlayTest, ACropDragAgainstAChangedPictureOrAShortMoveCommitsNothing) {
  makeWindow();
  auto project = landscapeProject();
  show(project);
  const auto id = project.tracks[0].clips[0].id;
  playback->seek(platform::CMTimeMake(15, 30));
  ASSERT_TRUE(waitUntil([&] { return playback->currentTime.value() == platform::CMTimeMake(15, 30); }));
  startCrop(id);
  const QSize size = crop()->size();
  const QPoint target(size.width() / 3, size.height() / 2);
  const auto drag = [&](const std::function<void()>& meanwhile) {
    waitForPlacement();
    QWidget* grip = crop()->grip(Handle::left);
    QTest::mousePress(grip, Qt::LeftButton, {}, QPoint(6, 6));
    moveTo(grip, crop(), target);
    ASSERT_TRUE(crop()->dragStartedOn().has_value());
    meanwhile();
    if (crop()) releaseAt(grip, crop(), target);
  };

  // The playhead moved during the drag.
  const auto depth = state->undoDepth();
  const auto shown = state->project();
  drag([&] {
    playback->seek(platform::CMTimeMake(16, 30));
    ASSERT_TRUE(waitUntil([&] { return playback->currentTime.value() == platform::CMTimeMake(16, 30); }));
  });
  EXPECT_EQ(state->project(), shown);
  EXPECT_EQ(state->undoDepth(), depth);
  playback->seek(platform::CMTimeMake(15, 30));
  ASSERT_TRUE(waitUntil([&] { return playback->currentTime.value() == platform::CMTimeMake(15, 30); }));

  // An edit undone during the drag (the picture it was made against is gone).
  // Its own undo step, whatever came just before it.
  state->breakUndoCoalescing();
  state->setInspectorClipGeometry(ClipTransform::ReframeField::offsetX, 0.1);
  show(state->project());
  const auto undone = [&] {
    state->undo();
    QCoreApplication::processEvents();
  };
  drag(undone);
  EXPECT_EQ(state->project(), shown);
  ASSERT_TRUE(state->clip(id).has_value());
  EXPECT_EQ(state->clip(id)->transform().cropLeft, 0);

  // A press and release without a move of a point.
  show(state->project());
  waitForPlacement();
  QWidget* grip = crop()->grip(Handle::right);
  QTest::mousePress(grip, Qt::LeftButton, {}, QPoint(6, 6));
  QTest::mouseRelease(grip, Qt::LeftButton, {}, QPoint(6, 6));
  QCoreApplication::processEvents();
  EXPECT_FALSE(crop()->dragStartedOn().has_value());
  EXPECT_EQ(state->project(), shown);

  // A click on the dimmed area is not the overlay's.
  EXPECT_EQ(canvas().picture().childAt(size.width() / 2, size.height() / 2), crop());
  QTest::mouseClick(crop(), Qt::LeftButton, {}, QPoint(size.width() / 2, size.height() / 2));
  EXPECT_EQ(state->project(), shown);

  // Escape ends the crop preview and the overlay goes.
  QTest::keyClick(view.get(), Qt::Key_Escape);
  settle();
  EXPECT_FALSE(playback->cropSuspendedClipID.value().has_value());
  EXPECT_EQ(canvas().cropOverlay(), nullptr);
}

// What the window shows of `widget` now: the window's backing store as the repaints so far
// left it, each having redrawn only what it marked as changed.
QImage onScreen(QWidget& widget) {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
  QWidget* window = widget.window();
  const QPoint at = widget.mapTo(window, QPoint(0, 0));
  return widget.screen()
      ->grabWindow(window->winId(), at.x(), at.y(), widget.width(), widget.height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

// Pixels of `shown` off from `drawn` (the same widget painted afresh), with the first one found.
std::pair<int, QPoint> differing(const QImage& shown, const QImage& drawn) {
  int count = 0;
  QPoint first(-1, -1);
  for (int y = 0; y < std::min(shown.height(), drawn.height()); ++y)
    for (int x = 0; x < std::min(shown.width(), drawn.width()); ++x)
      if (!near(shown.pixel(x, y), QColor(drawn.pixel(x, y)), 2) && count++ == 0) first = QPoint(x, y);
  return {count, first};
}

// A drag step repaints only the strip it changed: after every step, and after the release, the
// screen must still equal the whole picture painted afresh (no grip, band or outline left behind).
TEST_F(CanvasOverlayTest, EachCropDragStepLeavesTheScreenAsAFullRepaintWould) {
  makeWindow();
  auto project = landscapeProject();
  show(project);
  startCrop(project.tracks[0].clips[0].id);
  struct Drag {
    Handle handle;
    std::vector<QPointF> path;  // fractions of the picture; past its edges is clamped
  };
  for (const Drag& drag : std::vector<Drag>{
           {Handle::right, {{0.9, 0.5}, {0.7, 0.5}, {0.8, 0.45}, {0.2, 0.5}, {0.75, 0.5}}},
           {Handle::topLeft, {{0.2, 0.2}, {0.4, 0.3}, {0.1, 0.05}, {-0.2, -0.1}, {0.3, 0.25}}},
           {Handle::bottom, {{0.5, 0.8}, {0.5, 0.6}, {0.5, 1.2}, {0.5, 0.7}}}}) {
    waitForPlacement();
    ClipCropOverlay& overlay = *crop();
    QWidget& picture = canvas().picture();
    const auto at = [&](const QPointF& f) {
      return QPoint(static_cast<int>(f.x() * overlay.width()), static_cast<int>(f.y() * overlay.height()));
    };
    const auto check = [&](const std::string& when) {
      const auto [count, first] = differing(onScreen(picture), picture.grab().toImage().convertToFormat(QImage::Format_RGB32));
      EXPECT_EQ(count, 0) << when << ": first at " << first.x() << ", " << first.y();
    };
    QWidget* grip = overlay.grip(drag.handle);
    QTest::mousePress(grip, Qt::LeftButton, {}, QPoint(6, 6));
    for (std::size_t i = 0; i < drag.path.size(); ++i) {
      moveTo(grip, &overlay, at(drag.path[i]));
      check("handle " + std::to_string(static_cast<int>(drag.handle)) + " step " + std::to_string(i));
    }
    ASSERT_TRUE(overlay.dragStartedOn().has_value());
    releaseAt(grip, &overlay, at(drag.path.back()));
    ASSERT_TRUE(waitUntil([&] {
      return crop() && crop()->currentPlacement() && !crop()->dragStartedOn() &&
             crop()->currentPlacement()->picture.clip == *state->clip(project.tracks[0].clips[0].id);
    }));
    settle();
    check("handle " + std::to_string(static_cast<int>(drag.handle)) + " released");
  }
}

TEST_F(CanvasOverlayTest, OnATransitionTheCropOverlayDrawsNothingAndTakesNoHits) {
  makeWindow();
  auto project = landscapeProject(true);
  show(project);
  const auto id = project.tracks[0].clips[0].id;
  playback->seek(platform::CMTimeMake(10, 30));
  ASSERT_TRUE(waitUntil([&] { return playback->currentTime.value() == platform::CMTimeMake(10, 30); }));
  startCrop(id);
  // Into the transition.
  playback->seek(platform::CMTimeMake(55, 30));
  ASSERT_TRUE(waitUntil([&] { return playback->currentTime.value() == platform::CMTimeMake(55, 30); }));
  settle();
  ASSERT_NE(crop(), nullptr);
  EXPECT_FALSE(crop()->currentPlacement().has_value());
  for (const Handle h : ClipCropOverlay::allHandles) EXPECT_TRUE(crop()->grip(h)->isHidden());
  EXPECT_TRUE(crop()->accessibleName().isEmpty());
  const QImage shot = overlayPixels(*crop());
  int drawn = 0;
  for (int y = 0; y < shot.height(); y += 3)
    for (int x = 0; x < shot.width(); x += 3) drawn += qGray(shot.pixel(x, y)) > 8;
  EXPECT_EQ(drawn, 0);
  // Escape is not the overlay's now: the crop preview stays.
  QTest::keyClick(view.get(), Qt::Key_Escape);
  settle();
  EXPECT_TRUE(playback->cropSuspendedClipID.value().has_value() || !state->selectedClipID().has_value());
}

class TitleOverlayTest : public CanvasOverlayTest {
 protected:
  // The landscape project with a lower-third title over the whole clip, selected.
  platform::UUID showTitle(TitleAnimation animation = TitleAnimation::none) {
    auto project = landscapeProject();
    Title title(platform::UUID::random(), "Overlay drag", platform::kCMTimeZero, platform::CMTimeMake(2, 1));
    title.animation = animation;
    project.titles = {title};
    show(project);
    state->select(ViziSelection::title(title.id));
    playback->seek(platform::CMTimeMake(1, 1));
    EXPECT_TRUE(waitUntil([&] { return titleOverlay() && titleOverlay()->boxRect().has_value(); }));
    return title.id;
  }
  void dragBox(const QPoint& by, const std::function<void()>& meanwhile = [] {}) {
    TitleOffsetOverlay* overlay = titleOverlay();
    QWidget* box = overlay->box();
    ASSERT_NE(box, nullptr);
    const QPoint from = box->geometry().center();
    QTest::mousePress(box, Qt::LeftButton, {}, box->mapFrom(overlay, from));
    moveTo(box, overlay, from + by / 2);
    moveTo(box, overlay, from + by);
    meanwhile();
    releaseAt(box, overlay, from + by);
  }
};

TEST_F(TitleOverlayTest, TheBoxOutlinesTheRenderedTextAndADragBecomesTheOffset) {
  makeWindow();
  const auto id = showTitle();
  TitleOffsetOverlay& overlay = *titleOverlay();
  QWidget* box = overlay.box();
  EXPECT_EQ(box->objectName(), QStringLiteral("title.offset.overlay"));
  EXPECT_EQ(box->toolTip(), QStringLiteral("Drag to move the title"));
  // A lower third: the box lies in the lower half, centred.
  const QRectF rect = *overlay.boxRect();
  EXPECT_GT(rect.center().y(), overlay.height() / 2.0);
  EXPECT_NEAR(rect.center().x(), overlay.width() / 2.0, 4);
  EXPECT_LT(rect.width(), overlay.width());
  // Dashes of 4 on, 3 off in yellow at 0.55 along its top edge.
  const QImage shot = overlayPixels(*box);
  const QColor resting = toQColor(SystemColors::withOpacity(SystemColors::yellow, 0.55));
  const QColor restingOnBlack(static_cast<int>(resting.red() * 0.55), static_cast<int>(resting.green() * 0.55),
                              static_cast<int>(resting.blue() * 0.55));
  int on = 0, runs = 0;
  bool inside = false;
  for (int x = 4; x < shot.width() - 4; ++x) {
    const bool lit = near(shot.pixel(x, 0), restingOnBlack, 40);
    on += lit;
    runs += lit && !inside;
    inside = lit;
  }
  const int length = shot.width() - 8;
  EXPECT_NEAR(on, length * 4 / 7, length / 7 + 2);
  EXPECT_GT(runs, length / 10);

  // Only the box takes the pointer: beside it the click is the canvas's.
  EXPECT_EQ(canvas().picture().childAt(box->geometry().center()), box);
  EXPECT_NE(canvas().picture().childAt(QPoint(2, 2)), box);

  const auto depth = state->undoDepth();
  const auto video = TitleOffsetOverlay::videoRect({1920, 1080}, {double(overlay.width()), double(overlay.height())});
  const double w = video.width(), h = video.height();
  const QPoint by(static_cast<int>(std::lround(w / 10)), -static_cast<int>(std::lround(h / 10)));
  QImage dragging;
  dragBox(by, [&] {
    EXPECT_NEAR(overlay.boxRect()->center().x(), rect.center().x() + by.x(), 1.5) << "the outline moves";
    dragging = overlayPixels(*overlay.box());
    EXPECT_EQ(state->undoDepth(), depth);
  });
  // Brighter while dragged: 0.9.
  int brightest = 0;
  for (int x = 0; x < dragging.width(); ++x) brightest = std::max(brightest, qRed(dragging.pixel(x, 0)));
  EXPECT_GT(brightest, 0.8 * 255);
  EXPECT_EQ(state->undoDepth(), depth + 1);
  const auto moved = state->title(id);
  ASSERT_TRUE(moved.has_value());
  EXPECT_NEAR(moved->offsetX(), by.x() / w, 1e-9);
  EXPECT_NEAR(moved->offsetY(), -by.y() / h, 1e-9);
  // The box follows once the preview shows the new offset.
  ASSERT_TRUE(waitUntil([&] {
    const auto now = titleOverlay()->boxRect();
    return now && std::abs(now->center().x() - (rect.center().x() + by.x())) < 2;
  }));
}

TEST_F(TitleOverlayTest, ADragAgainstAnEditedTitleOrAShortMoveWritesNothing) {
  makeWindow();
  const auto id = showTitle();
  const auto project = state->project();
  // Under 2 points: no drag.
  dragBox(QPoint(1, 1));
  EXPECT_EQ(state->project(), project);
  // The text changed in the inspector during the drag.
  VideoProject edited;
  dragBox(QPoint(30, 10), [&] {
    state->modifyProject([&](VideoProject& p) { p.titles[0].text = "Edited elsewhere"; });
    edited = state->project();
  });
  EXPECT_EQ(state->project(), edited);
  EXPECT_FALSE(state->title(id)->hasOffset());

  // Straight against the installed picture: a title at x = 1 pushed further right with y kept.
  state->modifyProject([&](VideoProject& p) { p.titles[0].setOffset(TitleOffset(1, 0.25)); });
  show(state->project());
  const auto depth = state->undoDepth();
  const auto installed = playback->installedSnapshot();
  const auto start = TitleOffsetOverlay::installedStart(id, installed);
  ASSERT_TRUE(start.has_value());
  TitleOffsetOverlay::commitDrag(*state, id, installed, start, {0.2, 0});
  EXPECT_EQ(state->undoDepth(), depth);
  // A stale start (another title value) and a missing start refuse too.
  auto stale = start;
  stale->title.text = "older";
  TitleOffsetOverlay::commitDrag(*state, id, installed, stale, {-0.5, 0});
  TitleOffsetOverlay::commitDrag(*state, id, installed, std::nullopt, {-0.5, 0});
  TitleOffsetOverlay::commitDrag(*state, id, std::nullopt, start, {-0.5, 0});
  EXPECT_EQ(state->undoDepth(), depth);
  // Back to zero removes the offset in one step.
  TitleOffsetOverlay::commitDrag(*state, id, installed, start, {-1, -0.25});
  EXPECT_EQ(state->undoDepth(), depth + 1);
  EXPECT_FALSE(state->title(id)->hasOffset());
}

TEST_F(TitleOverlayTest, PlaybackMeasuresEachRenderedTitleOnceAndTheBoxLeavesWithTheTitle) {
  makeWindow();
  showTitle();
  TitleOffsetOverlay::alphaScanCount = 0;
  playback->seek(platform::kCMTimeZero);
  playback->play();
  ASSERT_TRUE(waitUntil([&] { return playback->currentTime.value().seconds() > 1.2; }));
  playback->pause();
  EXPECT_LE(TitleOffsetOverlay::alphaScanCount, 1) << "one scan per rendered title, not per frame";
  EXPECT_TRUE(titleOverlay()->boxRect().has_value());
  // Outside the title's range no box and no drag.
  auto project = state->project();
  project.titles[0].duration = CodableCMTime(1, 2);
  show(project);
  settle();
  EXPECT_FALSE(titleOverlay()->boxRect().has_value());
}

class RegionOverlayTest : public CanvasOverlayTest {
 protected:
  platform::UUID choosePortraitTarget() {
    auto project = barsProject();
    Title title(platform::UUID::random(), "Pinned", platform::CMTimeMake(1, 2), platform::CMTimeMake(1, 1));
    project.titles = {title};
    show(project);
    state->select(ViziSelection::title(title.id));
    state->pinTarget.chooseTarget(title.id);
    settle();
    return title.id;
  }
  void drag(const QPoint& from, const QPoint& to) {
    TitlePinROIOverlay* overlay = pinOverlay();
    QTest::mousePress(overlay, Qt::LeftButton, {}, from);
    QTest::mouseMove(overlay, (from + to) / 2);
    QTest::mouseMove(overlay, to);
    QCoreApplication::processEvents();
    QTest::mouseRelease(overlay, Qt::LeftButton, {}, to);
    QCoreApplication::processEvents();
  }
};

TEST_F(RegionOverlayTest, ADrawnBoxBecomesTheAcceptedRegionAndLoadingCommitsNothing) {
  makeWindow();
  choosePortraitTarget();
  ASSERT_TRUE(state->pinTarget.session.value().has_value());
  ASSERT_NE(pinOverlay(), nullptr);
  EXPECT_EQ(canvas().titleOffsetOverlay(), nullptr) << "the two title overlays never show together";
  TitlePinROIOverlay& overlay = *pinOverlay();
  const QSize size = overlay.size();
  if (state->pinTarget.session.value()->phase == TitlePinTargetController::Phase::loadingAnchor) {
    ASSERT_NE(overlay.waitingBox(), nullptr);
    EXPECT_NE(test::findAccessible(view.get(), QStringLiteral("Waiting for media…")), nullptr);
    drag(QPoint(20, 20), QPoint(size.width() / 2, size.height() / 2));
    EXPECT_FALSE(state->pinTarget.effectiveROI.value().has_value());
    EXPECT_FALSE(state->pinTarget.roiRejection.value().has_value());
    EXPECT_FALSE(overlay.dragStart().has_value());
  }
  ASSERT_TRUE(waitUntil([&] {
    const auto& s = state->pinTarget.session.value();
    return s && s->phase == TitlePinTargetController::Phase::roiSelection;
  }));
  settle();
  EXPECT_EQ(overlay.waitingBox(), nullptr);

  // The whole rectangle takes the pointer.
  EXPECT_EQ(canvas().picture().childAt(2, 2), &overlay);
  const QPoint from(size.width() / 4, size.height() / 4), to(size.width() * 3 / 4, size.height() / 2);
  drag(to, from);
  EXPECT_FALSE(overlay.dragStart().has_value()) << "no dashed box after the drag";
  const auto& roi = state->pinTarget.effectiveROI.value();
  ASSERT_TRUE(roi.has_value()) << "rejected";
  const auto handed = TitlePinROIOverlay::handedOver(from, to, platform::CGRectMake(0, 0, size.width(), size.height()),
                                                     {1080, 1920});
  ASSERT_EQ(roi->renderQuad.size(), 4u);
  double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
  for (const auto& p : roi->renderQuad) {
    minX = std::min(minX, p.x), maxX = std::max(maxX, p.x), minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
  }
  EXPECT_NEAR(minX, handed.minX(), 3);
  EXPECT_NEAR(maxX, handed.maxX(), 3);
  EXPECT_NEAR(minY, handed.minY(), 3);
  EXPECT_NEAR(maxY, handed.maxY(), 3);
  // The accepted region is outlined in orange on the anchor frame.
  settle();
  const QImage shot = overlay.grab().toImage().convertToFormat(QImage::Format_RGB32);
  int orange = 0;
  for (int x = from.x() + 5; x < to.x() - 5; ++x) orange += near(shot.pixel(x, from.y()), QColor(255, 159, 10), 60);
  EXPECT_GT(orange, (to.x() - from.x() - 10) / 2);

  // A flat drag hands over the zero rectangle: rejected, the orange outline goes.
  drag(QPoint(20, 100), QPoint(size.width() - 20, 100));
  EXPECT_EQ(state->pinTarget.roiRejection.value(), std::optional(TitlePinROIMapping::Rejection::outsideSource));
  EXPECT_FALSE(state->pinTarget.effectiveROI.value().has_value());
  EXPECT_FALSE(overlay.dragStart().has_value());
}

}  // namespace
}  // namespace tamrin

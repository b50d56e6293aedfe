// The preview canvas in the real window: its prompt, which overlays exist and in which order,
// the safe-zone guide and the punch anchor read from the window's pixels, clicks as a person
// makes them.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "EditorWindowFixture.h"
#include "OverlayPixels.h"
#include "UI/Canvas/PreviewCanvas.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/DesignSystem/SystemColors.h"

namespace tamrin {
namespace {

using test::EditorWindowTest;

using test::near;
using test::overlayPixels;

// Pixels close to `colour`.
int countNear(const QImage& shot, QColor colour, int tolerance, const QRect& within = {}) {
  // A null rectangle, the default, means the whole image. Any other must lie inside the shot,
  // since it is not clipped here. QRect's bottom() and right() name the last row and column inside
  // the rectangle, so both loops run up to and including them.
  const QRect area = within.isNull() ? shot.rect() : within;
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (near(shot.pixel(x, y), colour, tolerance)) ++count;
  return count;
}

// Every test builds the view first, changes the state, then calls settle() before it reads the
// canvas, whose overlays follow the state. Overlay pointers are fetched again after such changes,
// because an overlay can go away when its condition ends.
class PreviewCanvasTest : public EditorWindowTest {
 protected:
  PreviewCanvas& canvas() { return view->previewCanvas(); }
  // A punch transition out of the bars clip, with `anchor` stored, and the clip selected.
  platform::UUID punchClip(TransitionKind kind, std::optional<ZoomPunchAnchor> anchor) {
    // The edits go into a local project that then replaces the state's whole project, so anything
    // a test changed earlier is dropped. `clip` refers into that local copy, which lives until the
    // id is returned.
    auto project = barsProject();
    auto& clip = project.tracks[0].clips[0];
    clip.transitionToNext = CodableCMTime(15, 30);
    clip.transitionKind = kind;
    clip.zoomPunchAnchor = anchor;
    state->setProject(project);
    // Selecting the clip lets a test read the stored anchor back through selectedClip().
    state->select(ViziSelection::clip(clip.id));
    settle();
    return clip.id;
  }
};

// The guide is switched on while the project is still empty, so its absence comes from the missing
// content and not from the switch. The caption then brings it up without another toggle.
TEST_F(PreviewCanvasTest, AnEmptyProjectPromptsForClipsAndShowsNoGuideUntilItHasContent) {
  makeView();
  state->toggleSafeZones();
  settle();
  ASSERT_NE(canvas().emptyPrompt(), nullptr);
  EXPECT_EQ(canvas().safeZoneOverlay(), nullptr) << "no guide over an empty project";
  ASSERT_NE(accessible(QStringLiteral("Import video clips to start cutting")), nullptr);
  ASSERT_NE(accessible(QStringLiteral("Import Clips…")), nullptr);

  // A caption alone is content.
  auto project = state->project();
  Caption caption;
  caption.id = platform::UUID::random();
  caption.words = {CaptionWord("hello", platform::kCMTimeZero, platform::CMTimeMake(1, 1))};
  project.captions = {caption};
  state->setProject(project);
  settle();
  EXPECT_EQ(canvas().emptyPrompt(), nullptr);
  ASSERT_NE(canvas().safeZoneOverlay(), nullptr);
  // The second toggle switches the guide off while the caption is still there, so here the switch
  // alone hides it.
  state->toggleSafeZones();
  settle();
  EXPECT_EQ(canvas().safeZoneOverlay(), nullptr);
}

TEST_F(PreviewCanvasTest, ThePictureKeepsTheRenderAspectAndClicksBesideItEndTextEditing) {
  makeView();
  openBarsProject();
  const QRect picture = canvas().picture().geometry();
  // The tolerance covers rounding to whole pixels: the ratio is 0.5625, and a picture 600 high
  // would need a width of 337.5, giving 0.5617 or 0.5633.
  EXPECT_NEAR(static_cast<double>(picture.width()) / picture.height(), 1080.0 / 1920.0, 0.01);
  EXPECT_EQ(picture.height(), canvas().height());
  // QRect::right() is left + width - 1, hence the extra 1. In a canvas 500 wide, a picture 300
  // wide spans 100 to 399 and leaves 500 - 399 - 1 = 100 on the right. An odd remainder puts the
  // margins one pixel apart.
  EXPECT_NEAR(picture.left(), canvas().width() - picture.right() - 1, 1) << "centred";
  EXPECT_FALSE(canvas().pictureTakesPointer());

  // The field is a child of the view but lives on the stack. It is destroyed when the test body
  // ends, before the fixture's view, and so takes itself out of its parent in time.
  QLineEdit field(view.get());
  field.show();
  field.setFocus();
  QCoreApplication::processEvents();
  ASSERT_TRUE(field.hasFocus());
  // Five pixels from the left edge lies in the margin beside the centred picture.
  QTest::mouseClick(&canvas(), Qt::LeftButton, {}, QPoint(5, canvas().height() / 2));
  EXPECT_FALSE(field.hasFocus());
  // A click on the picture itself falls through to the same catcher and selects nothing.
  field.setFocus();
  QTest::mouseClick(&canvas(), Qt::LeftButton, {}, picture.center());
  EXPECT_FALSE(field.hasFocus());
  EXPECT_FALSE(state->selectedClip().has_value());
}

TEST_F(PreviewCanvasTest, TheGuideIsAGreenDashedOutlineOfTheSafeArea) {
  makeView();
  openBarsProject();
  state->toggleSafeZones();
  settle();
  auto* guide = canvas().safeZoneOverlay();
  ASSERT_NE(guide, nullptr);
  EXPECT_TRUE(guide->testAttribute(Qt::WA_TransparentForMouseEvents));
  // Laid out for the guide's own size, so the outline's coordinates are the guide's pixels.
  const auto layout = SafeZoneOverlay::layout(SafeZone::reels, QSizeF(guide->size()));
  const QColor green = toQColor(SystemColors::green);
  // Along the outline's left edge: green dashes with gaps between them.
  const int x = static_cast<int>(std::floor(layout.outline.left()));
  const QImage shot = canvas().picture().grab().toImage().convertToFormat(QImage::Format_RGB32);
  // Equal sizes mean that the guide covers the picture and that the grab has one pixel per layout
  // unit. The column and rows read below depend on both.
  EXPECT_EQ(shot.size(), guide->size());
  int on = 0, runs = 0;
  bool inside = false;
  // Two pixels are left out at each end to keep the outline's horizontal edges out of the count.
  // The 4 taken off `length` matches them.
  for (int y = static_cast<int>(layout.outline.top()) + 2; y < static_cast<int>(layout.outline.bottom()) - 2; ++y) {
    // The outline's left edge can fall at a fractional x, where the line's colour may land in the
    // rounded-down column or the next one, so either counts.
    const bool lit = near(shot.pixel(x, y), green, 60) || near(shot.pixel(x + 1, y), green, 60);
    on += lit;
    // A run is counted only on the step from a gap into a dash, so a dash six pixels long adds six
    // to `on` and one to `runs`.
    if (lit && !inside) ++runs;
    inside = lit;
  }
  const int length = static_cast<int>(layout.outline.height()) - 4;
  // Six lit in every ten is 60%. For a length of 480 that is about 288 lit pixels, between the
  // bounds of 240 and 360, and about 48 dashes against the 40 required. A solid line would fail
  // the upper bound and the run count.
  EXPECT_GT(on, length / 2) << "dashes of 6 on, 4 off";
  EXPECT_LT(on, length * 3 / 4);
  EXPECT_GT(runs, length / 12);
  // Beside the outline, nothing green.
  EXPECT_EQ(countNear(overlayPixels(*guide), green, 40, QRect(x + 20, static_cast<int>(layout.outline.top()) + 20, 20, 20)),
            0);
  // Choosing another preset moves the outline.
  state->setSafeZone(SafeZone::stories);
  settle();
  ASSERT_NE(canvas().safeZoneOverlay(), nullptr);
  EXPECT_EQ(canvas().safeZoneOverlay()->zone(), SafeZone::stories);
}

TEST_F(PreviewCanvasTest, APunchPickTurnsAClickIntoTheAnchorAndEndsThePick) {
  makeView();
  openBarsProject();
  const auto id = punchClip(TransitionKind::zoomPunch, std::nullopt);
  EXPECT_EQ(canvas().punchAnchorOverlay(), nullptr) << "no anchor set and no pick";

  state->punchPick.begin(id);
  settle();
  auto* overlay = canvas().punchAnchorOverlay();
  ASSERT_NE(overlay, nullptr);
  EXPECT_TRUE(canvas().pictureTakesPointer());
  // With no anchor stored, the pick starts from the centre.
  EXPECT_EQ(overlay->currentAnchor(), ZoomPunchAnchor::center());
  // The yellow mark at the picture's centre.
  const QColor yellow = toQColor(SystemColors::yellow);
  // The square reaches nine pixels to each side of the centre, 19 × 19 in all, and only a few of
  // its 361 pixels need to be yellow.
  const QPoint centre = canvas().picture().rect().center();
  EXPECT_GT(countNear(overlayPixels(*overlay), yellow, 50, QRect(centre - QPoint(9, 9), QSize(19, 19))), 10);
  // And the picture's yellow outline.
  EXPECT_GT(countNear(overlayPixels(*overlay), yellow, 140, QRect(0, 0, overlay->width(), 1)), overlay->width() / 2);

  // A click at a quarter across and a quarter down stores (0.25, 0.75) and ends the pick.
  const QSize size = overlay->size();
  QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(size.width() / 4, size.height() / 4));
  settle();
  EXPECT_FALSE(state->punchPick.session.value().has_value());
  const auto stored = state->selectedClip()->zoomPunchAnchor;
  ASSERT_TRUE(stored.has_value());
  EXPECT_NEAR(stored->x, 0.25, 0.01);
  // The anchor's y grows upwards while Qt's grows downwards, so a click a quarter down from the
  // top is stored as 1 - 0.25 = 0.75.
  EXPECT_NEAR(stored->y, 0.75, 0.01);
  // The anchor is kept: the mark stays, white and without taking clicks.
  ASSERT_NE(canvas().punchAnchorOverlay(), nullptr);
  EXPECT_FALSE(canvas().pictureTakesPointer());
  const QImage resting = overlayPixels(*canvas().punchAnchorOverlay());
  EXPECT_EQ(countNear(resting, yellow, 50), 0);
  const QPoint mark(size.width() / 4, size.height() / 4);
  EXPECT_GT(countNear(resting, QColor(217, 217, 217), 40, QRect(mark - QPoint(9, 9), QSize(19, 19))), 10)
      << "a white mark at the stored anchor";

  // A click at the centre's pixel stores (about) the centre.
  state->punchPick.begin(id);
  settle();
  overlay = canvas().punchAnchorOverlay();
  QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(size.width() / 2, size.height() / 2));
  settle();
  EXPECT_FALSE(state->punchPick.session.value().has_value());
  const auto centred = state->selectedClip()->zoomPunchAnchor.value_or(ZoomPunchAnchor::center());
  // One pixel of slack covers odd sizes: at a width of 337 the click lands on 168, which is
  // 0.4985. A missing anchor was already read as the centre by value_or.
  EXPECT_NEAR(centred.x, 0.5, 1.0 / size.width());
  EXPECT_NEAR(centred.y, 0.5, 1.0 / size.height());
}

TEST_F(PreviewCanvasTest, APickOfAnotherClipOrADissolveLeavesTheAnchorAlone) {
  makeView();
  openBarsProject();
  punchClip(TransitionKind::zoomPunch, std::nullopt);
  // A fresh random id matches no clip in the project, so the pick is running, but not for the
  // selected clip.
  state->punchPick.begin(platform::UUID::random());
  settle();
  EXPECT_EQ(canvas().punchAnchorOverlay(), nullptr);
  EXPECT_FALSE(canvas().pictureTakesPointer());
  const auto before = state->project();
  QTest::mouseClick(&canvas(), Qt::LeftButton, {}, canvas().picture().geometry().topLeft() + QPoint(10, 10));
  settle();
  EXPECT_EQ(state->project(), before);

  // A dissolve with a stored anchor left from a punch shows no mark.
  punchClip(TransitionKind::dissolve, ZoomPunchAnchor{0.2, 0.2});
  EXPECT_EQ(canvas().punchAnchorOverlay(), nullptr);
  // The same anchor under a punch kind does show its mark, so it is the transition's kind that hid
  // it above.
  punchClip(TransitionKind::irisPunch, ZoomPunchAnchor{0.2, 0.2});
  ASSERT_NE(canvas().punchAnchorOverlay(), nullptr);
  EXPECT_EQ(canvas().punchAnchorOverlay()->currentAnchor(), (ZoomPunchAnchor{0.2, 0.2}));
}

TEST_F(PreviewCanvasTest, OverlaysMadeElsewhereComeAndGoWithTheirConditionsAndCropIsTopmost) {
  EditorView::Slots places;
  int made = 0;
  // The inner lambda holds `name` by value because it runs after maker() has returned. `made` is
  // shared by reference, so the three makers add to one count.
  const auto maker = [&made](const char* name) {
    return [&made, name](QWidget* parent) {
      ++made;
      auto* overlay = new QWidget(parent);
      overlay->setObjectName(QString::fromLatin1(name));
      return overlay;
    };
  };
  // The makers have to be in place before makeView(), which takes the slots over.
  places.titlePinOverlay = maker("pin");
  places.titleOffsetOverlay = maker("offset");
  places.cropOverlay = maker("crop");
  makeView(std::move(places));
  openBarsProject();
  auto project = state->project();
  const Title title(platform::UUID::random(), "Title", platform::kCMTimeZero, platform::CMTimeMake(1, 1));
  project.titles = {title};
  state->setProject(project);
  state->select(ViziSelection::title(title.id));
  settle();
  ASSERT_NE(canvas().titleOffsetOverlay(), nullptr);
  EXPECT_TRUE(canvas().pictureTakesPointer());
  // A pin region pick takes the title position's place while it runs.
  const platform::CMTime second = platform::CMTimeMake(1, 1);
  const PinnedBaseLayerRef base(platform::UUID::random(), platform::CMTimeRangeMake(platform::kCMTimeZero, second),
                                platform::kCMTimeZero, SpeedMap(second, SpeedSpec{}, std::nullopt),
                                platform::CGAffineTransform::identity(), ClipTransform{}, std::nullopt, std::nullopt,
                                std::nullopt);
  // The session is set directly, with no pick started through the interface: its presence alone
  // brings up the pin overlay, and clearing it brings the title's back.
  state->pinTarget.session.set(
      TitlePinTargetController::Session{title.id, base, state->currentProjectRevision(), {}, {}, {},
                                        platform::kCMTimeInvalid});
  settle();
  EXPECT_NE(canvas().titlePinOverlay(), nullptr);
  EXPECT_EQ(canvas().titleOffsetOverlay(), nullptr);
  state->pinTarget.session.set(std::nullopt);
  settle();
  EXPECT_EQ(canvas().titlePinOverlay(), nullptr);
  ASSERT_NE(canvas().titleOffsetOverlay(), nullptr);

  // The title stays selected while the crop begins, so the crop's place in the order is tested
  // with the title's condition still holding.
  playback->cropSuspendedClipID.set(state->project().tracks[0].clips[0].id);
  settle();
  ASSERT_NE(canvas().cropOverlay(), nullptr);
  const auto layers = canvas().picture().findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  // Qt paints sibling widgets in the order of the child list, so the last one lies on top.
  EXPECT_EQ(layers.back(), canvas().cropOverlay()) << "the crop overlay is topmost";
  EXPECT_EQ(canvas().cropOverlay()->geometry(), canvas().picture().rect());

  playback->cropSuspendedClipID.set(std::nullopt);
  state->select(ViziSelection::none());
  settle();
  EXPECT_EQ(canvas().cropOverlay(), nullptr);
  EXPECT_EQ(canvas().titleOffsetOverlay(), nullptr);
  // Made anew next time: its drag state starts empty.
  const int before = made;
  state->select(ViziSelection::title(title.id));
  settle();
  // The count covers all three makers, so a rise of exactly one also shows that neither the pin
  // nor the crop overlay was made again.
  EXPECT_EQ(made, before + 1);
}

}  // namespace
}  // namespace tamrin

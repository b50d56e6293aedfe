// The preview overlays' arithmetic: crop requests from grip positions, title drags as offset
// changes, the region a drag hands over, and the measured box of a rendered title.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Engine/Compositor/RenderedOverlays.h"
#include "Engine/Compositor/ViziVideoCompositor.h"
#include "Engine/Titles/TextAnimator.h"
#include "Platform/Media/VideoComposition.h"
#include "UI/Canvas/ClipCropOverlay.h"
#include "UI/Canvas/TitleOffsetOverlay.h"
#include "UI/Canvas/TitlePinROIOverlay.h"

namespace tamrin {
namespace {

using Edge = ClipTransform::CropEdge;
using Handle = ClipCropOverlay::Handle;
using platform::CGAffineTransform;
using platform::CGRect;
using platform::CGRectMake;

// The default tolerance suits plain arithmetic. Boxes measured from scaled pixels pass a wider
// one, since they are exact only to a pixel of the scan.
void expectRect(const CGRect& r, double x, double y, double w, double h, double tolerance = 1e-9) {
  EXPECT_NEAR(r.minX(), x, tolerance);
  EXPECT_NEAR(r.minY(), y, tolerance);
  EXPECT_NEAR(r.width(), w, tolerance);
  EXPECT_NEAR(r.height(), h, tolerance);
}

// Both transform slots get the same uncropped fit and the render size stays 1920 × 1080, so a test
// varies only the source size and the rectangle the video fills in the view.
ClipCropOverlay::Placement placementOf(const platform::CGSize& source, const CGRect& videoRect) {
  const VideoClip clip(platform::UUID::random(), MediaReference::make("/nowhere.mp4"), platform::kCMTimeZero,
                       platform::CMTimeMake(1, 1), platform::kCMTimeZero);
  ClipTransform fitted;
  fitted.fitMode = ClipTransform::FitMode::fit;
  return {clip.id, platform::kCMTimeZero, fitted, fitted, source, {1920, 1080}, videoRect,
          ClipCropOverlay::InstalledPicture{clip, {platform::kCMTimeZero, platform::CMTimeMake(1, 1)}, {1920, 1080}}};
}

TEST(CropGripRequest, EachGripAsksForItsOwnEdgesAtThePointer) {
  // `at` is in source pixels with y up. Empty `edges` with no `driving` edge means that the grip
  // asks for nothing.
  struct Case {
    Handle handle;
    platform::CGPoint at;
    platform::CGSize source;
    std::map<Edge, double> edges;
    std::optional<Edge> driving;
  };
  // Each fraction is measured inward from its own edge. For the first case, left is 480 / 1920 =
  // 0.25 and top is (1080 - 810) / 1080 = 0.25; for the bottom right one, right is (2000 - 1600) /
  // 2000 = 0.2 and bottom is 200 / 1000 = 0.2. A corner is driven by its horizontal edge. A source
  // with a zero or negative side has no fractions, so the last two cases expect an empty request.
  const std::vector<Case> cases{
      {Handle::topLeft, {480, 810}, {1920, 1080}, {{Edge::left, 0.25}, {Edge::top, 0.25}}, Edge::left},
      {Handle::top, {300, 900}, {2000, 1000}, {{Edge::top, 0.1}}, Edge::top},
      {Handle::bottomRight, {1600, 200}, {2000, 1000}, {{Edge::right, 0.2}, {Edge::bottom, 0.2}}, Edge::right},
      {Handle::bottom, {10, 250}, {100, 1000}, {{Edge::bottom, 0.25}}, Edge::bottom},
      // Past the opposite edge: crossing fractions, left for the solver to clamp.
      {Handle::left, {3000, 5}, {2000, 1000}, {{Edge::left, 1.5}}, Edge::left},
      {Handle::topRight, {480, 810}, {0, 1080}, {}, std::nullopt},
      {Handle::right, {480, 810}, {1920, -1}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto request = ClipCropOverlay::request(c.handle, c.at, c.source);
    EXPECT_EQ(request.aspect, ClipTransform::AspectUpdate::unchanged());
    EXPECT_EQ(request.scope, ClipTransform::CropScope::sample);
    EXPECT_EQ(request.driving, c.driving);
    // With the counts equal, finding each expected edge below also proves that no extra edge was
    // asked for.
    ASSERT_EQ(request.edges.size(), c.edges.size()) << static_cast<int>(c.handle);
    for (const auto& [edge, fraction] : c.edges) EXPECT_NEAR(request.edges.at(edge), fraction, 1e-12);
  }
  // Crossing fractions still leave the minimum span after the solver.
  ClipTransform geometry;
  const auto solved = geometry.applying(ClipCropOverlay::request(Handle::left, {3000, 5}, {2000, 1000}),
                                        platform::CGSize{2000, 1000});
  // A left crop of 1.5 would leave a negative width. The solver holds it back so that at least
  // minCropSpan of the picture remains between left and right.
  EXPECT_GE(1 - solved.cropLeft - solved.cropRight, ClipTransform::minCropSpan - 1e-9);
}

TEST(CropGripRequest, GripsSitOnTheirAnchorsAndTheFirstChangeKeepsTheStart) {
  // View coordinates run downward: top is y = 20 and bottom is 20 + 50 = 70. The side grips sit at
  // the middles, x = 10 + 50 = 60 and y = 20 + 25 = 45.
  const CGRect frame = CGRectMake(10, 20, 100, 50);
  const std::vector<std::pair<Handle, platform::CGPoint>> anchors{
      {Handle::left, {10, 45}},    {Handle::right, {110, 45}},    {Handle::top, {60, 20}},
      {Handle::bottom, {60, 70}},  {Handle::topLeft, {10, 20}},   {Handle::topRight, {110, 20}},
      {Handle::bottomLeft, {10, 70}}, {Handle::bottomRight, {110, 70}}};
  for (const auto& [handle, at] : anchors) EXPECT_EQ(ClipCropOverlay::point(handle, frame), at);

  const auto placement = placementOf({1920, 1080}, CGRectMake(0, 0, 400, 225));
  std::optional<ClipCropOverlay::DragStart> start;
  // Consuming before any capture gives nothing, so a drag end without a start has no effect to
  // apply.
  EXPECT_FALSE(ClipCropOverlay::consumeStart(start).has_value());
  ClipCropOverlay::captureStart(start, placement, Handle::top);
  auto later = placement;
  later.sourceSize = {10, 10};
  // A second capture during the same drag is ignored. Otherwise the start would follow the changes
  // the drag itself makes, and the handle and source size would drift from what was first grabbed.
  ClipCropOverlay::captureStart(start, later, Handle::bottom);
  ASSERT_TRUE(start.has_value());
  EXPECT_EQ(start->handle, Handle::top);
  EXPECT_EQ(start->sourceSize, (platform::CGSize{1920, 1080}));
  // Consuming hands the start out and clears it, which lets the next drag capture its own.
  EXPECT_TRUE(ClipCropOverlay::consumeStart(start).has_value());
  EXPECT_FALSE(start.has_value());
}

TEST(CropGripRequest, ViewPointsMapToSourcePixelsThroughTheUncroppedPlacement) {
  // A 1920 × 1080 clip filling a 1920 × 1080 frame shown 400 wide.
  const auto p = placementOf({1920, 1080}, CGRectMake(0, 0, 400, 225));
  // One view point is 1920 / 400 = 4.8 source pixels. So x = 100 × 4.8 = 480, and 56.25 × 4.8 =
  // 270 down from the top becomes y = 1080 - 270 = 810.
  const auto source = ClipCropOverlay::sourcePoint({100, 56.25}, p);
  EXPECT_NEAR(source.x, 480, 1e-6);
  EXPECT_NEAR(source.y, 810, 1e-6);
  ClipTransform cropped = p.uncropped;
  cropped.cropLeft = 0.25;
  cropped.cropTop = 0.25;
  // The way back: cropping a quarter off the left and top moves the corner to (400 × 0.25, 225 ×
  // 0.25), the same view point as above, and leaves 300 × 168.75.
  expectRect(ClipCropOverlay::viewRect(cropped, p), 100, 56.25, 300, 168.75, 1e-6);
}

TEST(TitleDragDelta, ATranslationInViewPointsIsAnOffsetInFractionsOfTheFrame) {
  // The 16:9 frame fits the 400 wide square at 225 high and is centred, with (400 - 225) / 2 =
  // 87.5 above it.
  const auto video = TitleOffsetOverlay::videoRect({1920, 1080}, {400, 400});
  expectRect(video, 0, 87.5, 400, 225);
  const platform::CGSize render{1920, 1080};
  struct Case {
    const char* name;
    CGAffineTransform entrance;
    std::optional<platform::CGPoint> delta;
  };
  // A pop-in at 0.8 about the centre; a slide is a pure translation.
  const auto popped = CGAffineTransform::makeTranslation(-960, -540)
                          .concatenating(CGAffineTransform::makeScale(0.8, 0.8))
                          .concatenating(CGAffineTransform::makeTranslation(960, 540));
  // The drag is 40 / 400 = 0.1 to the right and 22.5 / 225 = 0.1 upward; the sign of y flips
  // because offsets point up. Under a scale of 0.8 an offset moves the title only 0.8 as far, so
  // following the pointer takes 0.1 / 0.8 = 0.125. A slide shifts the title without changing how
  // far an offset moves it. A scale of 0 has no inverse, hence no delta.
  const std::vector<Case> cases{
      {"still", CGAffineTransform::identity(), platform::CGPoint{0.1, 0.1}},
      {"pop-in", popped, platform::CGPoint{0.125, 0.125}},
      {"slide", CGAffineTransform::makeTranslation(0, -86.4), platform::CGPoint{0.1, 0.1}},
      {"collapsed", CGAffineTransform::makeScale(0, 1), std::nullopt},
  };
  for (const auto& c : cases) {
    const auto delta = TitleOffsetOverlay::offsetDelta({40, -22.5}, video, render, c.entrance);
    ASSERT_EQ(delta.has_value(), c.delta.has_value()) << c.name;
    if (!delta) continue;
    EXPECT_NEAR(delta->x, c.delta->x, 1e-12) << c.name;
    EXPECT_NEAR(delta->y, c.delta->y, 1e-12) << c.name;
  }
  // 0.1 of the frame is 192 render pixels right and 108 up.
  Title title(platform::UUID::random(), "t", platform::kCMTimeZero, platform::CMTimeMake(1, 1));
  title.setOffsetX(0.1);
  title.setOffsetY(0.1);
  const auto moved = title.offsetTransform(render);
  EXPECT_NEAR(moved.tx, 192, 1e-9);
  EXPECT_NEAR(moved.ty, 108, 1e-9);
  // A video rectangle without width leaves nothing to take a fraction of, so there is no delta
  // instead of an infinite one.
  EXPECT_FALSE(
      TitleOffsetOverlay::offsetDelta({40, 0}, CGRectMake(0, 0, 0, 225), render, CGAffineTransform::identity()));
}

TEST(RegionHandOver, ADrawnBoxIsCutToThePictureAndHandedOverInRenderPixels) {
  const CGRect video = CGRectMake(0, 0, 225, 400);
  const platform::CGSize render{1080, 1920};
  struct Case {
    QPointF a, b;
    CGRect expected;
  };
  // One view point is 1080 / 225 = 4.8 render pixels. The first box becomes x = 50 × 4.8 = 240,
  // 480 wide and 960 high; its lower edge at view y = 300 lies 100 above the bottom, so y = 480.
  // The second case swaps the corners and must match, since a drag may run in any direction. A box
  // with no height, or one wholly outside the picture, comes back as CGRectZero.
  const std::vector<Case> cases{
      {{50, 100}, {150, 300}, CGRectMake(240, 480, 480, 960)},
      {{150, 300}, {50, 100}, CGRectMake(240, 480, 480, 960)},
      // Past the right and bottom edges: cut there.
      {{200, 350}, {400, 500}, CGRectMake(960, 0, 120, 240)},
      {{50, 100}, {150, 100}, platform::CGRectZero},
      {{300, 500}, {400, 600}, platform::CGRectZero},
  };
  for (const auto& c : cases) {
    const auto handed = TitlePinROIOverlay::handedOver(c.a, c.b, video, render);
    expectRect(handed, c.expected.minX(), c.expected.minY(), c.expected.width(), c.expected.height(), 1e-9);
  }
}

// A transparent image of `size` with `box` (in its own pixels, y up) filled at `alpha`.
platform::Image blockImage(int width, int height, const CGRect& box, float alpha) {
  // The cast comes first so that the product is computed in size_t rather than int. The zero fill
  // makes everything outside the box transparent.
  std::vector<float> rgba(static_cast<std::size_t>(width) * height * 4, 0.0f);
  for (int row = 0; row < height; ++row) {
    const double y = height - 1 - row;  // rows run top-down
    for (int x = 0; x < width; ++x) {
      // The upper bounds are excluded, so a box from 10 with width 300 fills columns 10 to 309,
      // exactly 300 of them.
      if (x < box.minX() || x >= box.maxX() || y < box.minY() || y >= box.maxY()) continue;
      float* p = &rgba[(static_cast<std::size_t>(row) * width + x) * 4];
      // Colour equal to alpha is white in premultiplied form.
      p[0] = p[1] = p[2] = alpha;
      p[3] = alpha;
    }
  }
  return platform::Image::fromRGBA(width, height, std::move(rgba), std::nullopt);
}

TEST(TitleBoxMeasurement, TheBoxHoldsTheOpaquePixelsWithYUp) {
  const auto box = TitleOffsetOverlay::alphaBox(blockImage(400, 200, CGRectMake(10, 20, 300, 80), 1));
  ASSERT_TRUE(box.has_value());
  expectRect(*box, 10, 20, 300, 80);
  // Alpha 8 of 255 and below counts as transparent.
  EXPECT_FALSE(TitleOffsetOverlay::alphaBox(blockImage(400, 200, CGRectMake(10, 20, 300, 80), 8.0f / 255)));
  EXPECT_TRUE(TitleOffsetOverlay::alphaBox(blockImage(400, 200, CGRectMake(10, 20, 300, 80), 10.0f / 255)));
  // An empty image has no pixels to measure, and a constant colour, though opaque, is given no
  // size that a box could follow.
  EXPECT_FALSE(TitleOffsetOverlay::alphaBox(platform::Image()));
  EXPECT_FALSE(TitleOffsetOverlay::alphaBox(platform::Image::constantColor({1, 1, 1, 1})));
  // The image is opaque throughout, but a region 0.4 wide holds no whole pixel to scan.
  EXPECT_FALSE(TitleOffsetOverlay::alphaBounds(blockImage(4, 4, CGRectMake(0, 0, 4, 4), 1), CGRectMake(0, 0, 0.4, 4)));
}

TEST(TitleBoxMeasurement, AWideImageIsScannedAt1024AndScaledBack) {
  // Extent (100, 200, 2048, 512): scanned over (50, 100, 1024, 256) at half size.
  const auto image = blockImage(2048, 512, CGRectMake(400, 100, 600, 200), 1)
                         .transformed(CGAffineTransform::makeTranslation(100, 200));
  expectRect(image.extent(), 100, 200, 2048, 512);
  const auto box = TitleOffsetOverlay::alphaBox(image);
  ASSERT_TRUE(box.has_value());
  // Exact to one scaled pixel: 2 render pixels.
  expectRect(*box, 500, 300, 600, 200, 2.01);
  // Halving the image by hand and scanning that region directly must give half of `box` almost
  // exactly. This ties alphaBox to alphaBounds: the first only shrinks, scans and scales back.
  const auto half = image.transformed(CGAffineTransform::makeScale(0.5, 0.5));
  const auto scanned = TitleOffsetOverlay::alphaBounds(half, CGRectMake(50, 100, 1024, 256));
  ASSERT_TRUE(scanned.has_value());
  expectRect(*scanned, box->minX() / 2, box->minY() / 2, box->width() / 2, box->height() / 2, 1e-9);
}

// Each call makes a new object with its own id, even for the same image. The cache tests depend on
// this, as entries belong to the object and not to its content.
std::shared_ptr<const RenderedTitle> renderedTitle(platform::Image image, TitleAnimation animation = TitleAnimation::none) {
  auto title = std::make_shared<RenderedTitle>();
  title->id = platform::UUID::random();
  title->image = std::move(image);
  title->timeRange = {platform::kCMTimeZero, platform::CMTimeMake(3, 1)};
  title->animation = animation;
  return title;
}

TEST(TitleBoxMeasurement, EachRenderedTitleIsScannedOnceWhileItsEntryLives) {
  const auto image = blockImage(64, 32, CGRectMake(4, 4, 20, 10), 1);
  // The counter is static and keeps counting across tests, so it is zeroed before each group of
  // scans that is checked.
  TitleOffsetOverlay::alphaScanCount = 0;
  const auto first = renderedTitle(image);
  EXPECT_TRUE(TitleOffsetOverlay::alphaBox(first));
  EXPECT_TRUE(TitleOffsetOverlay::alphaBox(first));
  EXPECT_EQ(TitleOffsetOverlay::alphaScanCount, 1);
  // Identical content in a new object is measured again.
  const auto twin = renderedTitle(image);
  TitleOffsetOverlay::alphaBox(twin);
  EXPECT_EQ(TitleOffsetOverlay::alphaScanCount, 2);
  // An entry whose object went is a miss even when its address is reused.
  {
    std::vector<std::shared_ptr<const RenderedTitle>> many;
    // All 40 titles are held together, so no two share an address and each one needs its own scan.
    for (int i = 0; i < 40; ++i) many.push_back(renderedTitle(image));
    TitleOffsetOverlay::alphaScanCount = 0;
    for (const auto& title : many) TitleOffsetOverlay::alphaBox(title);
    EXPECT_EQ(TitleOffsetOverlay::alphaScanCount, 40);
    // The count may pass the limit by one entry, but not by more.
    EXPECT_LE(TitleOffsetOverlay::cacheCount(), TitleOffsetOverlay::cacheLimit + 1);
  }
  TitleOffsetOverlay::alphaScanCount = 0;
  for (int i = 0; i < 3; ++i) {
    // Freed at the end of each pass, so the next title may be allocated at the same address. It
    // must still be scanned and not receive the old entry's box.
    const auto passing = renderedTitle(image);
    TitleOffsetOverlay::alphaBox(passing);
  }
  EXPECT_EQ(TitleOffsetOverlay::alphaScanCount, 3) << "a freed object's entry never answers for a new one";
}

TEST(TitleBoxMeasurement, The34thTitleEmptiesTheCacheFirst) {
  const auto image = blockImage(16, 16, CGRectMake(2, 2, 4, 4), 1);
  std::vector<std::shared_ptr<const RenderedTitle>> held;
  // Fill to exactly 33 entries from an empty cache.
  for (int i = 0; i < 40 && TitleOffsetOverlay::cacheCount() != 1; ++i) {
    held.push_back(renderedTitle(image));
    TitleOffsetOverlay::alphaBox(held.back());
  }
  ASSERT_EQ(TitleOffsetOverlay::cacheCount(), 1u);
  // One entry is there already; 32 more make 33.
  for (int i = 1; i < 33; ++i) {
    held.push_back(renderedTitle(image));
    TitleOffsetOverlay::alphaBox(held.back());
  }
  ASSERT_EQ(TitleOffsetOverlay::cacheCount(), 33u);
  held.push_back(renderedTitle(image));
  TitleOffsetOverlay::alphaBox(held.back());
  // The cache was emptied before the newcomer was stored, so it holds just that one entry instead
  // of 34.
  EXPECT_EQ(TitleOffsetOverlay::cacheCount(), 1u);
}

TEST(TitleBoxMeasurement, TheInstructionHoldingTheTimeDecidesAndTheBoxFollowsTheEntrance) {
  // The block is centred in the frame, at 660 + 300 = 960 and 440 + 100 = 540, so scaling about
  // the frame's centre changes its size but not its middle.
  const auto title = renderedTitle(blockImage(1920, 1080, CGRectMake(660, 440, 600, 200), 1), TitleAnimation::popIn);
  // Each instruction lasts one second from `start`; a null title stands for a stretch without one.
  const auto instruction = [](platform::CMTime start, std::shared_ptr<const RenderedTitle> t) {
    return ViziPlatformInstruction::make(std::make_shared<const ViziCompositionInstruction>(
        platform::CMTimeRange{start, platform::CMTimeMake(1, 1)}, std::vector<CompositionLayer>{},
        std::vector<CompositionLayer>{}, std::move(t), std::vector<std::shared_ptr<const RenderedSticker>>{}, nullptr,
        DeliveryTarget::sdrRec709, nullptr));
  };
  platform::VideoComposition composition;
  composition.renderSize = {1920, 1080};
  // The first covers 0 to 1 s without a title, the second 1 to 2 s with it. A time is therefore
  // answered by its own instruction, not by the nearest one with a title.
  composition.instructions = {instruction(platform::kCMTimeZero, nullptr),
                              instruction(platform::CMTimeMake(1, 1), title)};
  EXPECT_EQ(TitleOffsetOverlay::installedTitle(platform::CMTimeMake(1, 2), &composition), nullptr)
      << "the instruction there has no title";
  EXPECT_EQ(TitleOffsetOverlay::installedTitle(platform::CMTimeMake(1, 1), &composition), title)
      << "an instruction's end belongs to the next";
  // Two seconds is the end of the last instruction, and no other one follows to hold it.
  EXPECT_EQ(TitleOffsetOverlay::installedTitle(platform::CMTimeMake(2, 1), &composition), nullptr);
  EXPECT_EQ(TitleOffsetOverlay::installedTitle(platform::kCMTimeZero, nullptr), nullptr);

  const platform::CGSize render{1920, 1080};
  // By 2 s the pop-in is over, so this is the title at full size and the measure for the check
  // below.
  const auto settled = TitleOffsetOverlay::renderRect(title, platform::CMTimeMake(2, 1), render);
  ASSERT_TRUE(settled.has_value());
  // At 1920 wide the image is scanned at 1024, so one scanned pixel covers 1.875 render pixels.
  // The tolerance of 4 allows for about two of them.
  expectRect(*settled, 660, 440, 600, 200, 4);
  // At the start of a pop-in the title is at 0.7 about the frame's centre.
  const auto popping = TitleOffsetOverlay::renderRect(title, platform::kCMTimeZero, render);
  ASSERT_TRUE(popping.has_value());
  // With a start scale of 0.7 the width is about 600 × 0.7 = 420.
  EXPECT_NEAR(popping->width(), settled->width() * TextAnimator::popStartScale, 2);
  EXPECT_NEAR(popping->midX(), 960, 2);
  // A render size without width gives no rectangle, even for a title that can be measured.
  EXPECT_FALSE(TitleOffsetOverlay::renderRect(title, platform::kCMTimeZero, {0, 1080}));
}

}  // namespace
}  // namespace tamrin

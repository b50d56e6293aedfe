/*
 * Renders small frames through the video compositors and checks the pixels, color tags and buffer
 * formats that come back. Most tests build layers, overlays or stickers, wrap them with the
 * instruction helper and pass them to run, which composes one frame on a fresh compositor from
 * source buffers keyed by track ID. The results are read back as RGBA values, one pixel or the
 * whole picture at a time. The sticker preview test instead keeps one compositor over several
 * frames, because it checks work shared between them.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "CompositorSupport.h"
#include "Engine/Color/VideoRenderContext.h"
#include "Engine/Compositor/ViziVideoCompositor.h"
#include "Platform/Image/ImageNode.h"
#include "Platform/Media/ColorTags.h"

namespace tamrin {
namespace {

using platform::CMTimeMake;
using test::RGBA;
using Variant = ViziVideoCompositor::Variant;

// The sample positions in the tests depend on this size: (10, 1), for instance, has to lie outside
// a 4 by 4 sticker in the bottom-left corner.
constexpr int W = 16, H = 8;
// Two seconds long, so the default compose time of 1 s is its midpoint. The dissolve test needs
// that to expect an even mix of its two pictures.
const platform::CMTimeRange kRange{platform::kCMTimeZero, CMTimeMake(2, 1)};

// Everything but the track and the time range keeps its default, so a test changes just the
// property it is about.
CompositionLayer layerOn(std::int32_t track) {
  CompositionLayer l;
  l.trackID = track;
  l.clipTimeRange = kRange;
  return l;
}

// Entries in layers form the main picture, and two of them make a transition; entries in overlays
// are blended on top of it. The null arguments on either side of the stickers are the title and
// the caption, which no test here uses.
std::shared_ptr<const ViziPlatformInstruction> instruction(std::vector<CompositionLayer> layers,
                                                           std::vector<CompositionLayer> overlays = {},
                                                           DeliveryTarget target = DeliveryTarget::sdrRec709,
                                                           std::vector<std::shared_ptr<const RenderedSticker>> stickers = {},
                                                           TransitionRenderParams transition = {}) {
  return ViziPlatformInstruction::make(std::make_shared<ViziCompositionInstruction>(
      kRange, std::move(layers), std::move(overlays), nullptr, std::move(stickers), nullptr, target, nullptr, transition));
}

// A new compositor for each call means nothing held from one composition can affect the next. A
// failure comes back in the result's error with no frame, so check the frame before reading pixels
// from it when failure is possible.
test::Composed run(std::shared_ptr<const platform::VideoCompositionInstruction> i,
                   std::map<std::int32_t, std::shared_ptr<platform::PixelBuffer>> frames = {},
                   platform::CMTime t = CMTimeMake(1, 1)) {
  ViziVideoCompositor compositor;
  return test::compose(compositor, std::move(i), std::move(frames), t, {W, H});
}

// The default tolerance is about half an 8-bit step (1/255 is 0.0039), tight enough to catch a
// colour that is one such step off.
void expectColour(const RGBA& p, const RGBA& c, const std::string& what, double tolerance = 2e-3) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(p[i], c[i], tolerance) << what << " channel " << i;
}

// A horizontal and vertical ramp: a picture any blur, shift or pixellation changes.
std::shared_ptr<platform::PixelBuffer> ramp() {
  // Dividing by W - 1 and H - 1 makes the last column and row reach exactly 1, so the ramp uses
  // the full range.
  return test::frame(W, H, [](int x, int y) { return RGBA{x / (W - 1.0), y / (H - 1.0), 0.5, 1}; });
}

// Row by row from y = 0, so pixel (x, y) is at index y * width + x and element 0 is pixel (0, 0).
std::vector<RGBA> allPixels(const platform::PixelBuffer& b) {
  std::vector<RGBA> out;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) out.push_back(test::pixelOf(b, x, y));
  return out;
}

TEST(ViziVideoCompositor, TheThreeClassesDeclareTheirFormats) {
  const auto l64r = platform::kCVPixelFormatType_64RGBALE, bgra = platform::kCVPixelFormatType_32BGRA;
  struct Case {
    std::shared_ptr<platform::CustomVideoCompositor> compositor;
    std::string name;
    bool hdr;
    platform::FourCharCode source;
  } cases[] = {
      {std::make_shared<ViziVideoCompositor>(), "ViziVideoCompositor", false, bgra},
      {std::make_shared<HDRViziVideoCompositor>(), "HDRViziVideoCompositor", true, l64r},
      {std::make_shared<DeepSDRViziVideoCompositor>(), "DeepSDRViziVideoCompositor", false, l64r},
  };
  // Matched with cases by index, so both lists must keep the same order.
  const Variant variants[] = {Variant::plain, Variant::hdr, Variant::deepSDR};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(c.compositor->supportsHDRSourceFrames(), c.hdr) << c.name;
    EXPECT_EQ(c.compositor->supportsWideColorSourceFrames(), c.hdr) << c.name;
    EXPECT_EQ(c.compositor->canConformColorOfSourceFrames(), c.hdr) << c.name;
    // Only the source format differs between the classes: 8-bit BGRA for the plain one, 16 bits a
    // channel for the other two. The render format checked next is 16-bit for all three.
    EXPECT_EQ(c.compositor->sourcePixelBufferAttributes(), (platform::PixelBufferAttributes{c.source, {}, {}, {}}));
    EXPECT_EQ(c.compositor->requiredPixelBufferAttributesForRenderContext(),
              (platform::PixelBufferAttributes{l64r, {}, {}, {}}));
    // The variant lookup gives a name and a factory. The instance from the factory must ask for
    // the same source format as the one constructed directly above, which ties each variant to its
    // class.
    const auto made = ViziVideoCompositor::compositorClass(variants[i]);
    EXPECT_EQ(made.name, c.name);
    EXPECT_EQ(made.make()->sourcePixelBufferAttributes(), c.compositor->sourcePixelBufferAttributes());
  }
}

// The base instruction type has a time range but none of the layers or target this compositor
// works from, so the request has to end in an error without a frame. An instruction of the right
// type with nothing in it is valid and gives opaque black.
TEST(ViziVideoCompositor, AForeignInstructionIsABadRequestAndNoLayerIsOpaqueBlack) {
  auto foreign = std::make_shared<platform::VideoCompositionInstruction>();
  foreign->timeRange = kRange;
  const auto bad = run(foreign);
  EXPECT_FALSE(bad.frame);
  ASSERT_TRUE(bad.error);
  // An exception of another type is not caught here and reaches the test framework, which reports
  // it as a failure.
  try {
    std::rethrow_exception(bad.error);
  } catch (const ViziVideoCompositor::CompositorError& e) {
    EXPECT_EQ(e, ViziVideoCompositor::CompositorError::badRequest());
  }
  for (const auto target : allDeliveryTargets()) {
    const auto empty = run(instruction({}, {}, target));
    ASSERT_TRUE(empty.frame) << rawValue(target);
    EXPECT_EQ(empty.frame->pixelFormatType(), platform::kCVPixelFormatType_64RGBALE);
    for (const auto& p : allPixels(*empty.frame)) expectColour(p, {0, 0, 0, 1}, std::string(rawValue(target)), 1e-3);
  }
}

// Tags on the source must not leak into the output: what is attached depends on the delivery
// target alone.
TEST(ViziVideoCompositor, OutputsCarryOnlyTheTargetsColorimetry) {
  auto source = test::flatFrame(W, H, {0.4, 0.4, 0.4, 1});
  platform::ColorTags tags;
  tags.colorPrimaries = platform::kCVImageBufferColorPrimaries_ITU_R_709_2;
  tags.transferFunction = platform::kCVImageBufferTransferFunction_ITU_R_709_2;
  tags.yCbCrMatrix = platform::kCVImageBufferYCbCrMatrix_ITU_R_709_2;
  // The contents do not matter. The source only has to carry both blocks, since none of the
  // expected tag sets below includes them.
  tags.masteringDisplayColorVolume = std::vector<std::uint8_t>(24, 1);
  tags.contentLightLevelInfo = std::vector<std::uint8_t>(4, 1);
  source->setColorTags(tags);
  using CT = platform::ColorTags;
  const auto hdr = [](const char* transfer) {
    CT t;
    t.colorPrimaries = platform::kCVImageBufferColorPrimaries_ITU_R_2020;
    t.transferFunction = transfer;
    t.yCbCrMatrix = platform::kCVImageBufferYCbCrMatrix_ITU_R_2020;
    return t;
  };
  // An SDR render is expected to carry no tags at all, even though its source is tagged Rec. 709.
  // The two HDR targets differ only in their transfer function.
  const std::pair<DeliveryTarget, CT> cases[] = {
      {DeliveryTarget::sdrRec709, CT{}},
      {DeliveryTarget::hdrHLG, hdr(platform::kCVImageBufferTransferFunction_ITU_R_2100_HLG)},
      {DeliveryTarget::hdrPQ, hdr(platform::kCVImageBufferTransferFunction_SMPTE_ST_2084_PQ)},
  };
  for (const auto& [target, expected] : cases) {
    // Without a layer nothing refers to track 1, so the source frame goes unused and the tags must
    // come out the same.
    for (const bool withLayer : {false, true}) {
      const auto out = run(instruction(withLayer ? std::vector{layerOn(1)} : std::vector<CompositionLayer>{}, {}, target),
                           {{1, source}});
      ASSERT_TRUE(out.frame);
      EXPECT_EQ(out.frame->colorTags(), expected) << rawValue(target);
    }
  }
  // The SDR picture itself passes through unchanged.
  expectColour(test::pixelOf(*run(instruction({layerOn(1)}), {{1, source}}).frame, 3, 3), {0.4, 0.4, 0.4, 1}, "sdr");
}

// With no main layer the overlay lands on opaque black, which makes the results easy to work out.
// Screen gives 1 - (1 - 0)(1 - 0.3) = 0.3, add gives 0 + 0.3, normal replaces the black, and
// multiply gives 0 * 0.3 = 0.
TEST(ViziVideoCompositor, OverlayLayersBlendByTheirModes) {
  const RGBA clip{0.3, 0.5, 0.7, 1};
  struct Case {
    BlendMode mode;
    RGBA expected;
  } cases[] = {{BlendMode::screen, clip}, {BlendMode::multiply, {0, 0, 0, 1}}, {BlendMode::normal, clip}, {BlendMode::add, clip}};
  for (const auto& c : cases) {
    auto overlay = layerOn(2);
    overlay.blendMode = c.mode;
    const auto out = run(instruction({}, {overlay}), {{2, test::flatFrame(W, H, clip)}});
    ASSERT_TRUE(out.frame);
    expectColour(test::pixelOf(*out.frame, 5, 5), c.expected, std::string(rawValue(c.mode)));
  }
  // An overlay whose track has no frame leaves the picture below as it was.
  auto missing = layerOn(3);
  missing.blendMode = BlendMode::screen;
  // Only track 1 is supplied, so the overlay on track 3 finds no frame.
  const auto out = run(instruction({layerOn(1)}, {missing}), {{1, test::flatFrame(W, H, clip)}});
  expectColour(test::pixelOf(*out.frame, 5, 5), clip, "missing overlay");
}

TEST(ViziVideoCompositor, EffectAmountsAreLimitedToOne) {
  const auto withAmount = [](double amount) {
    auto l = layerOn(1);
    auto effect = ClipEffect::make(ClipEffectKind::pixellate, 0.3);
    // A single keyframe holds its value throughout, so the amount does not depend on the compose
    // time.
    effect.amountKeyframes = KeyframeTrack<double>({{platform::kCMTimeZero, amount, KeyframeEasing::linear}});
    l.effects = {effect};
    return allPixels(*run(instruction({l}), {{1, ramp()}}).frame);
  };
  const auto plain = allPixels(*run(instruction({layerOn(1)}), {{1, ramp()}}).frame);
  // These comparisons are exact: a limited amount has to give the very same pixels as the limit
  // itself.
  EXPECT_EQ(withAmount(1.7), withAmount(1.0));
  // Without this check, an effect that never drew anything would pass all the others.
  EXPECT_NE(withAmount(1.0), plain);
  EXPECT_EQ(withAmount(-0.2), plain);
  EXPECT_EQ(withAmount(0), plain);
}

TEST(ViziVideoCompositor, HalfOpacityFadesOverBlack) {
  auto half = layerOn(1);
  // Each colour channel halves, 0.8 to 0.4 for example, while alpha stays 1 because the black
  // underneath is opaque.
  half.opacity = 0.5;
  const auto out = run(instruction({half}), {{1, test::flatFrame(W, H, {0.8, 0.6, 0.4, 1})}});
  expectColour(test::pixelOf(*out.frame, 2, 2), {0.4, 0.3, 0.2, 1}, "faded");
}

TEST(ViziVideoCompositor, AlignedDissolvesNeedTrustedConfidence) {
  const auto dissolveWith = [](std::optional<ClipTransitionAlignment> alignment) {
    TransitionRenderParams t;
    t.alignment = alignment;
    // Two main layers make the dissolve, the first going out and the second coming in. At 1 s of
    // the 2 s range it is half done.
    const auto out = run(instruction({layerOn(1), layerOn(2)}, {}, DeliveryTarget::sdrRec709, {}, t),
                         {{1, ramp()}, {2, test::flatFrame(W, H, {0, 0, 1, 1})}});
    return allPixels(*out.frame);
  };
  const auto plain = dissolveWith(std::nullopt);
  // The last number is the confidence. At 0.49 the alignment is ignored and the pixels match a
  // plain dissolve exactly; 0.5 is already enough to use it, so the limit is inclusive.
  EXPECT_EQ(dissolveWith(ClipTransitionAlignment::make(0.25, 0, 0.49)), plain);
  EXPECT_NE(dissolveWith(ClipTransitionAlignment::make(0.25, 0, 0.5)), plain);
  // Halfway through a plain dissolve: the mean of the two pictures.
  expectColour(plain[0], {0, 0, 0.75, 1}, "dissolve");
  // With only the incoming frame, the incoming picture alone.
  const auto alone = run(instruction({layerOn(1), layerOn(2)}), {{2, test::flatFrame(W, H, {0, 0, 1, 1})}});
  expectColour(test::pixelOf(*alone.frame, 1, 1), {0, 0, 1, 1}, "incoming alone");
}

TEST(ViziVideoCompositor, StickerOpacityIsLimitedAndZeroSkipsIt) {
  const auto sticker = [](double baseOpacity) {
    auto s = std::make_shared<RenderedSticker>();
    // Four by four pixels of four channels make the 64 floats.
    s->image = platform::Image::fromRGBA(4, 4, std::vector<float>(64, 1.0f), std::nullopt);  // white, bottom left
    s->timeRange = kRange;
    s->baseOpacity = baseOpacity;
    return std::shared_ptr<const RenderedSticker>(s);
  };
  // 1.4 is held to 1. Two stickers at a half add up by source-over: 0.5 after the first, then 0.5
  // + 0.5 * 0.5 = 0.75.
  struct Case {
    std::vector<double> opacities;
    double expected;
  } cases[] = {{{1.4}, 1}, {{0.5}, 0.5}, {{0}, 0}, {{0.5, 0.5}, 0.75}};
  for (const auto& c : cases) {
    std::vector<std::shared_ptr<const RenderedSticker>> stickers;
    for (const double o : c.opacities) stickers.push_back(sticker(o));
    const auto out = run(instruction({}, {}, DeliveryTarget::sdrRec709, stickers));
    // Rows are counted from the top here, so the sticker in the bottom-left corner covers columns
    // 0 to 3 of rows 4 to 7, and (1, 6) falls inside it.
    expectColour(test::pixelOf(*out.frame, 1, H - 2), {c.expected, c.expected, c.expected, 1}, "sticker");
    expectColour(test::pixelOf(*out.frame, 10, 1), {0, 0, 0, 1}, "outside the sticker");
  }
}

// A preview composing the canvas smaller brings a sticker down to it once for all the frames that
// show it, and draws what bringing it down for each frame drew: filtering a full-width photo anew
// for every frame held such a preview to a picture or two a second.
TEST(ViziVideoCompositor, APreviewBringsAStickerDownOnceForAllItsFrames) {
  std::atomic<long> asked{0};
  // A 64 × 32 ramp that counts the pixels asked of it.
  const platform::Image ramp(platform::imaging::makeGenerator(
      platform::CGRectMake(0, 0, 64, 32),
      [&asked](const platform::imaging::RenderState&, float* rgba, long count, double x, double y) {
        // Each call fills a run of count pixels along one row, starting at (x, y), so only x
        // advances in the loop.
        asked += count;
        for (long i = 0; i < count; ++i, rgba += 4) {
          rgba[0] = float((x + double(i)) / 64), rgba[1] = float(y / 32), rgba[2] = 0.5f, rgba[3] = 1;
        }
      }));
  // Drawn twice its size on a 160 × 80 canvas, shown at a quarter of it.
  auto sticker = std::make_shared<RenderedSticker>();
  // Scaled first, then moved: the 64 by 32 picture becomes 128 by 64 and spans x 17 to 145 and y 9
  // to 73. A quarter of that starts at 4.25 and 2.25, so the edges fall between pixels and a
  // misplaced copy would show.
  sticker->image = ramp.transformed(platform::CGAffineTransform::makeScale(2, 2).concatenating(
      platform::CGAffineTransform::makeTranslation(17, 9)));
  sticker->timeRange = kRange;
  const auto stickered = instruction({}, {}, DeliveryTarget::sdrRec709, {sticker});
  // Shared by all the compositions below; run would start with a new one each time.
  ViziVideoCompositor compositor;
  // 160 by 80 at the render scale of 0.25 passed to compose. The reference buffer further down has
  // to have the same size.
  const platform::CGSize shown{40, 20};
  const auto first = test::compose(compositor, stickered, {}, CMTimeMake(1, 4), shown, 0.25f);
  ASSERT_TRUE(first.frame) << "no frame";
  const long once = asked;
  // If the generator were never called, the final count check would hold for no reason.
  ASSERT_GT(once, 0);
  for (const int quarter : {2, 3, 5, 7}) {
    const auto later = test::compose(compositor, stickered, {}, CMTimeMake(quarter, 4), shown, 0.25f);
    EXPECT_EQ(allPixels(*later.frame), allPixels(*first.frame)) << quarter << " quarters in";
  }
  // Has to come before the reference render below, which draws from the same counting generator
  // and would raise the total.
  EXPECT_EQ(asked.load(), once) << "the sticker was brought down again";

  // What bringing it down for the frame draws: the sticker over black.
  const auto& space = VideoRenderContext::workingSpace(DeliveryTarget::sdrRec709);
  const platform::CGRect rect{{0, 0}, shown};
  const auto black = platform::Image::constantColor(platform::Color{0, 0, 0, 1, space}).cropped(rect);
  auto expected = platform::PixelBuffer::create(platform::kCVPixelFormatType_64RGBALE, 40, 20);
  // Uses the working and output spaces of the SDR target, as the compositor's own frame must, so
  // that only the way the sticker was scaled could make a difference. The tolerance of 1e-4 is
  // about six 16-bit steps.
  VideoRenderContext::context(DeliveryTarget::sdrRec709)
      .render(sticker->image.lanczosScaled(0.25, 1).composited(black), *expected, rect,
              VideoRenderContext::outputSpace(DeliveryTarget::sdrRec709));
  const auto want = allPixels(*expected), got = allPixels(*first.frame);
  for (std::size_t i = 0; i < want.size(); ++i) expectColour(got[i], want[i], "pixel " + std::to_string(i), 1e-4);
}

TEST(ViziVideoCompositor, HDRFramesAreToneMappedOnlyForSDRRenders) {
  auto pq = test::flatFrame(W, H, {0.58, 0.58, 0.58, 1});  // about 203 cd/m²: reference white
  platform::ColorTags tags;
  tags.colorPrimaries = platform::kCVImageBufferColorPrimaries_ITU_R_2020;
  tags.transferFunction = platform::kCVImageBufferTransferFunction_SMPTE_ST_2084_PQ;
  pq->setColorTags(tags);
  const auto sdr = test::pixelOf(*run(instruction({layerOn(1)}), {{1, pq}}).frame, 4, 4);
  // Codes passed through untouched would read 0.58 and fall below this limit.
  EXPECT_GT(sdr[0], 0.6);  // brought up to SDR white, not shown as raw codes
  const auto hdr = test::pixelOf(*run(instruction({layerOn(1)}, {}, DeliveryTarget::hdrPQ), {{1, pq}}).frame, 4, 4);
  expectColour(hdr, {0.58, 0.58, 0.58, 1}, "PQ into a PQ render", 3e-3);
}

}  // namespace
}  // namespace tamrin

/*
 * Checks clip geometry as plain numbers: how a source frame is placed and cropped on a canvas, how
 * the crop solver settles its edges, and how a stabilization correction becomes an affine
 * transform. The tests build a value in code or read it from JSON, ask it for a transform, a
 * rectangle or an interpolated value, and compare that with worked figures. Crop edges and offsets
 * are fractions of a frame, so expected pixels depend on the sizes passed in. The last test lowers
 * a limit of the whole process and has to put it back before other code runs.
 */
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <new>

#include "DocumentTestSupport.h"
#include "Engine/Document/ClipStabilization.h"
#include "Engine/Document/ClipTransform.h"

namespace tamrin {
namespace {

using platform::CGSize;
using test::json;
using test::t;
using Aspect = ClipTransform::CropAspect;
using Edge = ClipTransform::CropEdge;

// Maps the middle of the kept region onto the canvas. Only the crop's size is used, not its
// origin, on the footing that affine takes points as cropNormalization leaves them, with the kept
// region starting at zero.
platform::CGPoint centreOf(const ClipTransform& tr, CGSize source, CGSize render) {
  const auto crop = tr.cropRect(source);
  const platform::CGPoint c{crop.size.width / 2, crop.size.height / 2};
  return c.applying(tr.affine(source, render));
}

TEST(ClipTransform, DefaultWritesExactlyItsFiveKeys) {
  EXPECT_EQ(ClipTransform(), ClipTransform::identity());
  EXPECT_TRUE(ClipTransform().isIdentity());
  EXPECT_FALSE(ClipTransform().hasCrop());
  // Crop keys are left out while there is neither a crop nor an aspect lock. Setting a lock alone
  // brings in all five of them, as the square1x1 value further down shows.
  EXPECT_EQ(toJson(ClipTransform()),
            json(R"({"fitMode": "none", "scale": 1.0, "offsetX": 0.0, "offsetY": 0.0, "rotationDegrees": 0.0})"));
  // With fit mode none, scale, offset and rotation have no effect, so this value still counts as
  // the identity, even between frames of different shapes.
  ClipTransform moved;
  moved.scale = 2;
  moved.offsetX = 0.3;
  moved.rotationDegrees = 45;
  EXPECT_TRUE(moved.isIdentity());
  EXPECT_TRUE(moved.affine({1920, 1080}, {1080, 1920}).isIdentity());
}

TEST(ClipTransform, FitModesPlaceTheSourceCentreOnTheCanvasCentre) {
  struct Case {
    ClipTransform::FitMode mode;
    double sx, sy;
  };
  // The width ratio is 1080 / 1920 = 0.5625 and the height ratio 1920 / 1080 = 1.777…. Fit takes
  // the smaller for both axes, fill the larger, and stretch uses each on its own axis.
  for (const auto& c : {Case{ClipTransform::FitMode::fit, 0.5625, 0.5625},
                        Case{ClipTransform::FitMode::fill, 1.7777777777777777, 1.7777777777777777},
                        Case{ClipTransform::FitMode::stretch, 0.5625, 1.7777777777777777}}) {
    ClipTransform tr;
    tr.fitMode = c.mode;
    const auto a = tr.affine({1920, 1080}, {1080, 1920});
    EXPECT_DOUBLE_EQ(a.a, c.sx);
    EXPECT_DOUBLE_EQ(a.d, c.sy);
    const auto centre = centreOf(tr, {1920, 1080}, {1080, 1920});
    EXPECT_NEAR(centre.x, 540, 1e-9);
    EXPECT_NEAR(centre.y, 960, 1e-9);
  }
  // Offsets are fractions of the canvas, added to its centre: 540 + 0.25 * 1080 = 810 and 960 -
  // 0.5 * 1920 = 0.
  ClipTransform shifted;
  shifted.fitMode = ClipTransform::FitMode::fit;
  shifted.offsetX = 0.25;
  shifted.offsetY = -0.5;
  const auto centre = centreOf(shifted, {1920, 1080}, {1080, 1920});
  EXPECT_NEAR(centre.x, 810, 1e-9);
  EXPECT_NEAR(centre.y, 0, 1e-9);
  // A negative scale does not mirror the picture; it is raised to the floor of 0.001, which then
  // multiplies the fit ratio.
  shifted.scale = -1;
  EXPECT_NEAR(shifted.affine({1920, 1080}, {1080, 1920}).a, 0.5625 * 0.001, 1e-15);

  // A quarter turn is counter-clockwise in the y-up canvas and keeps the centre in place.
  ClipTransform turned;
  turned.fitMode = ClipTransform::FitMode::stretch;
  turned.rotationDegrees = 90;
  // Stretch gives 2000 / 1000 = 2 across and 2000 / 500 = 4 up. The turn comes after the scaling,
  // so the 2 lands in b and the 4, negated, in c.
  const auto q = turned.affine({1000, 500}, {2000, 2000});
  EXPECT_NEAR(q.a, 0, 1e-12);
  EXPECT_NEAR(q.b, 2, 1e-12);
  EXPECT_NEAR(q.c, -4, 1e-12);
  EXPECT_NEAR(q.d, 0, 1e-12);
  const auto turnedCentre = centreOf(turned, {1000, 500}, {2000, 2000});
  EXPECT_NEAR(turnedCentre.x, 1000, 1e-9);
  EXPECT_NEAR(turnedCentre.y, 1000, 1e-9);
}

TEST(ClipTransform, CropKeepsItsRegionAndMovesItToTheOrigin) {
  ClipTransform tr;
  tr.fitMode = ClipTransform::FitMode::fit;
  tr.cropLeft = 0.25;
  const auto rect = tr.cropRect({1000, 500});
  EXPECT_EQ(rect, platform::CGRectMake(250, 0, 750, 500));
  EXPECT_EQ(tr.cropNormalization({1000, 500}), platform::CGAffineTransformMakeTranslation(-250, 0));
  // The edges now add up to 1.05, which leaves no width. cropRect answers with the whole frame and
  // does not change the stored edges; clampCrop is what rewrites them.
  tr.cropRight = 0.8;  // crossed edges: the full frame
  EXPECT_EQ(tr.cropRect({1000, 500}), platform::CGRectMake(0, 0, 1000, 500));
  tr.clampCrop();
  // Both edges shrink by the same factor, 0.98 / 1.05, so at least 0.02 of the width stays and
  // their proportion is kept: about 0.2333 and 0.7467.
  EXPECT_DOUBLE_EQ(tr.cropLeft + tr.cropRight, 0.98);
  EXPECT_DOUBLE_EQ(tr.cropLeft / tr.cropRight, 0.25 / 0.8);
}

TEST(ClipTransform, ReadsLenientlyAndClampsTheCrop) {
  // The pair adds up to 1.2, so each edge is scaled by 0.98 / 1.2, giving 0.49. A lone edge is
  // held to 0…0.98 instead.
  const auto pair = ClipTransform::fromJson(json(R"({"cropLeft": 0.6, "cropRight": 0.6})"));
  EXPECT_DOUBLE_EQ(pair.cropLeft, 0.49);
  EXPECT_DOUBLE_EQ(pair.cropRight, 0.49);
  EXPECT_EQ(ClipTransform::fromJson(json(R"({"cropTop": 1.5})")).cropTop, 0.98);
  EXPECT_EQ(ClipTransform::fromJson(json(R"({"cropBottom": -0.2})")).cropBottom, 0);
  // An unknown name or a wrong type costs only its own field, which takes its default. JSON that
  // is not an object at all gives the default value.
  const auto bad = ClipTransform::fromJson(json(R"({"fitMode": "zoom", "scale": "2"})"));
  EXPECT_EQ(bad.fitMode, ClipTransform::FitMode::none);
  EXPECT_EQ(bad.scale, 1);
  EXPECT_EQ(ClipTransform::fromJson(json("7")), ClipTransform());

  const auto square = ClipTransform::fromJson(json(R"({"cropAspect": "square1x1"})"));
  EXPECT_EQ(square.cropAspect, Aspect::square1x1);
  EXPECT_EQ(toJson(square), json(R"({"fitMode": "none", "scale": 1.0, "offsetX": 0.0, "offsetY": 0.0,
      "rotationDegrees": 0.0, "cropLeft": 0.0, "cropRight": 0.0, "cropTop": 0.0, "cropBottom": 0.0,
      "cropAspect": "square1x1"})"));

  // As a keyframe value a wrong type reads as the identity and the key stays.
  const auto track = keyframeTrackFromJson<ClipTransform>(
      json(R"({"keyframes": [{"time": {"value": 0, "timescale": 1}, "value": "x"}, 4,
                             {"time": {"value": 1, "timescale": 1}, "value": null},
                             {"time": {"value": 2, "timescale": 1}}]})"));
  ASSERT_EQ(track.count(), 2u);
  EXPECT_EQ(track.keyframes()[0].value, ClipTransform());
  EXPECT_EQ(track.keyframes()[1].value, ClipTransform());
}

TEST(ClipTransform, InterpolatesNumbersAndPicksTheEffectiveGeometry) {
  ClipTransform a;
  a.fitMode = ClipTransform::FitMode::fit;
  ClipTransform b;
  b.fitMode = ClipTransform::FitMode::fill;
  b.scale = 3;
  b.rotationDegrees = 90;
  b.cropAspect = Aspect::portrait4x5;
  // From 1 upwards, and for NaN, the numbers come from b. Fit mode and crop aspect cannot be
  // blended and stay those of a, so the result at 1 is not equal to b.
  for (double at : {1.0, 2.0, std::nan("")}) {
    const auto l = ClipTransform::lerp(a, b, at);
    EXPECT_EQ(l.fitMode, ClipTransform::FitMode::fit);
    EXPECT_EQ(l.cropAspect, std::nullopt);
    EXPECT_EQ(l.scale, 3);
  }
  EXPECT_EQ(ClipTransform::lerp(a, b, -1), a);
  EXPECT_EQ(ClipTransform::lerp(a, b, 0.5).rotationDegrees, 45);

  const auto span = platform::CMTimeRangeMake(t(10, 1), t(4, 1));
  // An empty track counts as no track, so the start and end values are blended over the span: 11 s
  // is a quarter of the way through 10…14 s, and 1 + 0.25 * (3 - 1) = 1.5. A span of no length has
  // no progress to measure and gives the start value.
  EXPECT_EQ(ClipTransform::effective(a, b, KeyframeTrack<ClipTransform>(), span, t(11, 1)).scale, 1.5);
  EXPECT_EQ(ClipTransform::effective(a, b, std::nullopt, platform::CMTimeRangeMake(t(10, 1), t(0, 1)), t(11, 1)), a);
  const KeyframeTrack<ClipTransform> one({{t(0, 1), b, KeyframeEasing::linear}});
  // A track with a key wins over the start value, and a single key holds at other times too.
  EXPECT_EQ(ClipTransform::effective(a, std::nullopt, one, span, t(13, 1)), b);
}

// One solver run: the start value, then the aspect if set, then the request if set. The last four
// numbers are the expected edges, as fractions of the source cut from each side.
struct CropCase {
  const char* name;
  CGSize source;
  ClipTransform start;
  std::optional<Aspect> aspect;  // applied first when set
  std::optional<ClipTransform::CropRequest> request;
  double left, right, top, bottom;
};

ClipTransform withEdges(double l, double r, double top, double b, std::optional<Aspect> a = {}) {
  ClipTransform tr;
  tr.cropLeft = l;
  tr.cropRight = r;
  tr.cropTop = top;
  tr.cropBottom = b;
  tr.cropAspect = a;
  return tr;
}

TEST(CropSolver, AspectLocksDrivingEdgesAndMinimumSize) {
  // For 9:16, the full height of 1080 allows 607.5 of 1920 pixels, or 0.31640625, and the
  // remainder is halved. In "driven smaller" the width is 0.48125 * 1920 = 924, so the height is
  // 924 / 1080 and top and bottom give up 0.0722 each. In "moved inside" the width of 400 needs
  // 0.8 of the height; centred on the old middle at 0.2 it would start at -0.2, so it slides to
  // 0…0.8.
  const CropCase cases[] = {
      {"9:16 of 1920x1080", {1920, 1080}, {}, Aspect::portrait9x16, {}, 0.341796875, 0.341796875, 0, 0},
      {"16:9 of 1080x1920", {1080, 1920}, {}, Aspect::landscape16x9, {}, 0, 0, 0.341796875, 0.341796875},
      {"1:1 of 1920x1080", {1920, 1080}, {}, Aspect::square1x1, {}, 0.21875, 0.21875, 0, 0},
      {"square already largest", {1920, 1080}, {}, Aspect::square1x1,
       ClipTransform::CropRequest::edge(Edge::left, 0.1), 0.21875, 0.21875, 0, 0},
      {"square driven smaller", {1920, 1080}, {}, Aspect::square1x1,
       ClipTransform::CropRequest::edge(Edge::left, 0.3), 0.3, 0.21875, 0.072222222, 0.072222222},
      {"free minimum", {1000, 1000}, {}, std::nullopt, ClipTransform::CropRequest::edge(Edge::left, 0.995),
       0.98, 0, 0, 0},
      {"crossed edges", {1000, 1000}, withEdges(0.7, 0.7, 0, 0), std::nullopt, ClipTransform::CropRequest(),
       0.49, 0.49, 0, 0},
      {"moved inside", {1000, 500}, withEdges(0.5, 0.3, 0, 0.6, Aspect::square1x1), std::nullopt,
       ClipTransform::CropRequest::edge(Edge::left, 0.3), 0.3, 0.3, 0, 0.2},
  };
  for (const auto& c : cases) {
    ClipTransform tr = c.start;
    if (c.aspect) tr.applyCropAspect(*c.aspect, c.source);
    if (c.request) tr = tr.applying(*c.request, c.source);
    EXPECT_NEAR(tr.cropLeft, c.left, 1e-9) << c.name;
    EXPECT_NEAR(tr.cropRight, c.right, 1e-9) << c.name;
    EXPECT_NEAR(tr.cropTop, c.top, 1e-9) << c.name;
    EXPECT_NEAR(tr.cropBottom, c.bottom, 1e-9) << c.name;
  }
  // 0.341796875 is 175 / 512, which a double holds exactly, so this case can be compared without a
  // tolerance.
  ClipTransform exact;
  exact.applyCropAspect(Aspect::portrait9x16, {1920, 1080});
  EXPECT_EQ(exact.cropLeft, 0.341796875);
  EXPECT_EQ(exact.cropRight, 0.341796875);
}

TEST(CropSolver, HostingRequestsAndReconform) {
  for (auto a : allCropAspects) {
    // Even a square could be only 10 of 1000 pixels wide here, 0.01 of the frame, which is below
    // the minimum of 0.02.
    EXPECT_FALSE(ClipTransform::canHost(a, {1000, 10}));
    EXPECT_TRUE(ClipTransform::canHost(a, {1920, 1080}));
    EXPECT_FALSE(ClipTransform::canHost(a, {0, 0}));
  }
  // Without a source size an aspect cannot be solved, so the lock is dropped, yet the crossed
  // edges are still brought back into range.
  const auto noSize = withEdges(0.7, 0.7, 0, 0).applying(
      {ClipTransform::AspectUpdate::locked(Aspect::square1x1), {}, {}, {}}, std::nullopt);
  EXPECT_EQ(noSize.cropAspect, std::nullopt);
  EXPECT_DOUBLE_EQ(noSize.cropLeft, 0.49);
  const auto reset = withEdges(0.1, 0.2, 0.3, 0.1, Aspect::portrait4x5)
                         .applying(ClipTransform::CropRequest::reset(), CGSize{640, 480});
  EXPECT_FALSE(reset.hasCrop());
  EXPECT_EQ(reset.cropAspect, std::nullopt);

  // A lock with no edges set gets its largest centred crop on reconforming. When the new source is
  // too thin for the aspect, the lock is given up.
  ClipTransform onlyLock;
  onlyLock.cropAspect = Aspect::square1x1;
  onlyLock.reconformCrop(CGSize{1920, 1080});
  EXPECT_DOUBLE_EQ(onlyLock.cropLeft, 0.21875);
  ClipTransform lost = onlyLock;
  lost.reconformCrop(CGSize{1000, 10});
  EXPECT_EQ(lost.cropAspect, std::nullopt);

  using Req = ClipTransform::CropRequest;
  // The right edge drives although top is named first.
  EXPECT_EQ(Req::drivingAmong({Edge::top, Edge::right}), Edge::right);
  EXPECT_EQ(Req::drivingAmong({Edge::bottom, Edge::top}), Edge::bottom);
  EXPECT_EQ(Req::drivingAmong({}), std::nullopt);
  EXPECT_EQ(ClipTransform::AspectUpdate::unchanged().resolved(Aspect::square1x1), Aspect::square1x1);
  EXPECT_EQ(ClipTransform::AspectUpdate::free().resolved(Aspect::square1x1), std::nullopt);
  EXPECT_TRUE(Req().namesNothing());
  const auto edge = Req::edge(Edge::top, 0.1);
  EXPECT_EQ(edge.scope, ClipTransform::CropScope::sample);
  EXPECT_EQ(edge.driving, Edge::top);
  // The request holds one edge and no lock, so nothing remains once the edges are taken out.
  EXPECT_TRUE(edge.shapeOnly().namesNothing());
}

ClipStabilization stabilized(double strength, StabilizationSample sample) {
  ClipStabilization s;
  s.strength = strength;
  s.correction = KeyframeTrack<StabilizationSample>({{t(0, 1), sample, KeyframeEasing::linear}});
  return s;
}

TEST(ClipStabilization, CorrectionZoomsAboutTheCentreThenShifts) {
  // At 1000x500 the zoom about the centre moves the origin by 500 * (1 - 1.05) = -25 and 250 * (1
  // - 1.05) = -12.5. The shift then adds 0.01 * 1000 = 10 and -0.02 * 500 = -10, giving -15 and
  // -22.5. Half strength halves both the extra zoom and the shift.
  const StabilizationSample sample{0.01, -0.02, 1.05};
  const auto full = stabilized(1, sample).affine(t(0, 1), {1000, 500});
  EXPECT_NEAR(full.a, 1.05, 1e-12);
  EXPECT_NEAR(full.d, 1.05, 1e-12);
  EXPECT_EQ(full.b, 0);
  EXPECT_NEAR(full.tx, -15, 1e-9);
  EXPECT_NEAR(full.ty, -22.5, 1e-9);
  const auto half = stabilized(0.5, sample).affine(t(0, 1), {1000, 500});
  EXPECT_NEAR(half.a, 1.025, 1e-12);
  EXPECT_NEAR(half.tx, -12.5 + 5, 1e-9);
  EXPECT_EQ(stabilized(1.7, sample).affine(t(0, 1), {1000, 500}), full);
  for (double none : {0.0, -1.0}) {
    EXPECT_TRUE(stabilized(none, sample).affine(t(0, 1), {1000, 500}).isIdentity());
  }
  auto off = stabilized(1, sample);
  off.enabled = false;
  EXPECT_TRUE(off.isIdentity());
  EXPECT_TRUE(off.affine(t(0, 1), {1000, 500}).isIdentity());
  EXPECT_TRUE(stabilized(1, sample).affine(t(0, 1), {0, 0}).isIdentity());

  // The two maxima come from different keys: the length of (-0.06, 0.08) is 0.1, while the cover
  // of 1.2 belongs to the first key. Neither is scaled by the default strength of 0.8.
  ClipStabilization two;
  two.correction = KeyframeTrack<StabilizationSample>(
      {{t(0, 1), {0.03, 0.04, 1.2}, KeyframeEasing::linear}, {t(1, 1), {-0.06, 0.08, 1}, KeyframeEasing::linear}});
  EXPECT_DOUBLE_EQ(two.maxCorrectionMagnitude(), 0.1);
  EXPECT_EQ(two.coverScale(), 1.2);
  EXPECT_EQ(ClipStabilization().coverScale(), 1);
  EXPECT_EQ(ClipStabilization().maxCorrectionMagnitude(), 0);
}

TEST(ClipStabilization, ReadsWithDefaultsAndInterpolates) {
  const auto read = clipStabilizationFromJson(json("{}"));
  EXPECT_EQ(read, ClipStabilization());
  EXPECT_TRUE(read.enabled);
  EXPECT_EQ(read.strength, 0.8);
  EXPECT_EQ(toJson(read).size(), 5u);
  EXPECT_EQ(StabilizationSample::fromJson(json(R"({"tx": 0.1})")), (StabilizationSample{0.1, 0, 1}));
  EXPECT_EQ(StabilizationSample::fromJson(json(R"("x")")), (StabilizationSample{0, 0, 1}));
  const StabilizationSample a{0, 0, 1};
  const StabilizationSample b{0.1, -0.1, 1.2};
  const auto mid = StabilizationSample::lerp(a, b, 0.5);
  EXPECT_DOUBLE_EQ(mid.tx, 0.05);
  EXPECT_DOUBLE_EQ(mid.cover, 1.1);
  EXPECT_EQ(StabilizationSample::lerp(a, b, 3), b);
  EXPECT_EQ(StabilizationSample::lerp(a, b, std::nan("")), b);
}

}  // namespace
// A track is outside input: a million damaged keys (a few bytes each in the file) must not make
// the reader set aside room for a million keys. Run with an address-space limit just above what
// the parsed document needs; reserving for every element would exceed it.
TEST(KeyframeTrackReading, DamagedKeysReserveNoRoomForThemselves) {
  const nlohmann::json track = {{"keyframes", nlohmann::json::array()}};
  nlohmann::json many = track;
  for (int i = 0; i < 1'000'000; ++i) many["keyframes"].push_back(0);
  long pages = 0;
  // The first number in statm is the process's total virtual size in pages, the quantity RLIMIT_AS
  // limits. It is read after the document is built, so the 48 MiB added below is all that the
  // reader has left.
  std::ifstream("/proc/self/statm") >> pages;
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_AS, &saved), 0);
  rlimit tight = saved;
  // Only the soft limit is lowered; the hard limit stays, so the process may raise the soft one
  // again afterwards.
  tight.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (48u << 20);
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &tight), 0);
  bool outOfMemory = false;
  // Starts at 1 so that a read that never finished cannot pass as an empty track.
  std::size_t count = 1;
  try {
    count = keyframeTrackFromJson<ClipTransform>(many).count();
  } catch (const std::bad_alloc&) {
    outOfMemory = true;
  }
  // The limit is restored before the checks, since reporting a failure needs memory itself.
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &saved), 0);
  EXPECT_FALSE(outOfMemory);
  EXPECT_EQ(count, 0u);
}

}  // namespace tamrin

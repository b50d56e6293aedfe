/*
 * Checks the stored colour values of a clip, from single adjustments, tone curves and masks up to
 * the whole ClipColorParams, and then the built-in look files themselves. The value tests read
 * JSON, compare the result and pin down which readers fall back to defaults and which throw. The
 * look tests load the .cube resources through parseCube, compare them with an identity cube and
 * with one another through meanDifference, and check that looks are found by name, by file name
 * and by resource path.
 */
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "DocumentTestSupport.h"
#include "Engine/Document/BuiltInLookLibrary.h"
#include "Engine/Document/ClipColorParams.h"
#include "Localization/L10n.h"

namespace tamrin {
namespace {

using test::json;

TEST(GlobalAdjustments, DecodesLenientlyAndStoresNeutralPartsAsAbsent) {
  const auto empty = globalAdjustmentsFromJson(json("{}"));
  EXPECT_EQ(empty, GlobalAdjustments());
  EXPECT_TRUE(empty.isNeutral());
  // A neutral HSL mixer and tone curve are left out of the 14 written keys, and the sharpen radius
  // has a neutral value of 1.7, not 0.
  const auto written = toJson(empty);
  EXPECT_EQ(written.size(), 14u);
  EXPECT_EQ(written["sharpenRadius"], 1.7);

  // Each entry is unusable or neutral in its own way: a string radius, a boolean contrast that
  // must not become 1, a red band with hue 0, an unknown band name, and a curve made of just the
  // two identity end points. None of them may leave a stored mixer or curve.
  const auto odd = globalAdjustmentsFromJson(json(R"({"sharpenRadius": "x", "contrast": true,
      "hsl": {"red": {"hue": 0}, "teal": {"hue": 1}}, "toneCurve": {"points": [{"x": 0, "y": 0}, {"x": 1, "y": 1}]}})"));
  EXPECT_EQ(odd.sharpenRadius, 1.7);
  EXPECT_EQ(odd.contrast, 0);
  EXPECT_FALSE(odd.hasStoredHSL());
  EXPECT_FALSE(odd.hasStoredToneCurve());

  // An unreadable red band becomes neutral and does not take the valid blue band with it.
  const auto mixer = globalAdjustmentsFromJson(json(R"({"hsl": {"red": "x", "blue": {"saturation": 0.5}}})"));
  EXPECT_EQ(mixer.hsl()[HSLAdjustments::Band::blue], (HSLBand{0, 0.5, 0}));
  EXPECT_EQ(mixer.hsl()[HSLAdjustments::Band::red], HSLBand{});
  EXPECT_FALSE(mixer.isNeutral());

  // A third knot on the diagonal changes no colour, so the value is neutral, but the points differ
  // from the identity curve. They are kept and written again so that the knot is not lost.
  const auto diagonal = globalAdjustmentsFromJson(
      json(R"({"toneCurve": {"points": [{"x": 0, "y": 0}, {"x": 0.5, "y": 0.5}, {"x": 1, "y": 1}]}})"));
  EXPECT_TRUE(diagonal.hasStoredToneCurve());
  EXPECT_TRUE(diagonal.isNeutral());
  EXPECT_TRUE(toJson(diagonal).contains("toneCurve"));

  GlobalAdjustments radius;
  // A radius other than 1.7 counts as a change even when nothing else is set.
  radius.sharpenRadius = 2;
  EXPECT_FALSE(radius.isNeutral());
  GlobalAdjustments notANumber;
  // Comparison is plain floating point, so an adjustment holding NaN is neither neutral nor equal
  // to itself.
  notANumber.tint = std::nan("");
  EXPECT_FALSE(notANumber.isNeutral());
  EXPECT_NE(notANumber, notANumber);

  HSLAdjustments bands;
  bands.set(HSLAdjustments::Band::aqua, {0.1, 0, 0});
  // Setting a band back to its default makes the mixer neutral again, and setHSL then stores
  // nothing.
  bands.set(HSLAdjustments::Band::aqua, {});
  EXPECT_TRUE(bands.isNeutral());
  GlobalAdjustments g;
  g.setHSL(bands);
  EXPECT_FALSE(g.hasStoredHSL());
  EXPECT_EQ(hslBandFromJson(json(R"({"hue": 0.5})")), (HSLBand{0.5, 0, 0}));
}

TEST(ToneCurve, NormalisesIntoAMonotoneCurveOfAtMostSixteenKnots) {
  ToneCurve messy;
  // The NaN knot is dropped and {2, 1.5} is clamped to {1, 1}. The knots at 0.1 and 0.10005 lie
  // too close and merge, keeping the later y of 0.6, and the first knot ends up at x 0. The y of
  // 0.2 at 0.9 would fall below 0.6, so it is raised.
  messy.points = {{0.9, 0.2}, {0.1, 0.5}, {0.10005, 0.6}, {NAN, 0.3}, {2, 1.5}};
  const auto n = messy.normalized();
  ASSERT_EQ(n.points.size(), 3u);
  EXPECT_EQ(n.points[0], (ToneCurvePoint{0, 0.6}));
  EXPECT_EQ(n.points[1], (ToneCurvePoint{0.9, 0.6}));  // raised to stay non-decreasing
  EXPECT_EQ(n.points[2], (ToneCurvePoint{1, 1}));
  ToneCurve many;
  many.points.clear();
  // 21 knots are reduced to 16. They all lie on the diagonal, so thinning them must not make the
  // curve count as an adjustment.
  for (int i = 0; i <= 20; ++i) many.points.push_back({i / 20.0, i / 20.0});
  EXPECT_EQ(many.normalized().points.size(), 16u);
  EXPECT_TRUE(many.isNeutral());
  ToneCurve single;
  // One knot cannot define a curve, so the identity points take its place.
  single.points = {{0.5, 0.2}};
  EXPECT_EQ(single.normalized().points, ToneCurve::identityPoints());
}

TEST(LUTRef, BothKeysAreRequired) {
  // The amount defaults to 1 in code, but a stored reference without it is rejected, not
  // completed.
  EXPECT_EQ(LUTRef{"07-Night.cube"}.amount, 1.0);
  EXPECT_NE(test::codingFailure([] { lutRefFromJson(json(R"({"path": "a.cube"})")); }), "");
  EXPECT_EQ(lutRefFromJson(json(R"({"path": "a.cube", "amount": 0.5})")), (LUTRef{"a.cube", 0.5}));
}

TEST(ClipMask, ValidatesGeometryAndReadsStrictly) {
  // The six keys are those that both kinds share. Radii are written for radial masks alone.
  EXPECT_EQ(toJson(ClipMask::defaultMask(ClipMask::Kind::linear)).size(), 6u);
  const auto radial = toJson(ClipMask::defaultMask(ClipMask::Kind::radial));
  EXPECT_EQ(radial["radiusX"], 0.35);
  for (auto kind : {ClipMask::Kind::linear, ClipMask::Kind::radial}) {
    const auto mask = ClipMask::defaultMask(kind);
    EXPECT_EQ(clipMaskFromJson(toJson(mask)), mask);
  }
  // A radius of 9 would be out of range for a radial mask. For a linear one the key is not looked
  // at, so reading succeeds.
  const auto linearWithRadii = clipMaskFromJson(json(R"({"kind": "linear", "centerX": 0.5, "centerY": 0.5,
      "angleDegrees": 0, "softness": 0.2, "isInverted": false, "radiusX": 9})"));
  EXPECT_EQ(linearWithRadii.kind(), ClipMask::Kind::linear);

  // The error text expected for one JSON mask, or "" where it must be read.
  struct Case {
    const char* json;
    const char* error;
  };
  const char* invalid = "ClipMask geometry out of range or non-finite";
  // A missing key, an unknown kind and bad geometry give different texts. Centres just outside
  // 0...1 are refused, not clamped, and a radius of 0 is refused too. The last row sits on the
  // permitted edges, with centre 1 and 0, radii 1 and softness 1, and shows that the angle may
  // exceed a full turn.
  const Case cases[] = {
      {R"({"kind": "radial", "centerX": 0.5, "centerY": 0.5, "radiusX": 0.3, "angleDegrees": 0, "softness": 0, "isInverted": false})",
       "No value associated with key \"radiusY\""},
      {R"({"kind": "Radial", "centerX": 0.5, "centerY": 0.5, "angleDegrees": 0, "softness": 0, "isInverted": false})",
       "Cannot initialize Kind from invalid value"},
      {R"({"kind": "linear", "centerX": 1.0000001, "centerY": 0.5, "angleDegrees": 0, "softness": 0, "isInverted": false})", invalid},
      {R"({"kind": "linear", "centerX": -0.0000001, "centerY": 0.5, "angleDegrees": 0, "softness": 1, "isInverted": false})", invalid},
      {R"({"kind": "radial", "centerX": 0.5, "centerY": 0.5, "radiusX": 0, "radiusY": 0.3, "angleDegrees": 0, "softness": 0, "isInverted": false})", invalid},
      {R"({"kind": "radial", "centerX": 1, "centerY": 0, "radiusX": 1, "radiusY": 1, "angleDegrees": 720, "softness": 1, "isInverted": true})", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(test::codingFailure([&] { clipMaskFromJson(json(c.json)); }), c.error) << c.json;
  }
}

TEST(ClipMask, AccessorsAndRetargeting) {
  auto lin = ClipMask::linear(0.2, 0.7, 30, 0.6, true);
  // Changing the kind keeps centre, angle, softness and inversion. Radii start at the default 0.35
  // and are dropped on the way back, so the round trip restores the linear mask.
  const auto rad = lin.retargeted(ClipMask::Kind::radial);
  EXPECT_EQ(rad, ClipMask::radial(0.2, 0.7, 0.35, 0.35, 30, 0.6, true));
  EXPECT_EQ(rad.retargeted(ClipMask::Kind::linear), lin);
  // A linear mask has no radii: the setter does nothing, and the getter returns nullopt.
  lin.setRadialRadiusX(0.5);
  EXPECT_EQ(lin.radialRadiusX(), std::nullopt);
  EXPECT_EQ(lin, ClipMask::linear(0.2, 0.7, 30, 0.6, true));
  auto r = rad;
  r.setRadialRadiusY(0.9);
  EXPECT_EQ(r.radialRadiusY(), 0.9);
  // Fields can be set without a check, so code that edits a mask must ask isValid() itself.
  r.centerX = 2;
  EXPECT_FALSE(r.isValid());
}

TEST(ClipColorParams, ReadsEachKeyOnItsOwn) {
  const ClipColorParams defaults;
  EXPECT_TRUE(defaults.isIdentity());
  const auto written = toJson(defaults);
  EXPECT_EQ(written["inputSpace"], json(R"({"type": "rec709"})"));
  EXPECT_FALSE(written.contains("look"));
  EXPECT_FALSE(written.contains("localGrade"));
  EXPECT_EQ(clipColorParamsFromJson(written), defaults);
  // Even a text that is no object gives the defaults here, where the mask reader would throw.
  for (const char* whole : {"{}", "3", "\"x\"", "[]"}) {
    EXPECT_EQ(clipColorParamsFromJson(json(whole)), defaults) << whole;
  }

  struct SpaceCase {
    const char* json;
    InputColorSpace expected;
  };
  // Names are matched with exact case, so "HLG" and "sLog3" fall back to rec709. A path is ignored
  // where the space takes none. A log space without its path falls back, but an empty path counts
  // as present and is kept.
  const SpaceCase spaces[] = {
      {R"({"type": "HLG"})", InputColorSpace::rec709()},
      {R"({"type": "sLog3"})", InputColorSpace::rec709()},
      {R"({"type": "hlg", "path": "/x"})", InputColorSpace::hlg()},
      {R"({"type": "logWithInputLUT"})", InputColorSpace::rec709()},
      {R"({"type": "logWithInputLUT", "path": ""})", InputColorSpace::logWithInputLUT("")},
      {R"("rec709")", InputColorSpace::rec709()},
  };
  for (const auto& s : spaces) EXPECT_EQ(inputColorSpaceFromJson(json(s.json)), s.expected) << s.json;
  EXPECT_EQ(toJson(InputColorSpace::logWithInputLUT("")), json(R"({"type": "logWithInputLUT", "path": ""})"));
  EXPECT_NE(InputColorSpace::logWithInputLUT("/a.cube"), InputColorSpace::logWithInputLUT("/A.cube"));

  // A bad local-grade mask drops the local grade alone; a look without amount drops the look alone.
  const auto partial = clipColorParamsFromJson(json(R"({
      "inputSpace": {"type": "slog3"},
      "look": {"path": "07-Night.cube"},
      "grade": {"exposureEV": 1},
      "localGrade": {"mask": {"kind": "linear", "centerX": 1.5, "centerY": 0.5, "angleDegrees": 0,
                              "softness": 0, "isInverted": false}, "grade": {}}})"));
  EXPECT_EQ(partial.inputSpace, InputColorSpace::slog3());
  EXPECT_EQ(partial.look, std::nullopt);
  EXPECT_EQ(partial.grade.exposureEV, 1);
  EXPECT_EQ(partial.localGrade, std::nullopt);
  // Read on its own, the same local grade throws, so it is clipColorParamsFromJson that catches
  // the error and turns it into an absent grade.
  EXPECT_EQ(test::codingFailure([] {
              clipLocalGradeFromJson(json(R"({"mask": {"kind": "linear", "centerX": 1.5, "centerY": 0.5,
                  "angleDegrees": 0, "softness": 0, "isInverted": false}, "grade": {}})"));
            }),
            "ClipMask geometry out of range or non-finite");

  ClipColorParams look;
  // A look with amount 0 still counts as a setting, so the parameters are not the identity.
  look.look = LUTRef{"07-Night.cube", 0};
  EXPECT_FALSE(look.isIdentity());
  ClipColorParams local;
  // A local grade is judged by its adjustments alone. Neutral ones make it the identity even under
  // a mask whose centre is far out of range.
  local.localGrade = ClipLocalGrade{ClipMask::linear(9, 9, 0, 0, false), GlobalAdjustments()};
  EXPECT_TRUE(local.isIdentity());
  EXPECT_EQ(clipColorParamsFromJson(toJson(look)), look);
}

// .cube as the colour pipeline reads it: keywords, then three-number data lines, red fastest.
struct Cube {
  // Stays 0 when the file cannot be opened or has no LUT_3D_SIZE line, so callers must check it
  // before using the entries.
  int size = 0;
  std::vector<std::array<double, 3>> entries;
};

// Collects the size and data lines of a look file. A malformed line is reported as a test failure
// and skipped, so one run shows all stray lines of a file.
Cube parseCube(const std::filesystem::path& path) {
  std::ifstream in(path);
  Cube cube;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream tokens(line);
    std::string first;
    tokens >> first;
    if (first == "LUT_3D_SIZE") {
      tokens >> cube.size;
    } else if (first == "TITLE" || first == "DOMAIN_MIN" || first == "DOMAIN_MAX") {
      continue;
    } else {
      // The line is read again from its start, because the first token has already been taken from
      // the other stream. It must hold exactly three numbers: fewer fail the first test, and a
      // fourth token lands in extra.
      std::array<double, 3> e{};
      std::istringstream values(line);
      std::string extra;
      if (!(values >> e[0] >> e[1] >> e[2]) || (values >> extra)) {
        ADD_FAILURE() << path << ": stray line " << line;
        continue;
      }
      cube.entries.push_back(e);
    }
  }
  return cube;
}

// Mean absolute difference per channel. Both cubes need the same number of entries, and at least
// one: b is indexed by the length of a, and an empty a would divide by zero.
double meanDifference(const Cube& a, const Cube& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.entries.size(); ++i) {
    for (int c = 0; c < 3; ++c) sum += std::fabs(a.entries[i][c] - b.entries[i][c]);
  }
  return sum / (3.0 * a.entries.size());
}

TEST(BuiltInLooks, EveryLookIsADistinctWellFormedCube) {
  const auto& looks = BuiltInLookLibrary::builtIn();
  ASSERT_EQ(looks.size(), 11u);
  EXPECT_EQ(looks.front(), BuiltInLookLibrary::portraitNeutral);
  EXPECT_EQ(looks.back(), BuiltInLookLibrary::rec709Filmic);

  Cube identity;
  identity.size = 33;
  // Red runs in the innermost loop to match the order in the files, so entry r + 33 * g + 33 * 33
  // * b holds r/32, g/32, b/32.
  for (int b = 0; b < 33; ++b)
    for (int g = 0; g < 33; ++g)
      for (int r = 0; r < 33; ++r) identity.entries.push_back({r / 32.0, g / 32.0, b / 32.0});

  std::vector<Cube> cubes;
  for (const auto& look : looks) {
    char place[8];
    // A cube is added to the list at the end of each pass, so size() + 1 is the one-based place of
    // the current look. The seventh gives "07-", as in 07-Night.cube.
    std::snprintf(place, sizeof place, "%02zu-", cubes.size() + 1);
    EXPECT_EQ(look.filename.substr(0, 3), place);
    const auto path = L10n::resourceBundle().pathForResource(look.filename, "");
    ASSERT_TRUE(path) << look.filename << " is not among the resources";
    Cube cube = parseCube(*path);
    // These are ASSERTs because the grey walk and meanDifference below index the entries without
    // checking.
    ASSERT_EQ(cube.size, 33) << look.filename;
    ASSERT_EQ(cube.entries.size(), 33u * 33u * 33u) << look.filename;
    for (const auto& e : cube.entries) {
      for (double v : e) ASSERT_TRUE(v >= 0 && v <= 1) << look.filename;
    }
    // Greys stay in order of brightness: no look inverts or bands the tonal scale.
    double previous = -1;
    for (int i = 0; i < 33; ++i) {
      // Equal red, green and blue lie 1 + 33 + 1089 = 1123 entries apart, so level 32 is entry
      // 35936, the last of 35937.
      const auto& e = cube.entries[static_cast<std::size_t>(i * (1 + 33 + 33 * 33))];
      // Rec. 709 luma weights, which sum to 1.
      const double y = 0.2126 * e[0] + 0.7152 * e[1] + 0.0722 * e[2];
      // The small tolerance allows for the rounded decimals in the files.
      EXPECT_GE(y, previous - 1e-6) << look.filename << " grey " << i;
      previous = y;
    }
    EXPECT_GT(meanDifference(cube, identity), 0.004) << look.filename << " is nearly the identity";
    cubes.push_back(std::move(cube));
  }
  // j starts after i, so each pair is compared once, and no look is compared with itself: 55 pairs
  // for 11 looks.
  for (std::size_t i = 0; i < cubes.size(); ++i) {
    for (std::size_t j = i + 1; j < cubes.size(); ++j) {
      EXPECT_GT(meanDifference(cubes[i], cubes[j]), 0.008) << looks[i].name << " vs " << looks[j].name;
    }
  }
  // A few characters the names promise.
  auto grey = [&](std::size_t look, int level) { return cubes[look].entries[static_cast<std::size_t>(level * 1123)]; };
  // The indices are zero-based places in the built-in list, so cubes[5] is the file starting with
  // "06-". Reordering the list means changing these numbers. Level 0 is black, 16 the middle and
  // 32 white.
  for (const auto& e : cubes[5].entries) EXPECT_TRUE(e[0] == e[1] && e[1] == e[2]);  // black & white
  EXPECT_GT(grey(2, 16)[0], grey(2, 16)[2]);  // warm film
  EXPECT_LT(grey(3, 16)[0], grey(3, 16)[2]);  // cool film
  EXPECT_LT(grey(6, 32)[0], 0.7);             // night darkens white
  EXPECT_GT(grey(6, 32)[2], grey(6, 32)[0]);  // ... towards blue
  EXPECT_GT(grey(8, 0)[1], 0.1);              // soft pastel lifts black
}

TEST(BuiltInLooks, FindsLooksByNameAndByTheirOwnResourceFile) {
  using Lib = BuiltInLookLibrary;
  // Both the name and the full file name are found whatever their case. The lookups further down
  // show that a part of either does not match.
  for (const char* name : {"Night", "night", "07-Night.cube", "07-NIGHT.CUBE"}) {
    EXPECT_EQ(Lib::look(name), Lib::night) << name;
  }
  EXPECT_EQ(Lib::look("Night.cube"), std::nullopt);
  EXPECT_EQ(Lib::look("07-Night"), std::nullopt);
  EXPECT_EQ(Lib::look("Teal"), std::nullopt);
  EXPECT_EQ(Lib::look("cinematic teal-orange"), Lib::tealOrange);
  EXPECT_EQ(Lib::look("02-tealorange.cube"), Lib::tealOrange);

  // Maps a file name to its path among the resources, so that the lookup can compare it with the
  // path of an entry.
  const Lib::BundledURL bundled = [](const std::string& file) {
    return L10n::resourceBundle().pathForResource(file, "");
  };
  const auto resource = *bundled("07-Night.cube");
  // The path decides: a user's file with the same name as a built-in look is not taken for it.
  // Unlike the lookup by name, a file name in another case is refused even though the path is
  // right.
  EXPECT_EQ(Lib::look(LUTEntry{"07-Night.cube", resource, 33, true}, bundled), Lib::night);
  EXPECT_EQ(Lib::look(LUTEntry{"07-Night.cube", "/home/user/LUTs/07-Night.cube", 33, true}, bundled),
            std::nullopt);
  EXPECT_EQ(Lib::look(LUTEntry{"07-night.cube", resource, 33, true}, bundled), std::nullopt);

  const LUTEntry night{"07-Night.cube", resource, 33, true};
  const LUTEntry userCopy{"07-Night.cube", "/home/user/LUTs/07-Night.cube", 33, true};
  // A built-in look shows its translated name, while a user's copy keeps its file name in every
  // language.
  EXPECT_EQ(builtInLookName(night, bundled, "de"), "Nacht");
  EXPECT_EQ(builtInLookName(night, bundled, "en"), "Night");
  EXPECT_EQ(builtInLookName(userCopy, bundled, "de"), "07-Night.cube");
}

}  // namespace
}  // namespace tamrin

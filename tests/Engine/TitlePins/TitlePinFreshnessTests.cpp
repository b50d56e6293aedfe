/*
 * Checks when a title pin no longer matches the clip and file it was analysed on. Each case starts
 * from inputs that count as fresh, changes something and compares the first reason reported, or
 * none. Absent data is not treated alike: a missing identity makes the pin stale, while a missing
 * size skips the size test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "Engine/TitlePins/TitlePinFreshness.h"
#include "PinFixtures.h"

namespace tamrin {
namespace {

using namespace test;
using S = TitlePinFreshness::Staleness;

// The pin must be declared before the clip, because members are initialised in that order and the
// clip reads the pin's random id. By default the clip shows source 1 s to 9 s, exactly the
// analysed range.
struct Inputs {
  TitlePin pin = makePin({});
  VideoClip clip = clipShowing(pin.clipID(), 1, 8);
  std::optional<TrackingSourceIdentity> identity = identityOfA();
  std::int64_t version = TitlePinFreshness::currentAnalyzerVersion;
  std::optional<platform::CGSize> size = platform::CGSize{1920, 1080};
};

TEST(TitlePinFreshnessTest, FirstFailingTestNamesTheStaleness) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::function<void(Inputs&)> change;
    std::optional<S> expected;
  };
  // Sizes are rounded before comparison: 1919.5 gives 1920 and matches, 1919.4 gives 1919 and does
  // not. NaN, infinity and 1e300 have no integer to compare and count as changed. The source
  // window may end exactly at the analysed end of 9 s, but the anchor at 2 s must lie before the
  // window's end, so a window from 1 s to 2 s fails.
  const Case cases[] = {
      {"fresh", [](Inputs&) {}, std::nullopt},
      {"split marks stale whatever else changed",
       [](Inputs& in) {
         // Retargeting marks the pin stale even when the clip id stays the same. The missing
         // identity and the other version would fail too, so this row also fixes which reason
         // comes first.
         in.pin = *in.pin.retargeted(in.pin.clipID());
         in.identity.reset();
         in.version = 7;
       },
       S::markedStale},
      {"older analyzer", [](Inputs& in) { in.version = 2; }, S::analyzerVersionChanged},
      {"no live identity", [](Inputs& in) { in.identity.reset(); }, S::sourceIdentityChanged},
      {"file grew", [](Inputs& in) { in.identity->fileSize += 1; }, S::sourceIdentityChanged},
      {"other inode", [](Inputs& in) { in.identity->volumeFileID = "dev-1/ino-3"; }, S::sourceIdentityChanged},
      {"live identity without volume id", [](Inputs& in) { in.identity->volumeFileID.reset(); }, std::nullopt},
      {"clip gained an orientation",
       [](Inputs& in) { in.clip.sourceTransform = CodableCGAffineTransform(0, 1, -1, 0, 1080, 0); },
       S::orientationChanged},
      {"half pixel rounds away from zero", [](Inputs& in) { in.size = platform::CGSize{1919.5, 1080}; },
       std::nullopt},
      {"below the half", [](Inputs& in) { in.size = platform::CGSize{1919.4, 1080}; }, S::dimensionsChanged},
      {"height differs", [](Inputs& in) { in.size = platform::CGSize{1920, 1081}; }, S::dimensionsChanged},
      {"no size loaded", [](Inputs& in) { in.size.reset(); }, std::nullopt},
      {"not a number", [](Inputs& in) { in.size = platform::CGSize{std::nan(""), 1080}; }, S::dimensionsChanged},
      {"infinite", [](Inputs& in) { in.size = platform::CGSize{1920, inf}; }, S::dimensionsChanged},
      {"beyond any integer", [](Inputs& in) { in.size = platform::CGSize{1e300, 1080}; }, S::dimensionsChanged},
      {"speed map cannot be built, even with the window escaped",
       [](Inputs& in) {
         // Source 0 s to 9 s starts before the analysed 1 s, and speed 2 without a source duration
         // cannot be mapped. Both tests would fail, and the retime has to be reported.
         in.clip = clipShowing(in.pin.clipID(), 0, 9);
         in.clip.speed = SpeedSpec(2.0);
       },
       S::invalidRetime},
      {"trimmed to start before the analysed range", [](Inputs& in) { in.clip = clipShowing(in.pin.clipID(), 0.5, 3); },
       S::sourceWindowEscaped},
      {"runs past the analysed end", [](Inputs& in) { in.clip = clipShowing(in.pin.clipID(), 1, 8.5); },
       S::sourceWindowEscaped},
      {"window ends exactly at the analysed end", [](Inputs& in) { in.clip = clipShowing(in.pin.clipID(), 2, 7); },
       std::nullopt},
      {"anchor trimmed away", [](Inputs& in) { in.clip = clipShowing(in.pin.clipID(), 3, 2); },
       S::anchorOutsideSourceWindow},
      {"anchor at the window's end", [](Inputs& in) { in.clip = clipShowing(in.pin.clipID(), 1, 1); },
       S::anchorOutsideSourceWindow},
  };
  for (const Case& c : cases) {
    Inputs in;
    c.change(in);
    EXPECT_EQ(TitlePinFreshness::staleness(in.pin, in.clip, in.identity, in.version, in.size), c.expected) << c.name;
  }
}

TEST(TitlePinFreshnessTest, OrientationsCompareAllSixNumbersExactly) {
  const CodableCGAffineTransform quarter(0, 1, -1, 0, 1080, 0);
  Inputs in;
  // A new pin has a new clip id, so the clip is rebuilt to match it.
  in.pin = makePin(PinSpec{.sourceTransform = quarter});
  in.clip = clipShowing(in.pin.clipID(), 1, 8);
  in.clip.sourceTransform = quarter;
  EXPECT_EQ(TitlePinFreshness::staleness(in.pin, in.clip, in.identity, in.version, in.size), std::nullopt);
  // There is no tolerance: a difference of 1e-12 in one number already counts. A transform on the
  // pin and none on the clip differ as well.
  in.clip.sourceTransform->ty = 1e-12;
  EXPECT_EQ(TitlePinFreshness::staleness(in.pin, in.clip, in.identity, in.version, in.size), S::orientationChanged);
  in.clip.sourceTransform.reset();
  EXPECT_EQ(TitlePinFreshness::staleness(in.pin, in.clip, in.identity, in.version, in.size), S::orientationChanged);
}

}  // namespace
}  // namespace tamrin

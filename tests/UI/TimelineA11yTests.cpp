/*
 * Checks the exact wording of times, clip values, playhead positions and action titles by
 * comparing returned strings, with no view or fixture involved. The clip and playhead expectations
 * contain the same time phrases as the first test, so a change to rounding or plurals has to be
 * carried through all of them.
 */
#include <gtest/gtest.h>

#include <limits>

#include "UI/TimelineA11y.h"

using namespace tamrin;
using namespace tamrin::TimelineA11y;

namespace {

TEST(TimelineA11y, SpokenTimes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double seconds;
    const char* spoken;
  };
  // Rounding to tenths, halves up, comes before the split into minutes: 59.95 becomes 60.0 and
  // reads "1 minute", never "60 seconds". Minutes don't roll into hours, and 359999 s is the
  // ceiling. Infinity reads as zero, not as that ceiling.
  const Case cases[] = {
      {0, "0 seconds"},       {0.04, "0 seconds"},          {0.05, "0.1 seconds"},
      {0.25, "0.3 seconds"},  {0.5, "0.5 seconds"},         {0.95, "1 second"},
      {1, "1 second"},        {1.25, "1.3 seconds"},        {59.94, "59.9 seconds"},
      {59.95, "1 minute"},    {60, "1 minute"},             {61, "1 minute 1 second"},
      {90.5, "1 minute 30.5 seconds"}, {120, "2 minutes"}, {125.5, "2 minutes 5.5 seconds"},
      {3600, "60 minutes"},   {359999, "5999 minutes 59 seconds"}, {400000, "5999 minutes 59 seconds"},
      {-2, "0 seconds"},      {nan, "0 seconds"},           {inf, "0 seconds"},
      {-0.0, "0 seconds"},    {62, "1 minute 2 seconds"},
  };
  for (const auto& c : cases) EXPECT_EQ(spokenTime(c.seconds), c.spoken) << c.seconds;
}

TEST(TimelineA11y, ClipValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(clipValue(1, 4.5, true, 3),
            "from 1 second to 4.5 seconds, duration 3.5 seconds, Speed ramp: 3 visible points, Primary clip");
  // An end before the start is raised to the start, so the duration can't go negative.
  EXPECT_EQ(clipValue(2, 1, false, std::nullopt), "from 2 seconds to 2 seconds, duration 0 seconds");
  // The duration is taken from the clamped start: 1 − 0, not 1 − (−3).
  EXPECT_EQ(clipValue(-3, 1, false, std::nullopt), "from 0 seconds to 1 second, duration 1 second");
  EXPECT_EQ(clipValue(nan, 1, false, std::nullopt), "from 0 seconds to 1 second, duration 1 second");
  EXPECT_EQ(clipValue(2, nan, false, std::nullopt), "from 2 seconds to 2 seconds, duration 0 seconds");
  EXPECT_EQ(clipValue(0, 1, false, 1), "from 0 seconds to 1 second, duration 1 second, Speed ramp: 1 visible point");
  EXPECT_EQ(clipValue(0, 1, false, 0), "from 0 seconds to 1 second, duration 1 second, Speed ramp: 0 visible points");
  // A negative count reads as 0, whereas nullopt drops the phrase altogether.
  EXPECT_EQ(clipValue(0, 1, false, -4), "from 0 seconds to 1 second, duration 1 second, Speed ramp: 0 visible points");
  EXPECT_EQ(clipValue(0, 1, true, std::nullopt), "from 0 seconds to 1 second, duration 1 second, Primary clip");
}

TEST(TimelineA11y, PlayheadAndActions) {
  EXPECT_EQ(playheadValue(5, 65), "5 seconds of 1 minute 5 seconds");
  // The position isn't capped at the total.
  EXPECT_EQ(playheadValue(70, 65), "1 minute 10 seconds of 1 minute 5 seconds");
  EXPECT_EQ(clipActionTitle(ClipAction::splitAtPlayhead), "Split at Playhead");
  EXPECT_EQ(clipActionTitles("de"), (std::vector<std::string>{"Zur Auswahl hinzufügen", "Am Abspielkopf teilen",
                                                               "Clip duplizieren", "Löschen und Lücke schließen"}));
  // An unknown language falls back to English, in the same order of actions.
  EXPECT_EQ(clipActionTitles("no-such-language"),
            (std::vector<std::string>{"Add to Selection", "Split at Playhead", "Duplicate Clip", "Ripple Delete"}));
}

}  // namespace

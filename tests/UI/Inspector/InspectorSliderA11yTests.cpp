/*
 * Checks the text that assistive technology reads for a slider value, by unit and by locale,
 * calling the static formatter directly without widgets.
 */
#include <gtest/gtest.h>

#include "UI/Inspector/InspectorSliderA11y.h"

using namespace tamrin;

namespace {

using Unit = InspectorSliderA11y::Unit;

TEST(InspectorSliderA11y, SpeaksEachUnitInEnglishWithoutMinusZero) {
  struct Case {
    double value;
    Unit unit;
    const char* spoken;
  };
  // Percent scales by 100 and rounds to a whole number, so -0.004 is -0.4 and would print as "-0"
  // if the sign were kept. The sign stays once a digit survives: -0.006 gives "-0.01".
  for (const auto& c : {Case{0.5, Unit::percent, "50 percent"}, Case{0.004, Unit::percent, "0 percent"},
                        Case{-0.004, Unit::percent, "0 percent"}, Case{-0.02, Unit::percent, "-2 percent"},
                        Case{1.5, Unit::seconds, "1.50 seconds"}, Case{-45, Unit::degrees, "-45.00 degrees"},
                        Case{1, Unit::stops, "1.00 stops"}, Case{2, Unit::multiplier, "2.00 times"},
                        Case{0.333, Unit::decimal, "0.33"}, Case{-0.001, Unit::decimal, "0.00"},
                        Case{-0.006, Unit::decimal, "-0.01"}}) {
    EXPECT_EQ(InspectorSliderA11y::value(c.value, c.unit), c.spoken) << c.value;
    EXPECT_EQ(InspectorSliderA11y::value(c.value, c.unit, "en"), c.spoken) << c.value;
  }
}

TEST(InspectorSliderA11y, AnExplicitLocaleWritesItsDecimalSeparator) {
  EXPECT_EQ(InspectorSliderA11y::value(0.5, Unit::decimal, "de"), "0,50");
  // Dropping the minus from a rounded zero must also work with a comma as separator.
  EXPECT_EQ(InspectorSliderA11y::value(-0.001, Unit::decimal, "de"), "0,00");
  // A locale without a language folder still writes its own separator into the current template.
  EXPECT_EQ(InspectorSliderA11y::value(1.5, Unit::seconds, "fr"), "1,50 seconds");
}

}  // namespace

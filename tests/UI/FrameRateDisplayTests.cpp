/*
 * Checks the frame rate texts in English and German, the reuse of number formats, and how a
 * FrameRate is read from and applied to a project. Labels must depend on the language asked for
 * and not on the process locale. To prove that, one test starts this same binary again with a
 * German environment and has it run a test that is disabled in ordinary runs.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Engine/Document/VideoProject.h"
#include "Support/ChildProcess.h"
#include "Engine/DisplayNames/FrameRateDisplay.h"

using namespace tamrin;

namespace {

TEST(FrameRateDisplay, LabelsInEnglish) {
  struct Case {
    std::int32_t fps;
    bool ntsc;
    const char* label;
  };
  // An NTSC rate is the nominal one times 1000/1001, with at most three decimals and no trailing
  // zeros: 24 gives 23.976, 30 gives 29.97 and 120 gives 119.88. Whole rates carry no decimals,
  // and 1000 has no grouping mark.
  for (const auto& c : {Case{24, true, "23.976 fps"}, Case{30, true, "29.97 fps"}, Case{60, true, "59.94 fps"},
                        Case{25, false, "25 fps"}, Case{24, false, "24 fps"}, Case{1000, false, "1000 fps"},
                        Case{120, true, "119.88 fps"}}) {
    EXPECT_EQ(FrameRateDisplay::label(c.fps, c.ntsc), c.label);
    EXPECT_EQ(FrameRateDisplay::label(c.fps, c.ntsc, "en"), c.label);
  }
}

TEST(FrameRateDisplay, GermanUsesADecimalCommaAndOneFormatPerLocaleAndDigits) {
  // The formats are kept for the process: a test before this one may have made some of them.
  const auto before = FrameRateDisplay::cachedFormatterCount();
  // Run twice below: the first pass creates whatever formats are lacking, the second must find
  // them all.
  const auto labels = [] {
    EXPECT_EQ(FrameRateDisplay::rate(24, true, "de"), "23,976");
    EXPECT_EQ(FrameRateDisplay::rate(24, true, "en"), "23.976");
    EXPECT_EQ(FrameRateDisplay::label(24, true, "de"), "23,976 fps");
    EXPECT_EQ(FrameRateDisplay::label(30, true, "de"), "29,97 fps");
    // German would normally group this as 1.000, which could be read as a decimal; the label
    // leaves the mark out.
    EXPECT_EQ(FrameRateDisplay::label(1000, false, "de"), "1000 fps");
    EXPECT_EQ(FrameRateDisplay::label(25, false, "de"), "25 fps");
  };
  labels();
  // At most "de|3", "en|3" and "de|0" are new, and asked again, none is made anew.
  const auto made = FrameRateDisplay::cachedFormatterCount();
  EXPECT_LE(made, before + 3);
  labels();
  EXPECT_EQ(FrameRateDisplay::cachedFormatterCount(), made);
  EXPECT_EQ(FrameRateDisplay::ntscSubmenuTitle("de"), "NTSC-Raten (23,976 / 29,97 / 59,94)");
  EXPECT_EQ(FrameRateDisplay::menuTitle(FrameRatePreset::fps25, "de"), "25 fps — Europa / PAL");
}

TEST(FrameRateDisplay, MenuTexts) {
  EXPECT_EQ(FrameRateDisplay::menuTitle(FrameRatePreset::fps25), "25 fps — Europe / PAL");
  EXPECT_EQ(FrameRateDisplay::menuTitle(FrameRatePreset::fps23976), "23.976 fps — Cinema look");
  EXPECT_EQ(FrameRateDisplay::menuTitle(FrameRatePreset::fps5994), "59.94 fps — Smooth, room for slow motion");
  EXPECT_EQ(FrameRateDisplay::ntscSubmenuTitle(), "NTSC rates (23.976 / 29.97 / 59.94)");
  EXPECT_EQ(FrameRateDisplay::matchFootageTitle(std::nullopt), "Match footage");
  EXPECT_EQ(FrameRateDisplay::matchFootageTitle(FrameRate(30, true)), "Match footage (29.97 fps)");
  // The project's rate is the first argument and the footage's the second, the reverse of their
  // order in the sentence.
  EXPECT_EQ(FrameRateDisplay::footageDeviationText(FrameRate(30, false), FrameRate(24, true)),
            "Footage: 23.976 fps. The project renders at 30 fps.");
  EXPECT_EQ(FrameRateDisplay::footageDeviationText(FrameRate(30, false), FrameRate(24, true), "de"),
            "Material: 23,976 fps. Das Projekt wird mit 30 fps gerendert.");
}

// Qt takes the process locale from the environment when the application starts; the labels must
// not follow it. Run in a child process whose environment asks for German.
TEST(FrameRateDisplay, LabelsIgnoreTheProcessLocale) {
  // On Linux this link names the running executable, so the child is the same test binary wherever
  // it was started from.
  const auto result = tamrin::test::runProcess(
      {std::filesystem::read_symlink("/proc/self/exe").string(),
       "--gtest_filter=FrameRateDisplayUnderGermanLocale.*", "--gtest_also_run_disabled_tests"},
      {{"LC_ALL", "de_DE.UTF-8"}, {"TAMRIN_TEST_GERMAN_LOCALE_CHILD", "1"}, {"TAMRIN_TEST_KEEPS_LOCALE", "1"}});
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  // The exit code alone isn't enough: it is also 0 when the filter matches nothing or the child
  // test skips itself.
  EXPECT_NE(result.out.find("[  PASSED  ] 1 test"), std::string::npos) << result.out;
}

// Needs a process of its own, since Qt allows one application object at a time and reads the
// environment when it is created.
TEST(FrameRateDisplayUnderGermanLocale, DISABLED_Labels) {
  // Covers a run with disabled tests switched on but without the parent's environment.
  if (!std::getenv("TAMRIN_TEST_GERMAN_LOCALE_CHILD")) GTEST_SKIP() << "runs inside LabelsIgnoreTheProcessLocale";
  // QApplication keeps references to argc and argv, so they must outlive it.
  static int argc = 1;
  static char name[] = "tamrin-tests";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  // A null second argument only queries the locale. It has to come after the application is
  // constructed, which is what sets it.
  const std::string numeric = std::setlocale(LC_NUMERIC, nullptr);
  // Without a German locale in effect the English checks below would pass and prove nothing, so
  // this stops the test.
  ASSERT_EQ(numeric.rfind("de_DE", 0), 0u) << "the German locale is not installed: " << numeric;
  EXPECT_EQ(FrameRateDisplay::label(30, true, "en"), "29.97 fps");
  EXPECT_EQ(FrameRateDisplay::label(24, true, "en"), "23.976 fps");
  EXPECT_EQ(FrameRateDisplay::label(30, true, "de"), "29,97 fps");
  EXPECT_EQ(FrameRateDisplay::ntscSubmenuTitle("en"), "NTSC rates (23.976 / 29.97 / 59.94)");
  EXPECT_EQ(FrameRateDisplay::label(25, false, "de"), "25 fps");
}

TEST(FrameRate, ValuesAndProjects) {
  // The NTSC flag is part of the value: 23.976 and 24 are different rates.
  EXPECT_NE(FrameRate(24, true), FrameRate(24, false));
  VideoProject project;
  project.name = "Trip";
  project.timescale = 2400;
  project.fps = 25;
  EXPECT_EQ(FrameRate::of(project), FrameRate(25, false));
  const VideoProject changed = FrameRate(24, true).applied(project);
  EXPECT_EQ(changed.fps, 24);
  EXPECT_TRUE(changed.ntsc);
  VideoProject expected = project;
  expected.fps = 24;
  expected.ntsc = true;
  // Comparing the encoded projects covers the other encoded fields too, so applying a rate may
  // change nothing but fps and ntsc.
  EXPECT_EQ(changed.encodedData(), expected.encodedData());
  // The timescale stays at 2400 and is not adapted to the new rate.
  EXPECT_EQ(changed.timescale, 2400);
}

}  // namespace

#include <cmath>
#include <stdexcept>

#include <gtest/gtest.h>

#include "Engine/Music/MusicSectionSuggester.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

using MusicSectionSuggester::suggest;

std::vector<float> flat(std::size_t n, float v = 0) { return std::vector<float>(n, v); }

TEST(MusicSectionSuggester, UnusableInputGivesNothing) {
  const auto curve = flat(100, 1);
  EXPECT_FALSE(suggest({}, {}, 0.01, 1, 1));
  EXPECT_FALSE(suggest(curve, flat(99, 1), 0.01, 1, 1));
  for (const double bad : {0.0, -1.0, static_cast<double>(INFINITY), std::nan("")}) {
    EXPECT_FALSE(suggest(curve, curve, bad, 1, 1));
    EXPECT_FALSE(suggest(curve, curve, 0.01, bad, 1));
    EXPECT_FALSE(suggest(curve, curve, 0.01, 1, bad));
  }
  EXPECT_FALSE(suggest(flat(100), flat(100), 0.01, 0.2, 1));
  EXPECT_FALSE(suggest(flat(100, -2), flat(100, NAN), 0.01, 0.2, 1));
}

TEST(MusicSectionSuggester, PicksTheStrongestEarliestWindow) {
  EXPECT_EQ(suggest(flat(100, 0.5f), flat(100, 0.5f), 0.01, 0.2, 1)->startSeconds, 0);
  // Two equal peaks: the earlier.
  auto e = flat(100);
  e[20] = e[70] = 1;
  EXPECT_DOUBLE_EQ(suggest(e, flat(100), 0.01, 0.01, 1)->startSeconds, 0.2);
  // A vizi longer than the audio takes every frame in one window.
  EXPECT_EQ(suggest(e, e, 0.01, 5, 10)->startSeconds, 0);
  EXPECT_EQ(suggest(e, e, 0.01, 0.05, 0.03)->startSeconds, 0) << "file shorter than the vizi";

  // 10 s at 0.01 s hop is a 1,000-frame window; its best start at frame 2,350 is 23.5 s, lowered
  // to 20 s when the file is said to last 30 s.
  auto loud = flat(3400, 0.1f);
  for (std::size_t i = 2350; i < 3350; ++i) loud[i] = 1;
  loud[100] = INFINITY;
  const auto result = suggest(loud, flat(3400), 0.01, 10, 40);
  ASSERT_TRUE(result);
  EXPECT_NEAR(result->startSeconds, 23.5, 1e-9);
  EXPECT_NEAR(result->score, 1000, 1e-6);
  EXPECT_NEAR(suggest(loud, flat(3400), 0.01, 10, 30)->startSeconds, 20, 1e-9);
}

struct Analyzer {
  int calls = 0;
  std::optional<TempoEstimator::AudioAnalysis> analysis;
  bool fails = false;

  DefaultMusicSectionSuggester::AudioAnalyzer function() {
    return [this](const std::filesystem::path&, double hop) -> platform::Task<std::optional<TempoEstimator::AudioAnalysis>> {
      ++calls;
      EXPECT_EQ(hop, 0.01);
      if (fails) throw std::runtime_error("unreadable");
      co_return analysis;
    };
  }
};

TEST(DefaultMusicSectionSuggester, AnalysesAndConvertsTheStart) {
  Analyzer analyzer;
  TempoEstimator::AudioAnalysis analysis;
  analysis.energy = flat(500);
  analysis.energy[250] = 1;
  analysis.onset = flat(500);
  analysis.hopSeconds = 0.02;
  analysis.durationSeconds = 10;
  analyzer.analysis = analysis;
  DefaultMusicSectionSuggester suggester(analyzer.function());

  const auto start = platform::syncWait(suggester.suggestStart("/m/song.m4a", platform::CMTimeMake(1, 50)));
  ASSERT_TRUE(start);
  EXPECT_EQ(*start, platform::CMTimeMake(3000, 600));
  EXPECT_EQ(start->timescale, 600);

  EXPECT_FALSE(platform::syncWait(suggester.suggestStart("/m/song.m4a", platform::kCMTimeZero)));
  EXPECT_EQ(analyzer.calls, 1) << "a zero vizi length reads nothing";
  analyzer.analysis.reset();
  EXPECT_FALSE(platform::syncWait(suggester.suggestStart("/m/song.m4a", platform::CMTimeMake(1, 1))));
  analyzer.fails = true;
  EXPECT_THROW(platform::syncWait(suggester.suggestStart("/m/song.m4a", platform::CMTimeMake(1, 1))),
               std::runtime_error);
}

TEST(DefaultMusicSectionSuggester, FindsTheLoudStretchOfARealSong) {
  // 8 s of a quiet tone, then 4 s of loud clicks, then quiet again: the tempo estimator's own
  // analysis reads the file.
  test::TempDir dir{"tamrin-suggester"};
  const auto song = dir / "song.m4a";
  test::runCommand("ffmpeg -v error -y -f lavfi -i \"aevalsrc='0.05*sin(2*PI*220*t)+between(t,8,12)*0.9*sin(2*PI*1000*t)*"
                   "lt(mod(t,0.25),0.02)':s=44100:d=16\" -c:a aac '" + song.string() + "'");
  DefaultMusicSectionSuggester suggester;
  const auto start = platform::syncWait(suggester.suggestStart(song, platform::CMTimeMake(4, 1)));
  ASSERT_TRUE(start);
  // Every window from 7.75 s to 8 s holds all sixteen clicks; of equal windows the earlier wins.
  EXPECT_GE(start->seconds(), 7.7);
  EXPECT_LE(start->seconds(), 8.01);
  EXPECT_FALSE(platform::syncWait(suggester.suggestStart(test::mediaFixture(test::MediaFixture::h264Delayed),
                                                         platform::CMTimeMake(4, 1))))
      << "no audio track";
}

}  // namespace
}  // namespace tamrin

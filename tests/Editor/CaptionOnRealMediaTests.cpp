#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>

#include "EditorFixture.h"
#include "Engine/Analysis/SpeechTranscriber.h"
#include "Platform/Json/SaturatingCast.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace tamrin::test {
namespace {

using platform::CMTimeMake;

// Sentences spoken by espeak-ng under a test picture, recognised by the real recogniser through
// the standard transcriber; the clip starts 2 s into its source and sits at 5 s on the timeline,
// once at normal and once at double speed.
TEST_F(EditorFixture, CaptionsOfRealSpeechStartWhereEachSentenceIsSaid) {
  const std::vector<std::string> sentences = {"please open the door", "thank you very much",
                                              "the book is on the table", "where is the station"};
  TempDir dir{"tamrin-caption-speech"};
  const auto spoken = spokenSentences(dir.path(), sentences, 2.5, 1);
  const auto movie = dir / "speech.mp4";
  runCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=s=320x240:r=30 -i '" + spoken.wav.string() +
             "' -shortest -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -ar 48000 '" + movie.string() + "'");
  std::vector<std::string> reference;
  for (const auto& sentence : sentences) {
    for (auto& word : spokenWords(sentence)) reference.push_back(word);
  }
  // Whole even milliseconds of source after the in point, so that half of it is exact.
  const std::int64_t consumedMs = platform::saturatingInt64((spoken.duration - 2.2) * 500) * 2;

  for (const double rate : {1.0, 2.0}) {
    SCOPED_TRACE(testing::Message() << "rate " << rate);
    VideoClip clip(platform::UUID::random(), MediaReference::make(movie), sec(2),
                   CMTimeMake(consumedMs / static_cast<std::int64_t>(rate), 1000), sec(5));
    if (rate != 1) {
      clip.speed.rate = rate;
      clip.sourceDurationOverride = CodableCMTime(CMTimeMake(consumedMs, 1000));
    }
    state->setProject(projectWith({trackOf(VideoTrack::Kind::video, {clip})}));
    ASSERT_EQ(state->generateCaptions(std::make_shared<SpeechTranscriber>()), CaptionStartResult::started);
    ASSERT_TRUE(actor.runUntil([&] { return !state->isGeneratingCaptions(); }, std::chrono::minutes(3)));
    ASSERT_EQ(state->lastCaptionError(), std::nullopt);
    const auto& captions = state->project().captions;
    std::vector<std::string> heard;
    for (const auto& caption : captions) {
      for (auto& word : spokenWords(caption.text())) heard.push_back(word);
      std::cout << caption.timeRange().start.seconds() << ": " << caption.text() << "\n";
    }
    // At double speed the pauses between sentences are too short to part their captions.
    if (rate == 1) {
      EXPECT_EQ(captions.size(), sentences.size()) << "one caption per sentence";
    }
    for (const double onset : spoken.onsets) {
      const double expected = 5 + (onset - 2) / rate;
      std::optional<double> first;  // the first word heard from a little before the onset
      for (const auto& caption : captions) {
        for (const auto& word : caption.words) {
          const double start = word.start.cmTime().seconds();
          if (!first && start + word.duration.cmTime().seconds() > expected - 0.3) first = start;
        }
      }
      ASSERT_TRUE(first) << onset;
      EXPECT_NEAR(*first, expected, 0.3) << "the sentence at " << onset << " s of the source";
      if (rate == 1) {
        const auto it = std::find_if(captions.begin(), captions.end(), [&](const Caption& c) {
          return std::abs(c.words.front().start.cmTime().seconds() - expected) <= 0.3;
        });
        EXPECT_NE(it, captions.end()) << "a caption starts with the sentence at " << onset << " s";
      }
    }
    const double wordErrorRate = double(wordErrors(reference, heard)) / double(reference.size());
    std::cout << "word error rate at " << rate << "x: " << wordErrorRate << "\n";
    RecordProperty(rate == 1 ? "wordErrorRate" : "wordErrorRateAtDoubleSpeed", std::to_string(wordErrorRate));
    EXPECT_LE(wordErrorRate, 0.35);
  }
}

}  // namespace
}  // namespace tamrin::test

/*
 * Checks that a music section suggestion runs on a worker and that only the answer to the current
 * request reaches the project. The held suggester blocks its worker until the test releases it,
 * which leaves time to send a second request or replace the document. Answers come back through
 * the main actor, so a test has to run the actor before it reads the outcome.
 */
#include <future>

#include "Editor/EditorFixture.h"
#include "Support/MediaFixtures.h"

namespace tamrin::test {
namespace {

using platform::CMTimeMake;

// Answers when the test releases it, with the start it was given.
class HeldSuggester final : public MusicSectionSuggesting {
 public:
  // An empty answer makes suggestStart throw, so it stands for a failed analysis and not for "no
  // suggestion".
  explicit HeldSuggester(std::optional<platform::CMTime> answer) : answer_(answer) {}
  platform::Task<std::optional<platform::CMTime>> suggestStart(std::filesystem::path, platform::CMTime) override {
    // A promise hands out its future only once and a second call throws, so one suggester can
    // serve one started request. Releasing before the worker gets here is fine, as the wait then
    // returns at once.
    release_.get_future().wait();
    if (!answer_) throw std::runtime_error("no audio");
    co_return answer_;
  }
  void release() { release_.set_value(); }

 private:
  std::optional<platform::CMTime> answer_;
  std::promise<void> release_;
};

class MusicSuggestionTest : public EditorFixture {
 protected:
  void addMusic() {
    state->modifyProject([](VideoProject& p) {
      MusicBed bed;
      bed.source = MediaReference::make(mediaFixture(MediaFixture::aacM4a));
      p.music = bed;
    });
  }
};

TEST_F(MusicSuggestionTest, RequestsWithoutALengthOrMusicStartNothing) {
  auto suggester = std::make_shared<HeldSuggester>(CMTimeMake(1, 1));
  // There is no music here either, yet the first two requests complain about the length, so the
  // length is checked first.
  state->suggestMusicSection(platform::kCMTimeInvalid, suggester);
  EXPECT_EQ(*state->statusMessage(), "Choose a vizi length before suggesting a music section");
  state->suggestMusicSection(CMTimeMake(0, 1), suggester);
  EXPECT_EQ(*state->statusMessage(), "Choose a vizi length before suggesting a music section");
  state->suggestMusicSection(CMTimeMake(15, 1), suggester);
  EXPECT_EQ(*state->statusMessage(), "Add music before suggesting a section");
  EXPECT_FALSE(state->isSuggestingMusicSection());
}

TEST_F(MusicSuggestionTest, ALaterRequestWinsAndItsStartIsApplied) {
  addMusic();
  auto first = std::make_shared<HeldSuggester>(CMTimeMake(5, 1));
  auto second = std::make_shared<HeldSuggester>(CMTimeMake(65, 1));
  state->suggestMusicSection(CMTimeMake(15, 1), first);
  EXPECT_TRUE(state->isSuggestingMusicSection());
  EXPECT_EQ(*state->statusMessage(), "Finding the most energetic section…");
  state->suggestMusicSection(CMTimeMake(15, 1), second);
  // The first answer is let go too, so its 5 s start has to be discarded; 65 s is what remains,
  // shown as 1:05.
  first->release();
  second->release();
  ASSERT_TRUE(actor.runUntil([&] { return !state->isSuggestingMusicSection(); }));
  EXPECT_EQ(state->project().music->sourceStart.cmTime(), CMTimeMake(65, 1));
  EXPECT_EQ(*state->statusMessage(), "Suggested music start at 1:05");
}

TEST_F(MusicSuggestionTest, AReplacedDocumentDropsTheRunningSuggestion) {
  addMusic();
  auto suggester = std::make_shared<HeldSuggester>(CMTimeMake(5, 1));
  state->suggestMusicSection(CMTimeMake(15, 1), suggester);
  VideoProject replacement = state->project();
  replacement.name = "Opened";
  state->installReplacementProject(replacement);
  EXPECT_FALSE(state->isSuggestingMusicSection());
  EXPECT_EQ(state->statusMessage(), std::nullopt);  // its progress text is taken down
  suggester->release();
  // The worker lets go of the suggester once it has posted its answer to the main actor.
  ASSERT_TRUE(actor.runUntil([&] { return suggester.use_count() == 1; }));
  // Runs the posted answer, which would move the start from zero to 5 s if it were still accepted.
  actor.runUntilIdle();
  EXPECT_EQ(state->project().music->sourceStart.cmTime(), platform::kCMTimeZero);
}

TEST_F(MusicSuggestionTest, AFailingSuggesterIsReported) {
  addMusic();
  auto suggester = std::make_shared<HeldSuggester>(std::nullopt);
  state->suggestMusicSection(CMTimeMake(15, 1), suggester);
  suggester->release();
  ASSERT_TRUE(actor.runUntil([&] { return !state->isSuggestingMusicSection(); }));
  EXPECT_EQ(*state->statusMessage(), "Couldn't analyze the music for a suggested section");
}

}  // namespace
}  // namespace tamrin::test

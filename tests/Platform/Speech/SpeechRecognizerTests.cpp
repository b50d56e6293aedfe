#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Speech/SpeechRecognizer.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
namespace test = tamrin::test;

// What one recognition delivered, waited for without a time limit of our own.
struct Outcome {
  std::mutex mutex;
  std::condition_variable done;
  std::vector<SpeechRecognitionResult> partials;
  std::optional<SpeechRecognitionResult> final;
  std::optional<SpeechRecognitionError> error;
  int terminalCount = 0;

  SpeechRecognizer::ResultHandler handler() {
    return [this](const std::optional<SpeechRecognitionResult>& result, const std::optional<SpeechRecognitionError>& e) {
      std::lock_guard guard(mutex);
      if (result && !result->isFinal) {
        partials.push_back(*result);
        return;
      }
      ++terminalCount;
      if (result) final = result;
      if (e) error = e;
      done.notify_all();
    };
  }
  void wait() {
    std::unique_lock guard(mutex);
    done.wait(guard, [&] { return terminalCount > 0; });
  }
};

std::shared_ptr<SpeechRecognizer> english() {
  auto recognizer = SpeechRecognizer::make("en_US.UTF-8");
  EXPECT_TRUE(recognizer);
  return recognizer;
}

Outcome& recognise(SpeechRecognizer& recognizer, const fs::path& file, bool partials = false) {
  static std::vector<std::unique_ptr<Outcome>> kept;
  kept.push_back(std::make_unique<Outcome>());
  Outcome& outcome = *kept.back();
  recognizer.recognitionTask({file, partials, true}, outcome.handler());
  outcome.wait();
  return outcome;
}

std::vector<std::string> wordsOf(const std::string& text) { return test::spokenWords(text); }

std::size_t errors(const std::vector<std::string>& reference, const std::vector<std::string>& hypothesis) {
  return test::wordErrors(reference, hypothesis);
}

// The decoder's own recorded read speech: its files, quoted for sox in order, and their words.
std::pair<std::string, std::vector<std::string>> recordedSpeech() {
  const fs::path data = "/usr/share/pocketsphinx/test/data/librivox";
  std::ifstream transcription(data / "transcription");
  std::string files;
  std::vector<std::string> words;
  for (std::string line; std::getline(transcription, line);) {
    const auto open = line.rfind('(');
    files += " '" + (data / (line.substr(open + 1, line.rfind(')') - open - 1) + ".wav")).string() + "'";
    for (auto& word : wordsOf(line.substr(0, open))) {
      if (word != "<s>" && word != "</s>") words.push_back(word);
    }
  }
  return {files, words};
}

TEST(SpeechRecognizer, OnlyEnglishHasARecogniser) {
  struct Case {
    const char* locale;
    bool exists;
  };
  for (const auto& c : std::vector<Case>{{"en_US.UTF-8", true}, {"en-GB", true}, {"C", true}, {"POSIX", true},
                                         {"", true}, {"de_DE.UTF-8", false}, {"fr", false}, {"eng", false}}) {
    EXPECT_EQ(SpeechRecognizer::make(c.locale) != nullptr, c.exists) << c.locale;
  }
  const auto recognizer = english();
  EXPECT_TRUE(recognizer->isAvailable());
  EXPECT_TRUE(recognizer->supportsOnDeviceRecognition());
  EXPECT_EQ(SpeechRecognizer::authorizationStatus(), SpeechRecognizer::AuthorizationStatus::authorized);
  const auto missing = SpeechRecognizer::make("en", {"/nonexistent/hmm", "/nonexistent/lm", "/nonexistent/dict"});
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->isAvailable());

  EXPECT_EQ(spokenWord("read(2)"), "read");
  EXPECT_EQ(spokenWord("hello"), "hello");
  for (const char* filler : {"<s>", "</s>", "<sil>", "[NOISE]", "++UH++", ""}) EXPECT_EQ(spokenWord(filler), std::nullopt);
}

TEST(SpeechRecognizer, RecordedSpeechIsTranscribedWithItsWords) {
  // Read speech from the decoder's own test data, with its reference transcription.
  const fs::path data = "/usr/share/pocketsphinx/test/data/librivox";
  std::ifstream transcription(data / "transcription");
  const auto recognizer = english();
  std::size_t wrong = 0, total = 0;
  for (std::string line; std::getline(transcription, line);) {
    const auto open = line.rfind('(');
    const std::string id = line.substr(open + 1, line.rfind(')') - open - 1);
    std::string text = line.substr(0, open);
    for (const char* mark : {"<s>", "</s>"}) text.replace(text.find(mark), std::string(mark).size(), "");
    const auto reference = wordsOf(text);
    Outcome& outcome = recognise(*recognizer, data / (id + ".wav"), true);
    ASSERT_TRUE(outcome.final) << id << ": " << (outcome.error ? outcome.error->description : "");
    EXPECT_EQ(outcome.terminalCount, 1);
    EXPECT_FALSE(outcome.partials.empty()) << id;
    const auto& segments = outcome.final->segments;
    for (std::size_t i = 0; i < segments.size(); ++i) {
      EXPECT_GT(segments[i].duration, 0);
      if (i > 0) {
        EXPECT_GE(segments[i].timestamp, segments[i - 1].timestamp + segments[i - 1].duration - 1e-9);
      }
    }
    wrong += errors(reference, wordsOf(outcome.final->formattedString()));
    total += reference.size();
  }
  ASSERT_GT(total, 60u);
  const double wordErrorRate = double(wrong) / double(total);
  RecordProperty("wordErrorRate", std::to_string(wordErrorRate));
  std::cout << "word error rate on the recorded speech: " << wordErrorRate << "\n";
  // Debian's general US English model on these recordings.
  EXPECT_LE(wordErrorRate, 0.3);
}

TEST(SpeechRecognizer, SynthesisedSentencesAreFoundWhereTheyStart) {
  const std::vector<std::string> sentences = {"the weather is nice today", "please open the door",
                                              "we will meet at the station tomorrow morning"};
  test::TempDir dir{"tamrin-speech"};
  const auto spoken = test::spokenSentences(dir.path(), sentences, 0.5, 1);
  const std::vector<double>& onsets = spoken.onsets;
  const fs::path speech = spoken.wav;
  // The same audio inside a movie: the media layer decodes and resamples it.
  const fs::path movie = dir / "speech.mp4";
  test::runCommand("ffmpeg -v error -y -f lavfi -i color=c=black:s=64x48:r=10 -i '" + speech.string() +
                   "' -shortest -c:v libx264 -c:a aac -ar 44100 -ac 2 '" + movie.string() + "'");

  const auto recognizer = english();
  for (const fs::path& file : {speech, movie}) {
    Outcome& outcome = recognise(*recognizer, file);
    ASSERT_TRUE(outcome.final) << file;
    const auto& words = outcome.final->segments;
    ASSERT_FALSE(words.empty());
    for (const double onset : onsets) {
      const auto first = std::find_if(words.begin(), words.end(),
                                      [&](const auto& w) { return w.timestamp + w.duration > onset - 0.3; });
      ASSERT_NE(first, words.end()) << onset;
      EXPECT_NEAR(first->timestamp, onset, 0.3) << file << " at " << onset << ": " << first->substring;
    }
    // Formant synthesis is far from the voices the model learnt: its word error rate is reported,
    // not held to a bound.
    std::vector<std::string> reference;
    for (const auto& sentence : sentences) {
      for (auto& word : wordsOf(sentence)) reference.push_back(word);
    }
    const double wordErrorRate =
        double(errors(reference, wordsOf(outcome.final->formattedString()))) / double(reference.size());
    RecordProperty(file.extension() == ".wav" ? "wavWordErrorRate" : "movieWordErrorRate", std::to_string(wordErrorRate));
    std::cout << "word error rate on " << file.filename() << ": " << wordErrorRate << "\n";
  }
}

// Long recordings are heard in pieces side by side: the words keep their order, their times
// count from the recording's start and each sentence is still found where it is said.
TEST(SpeechRecognizer, ALongRecordingHeardInPiecesKeepsItsWordsWhereTheyAreSaid) {
  const std::vector<std::string> sentences = {
      "the weather is nice today", "please open the door", "we will meet at the station tomorrow morning",
      "the train leaves at noon", "bring your coat and your hat", "she reads a book every evening",
      "the children play in the park", "turn left at the next corner", "my brother works in the city",
      "the shop closes at six"};
  test::TempDir dir{"tamrin-speech-long"};
  const auto spoken = test::spokenSentences(dir.path(), sentences, 0.5, 1);
  ASSERT_GT(spoken.onsets.back(), 20.0) << "long enough to be cut";
  const auto recognizer = english();
  Outcome& outcome = recognise(*recognizer, spoken.wav, true);
  ASSERT_TRUE(outcome.final) << (outcome.error ? outcome.error->description : "");
  EXPECT_EQ(outcome.terminalCount, 1);
  EXPECT_FALSE(outcome.partials.empty());
  const auto& words = outcome.final->segments;
  for (std::size_t i = 1; i < words.size(); ++i) {
    EXPECT_GE(words[i].timestamp, words[i - 1].timestamp + words[i - 1].duration - 1e-9) << words[i].substring;
  }
  for (const double onset : spoken.onsets) {
    const auto first = std::find_if(words.begin(), words.end(),
                                    [&](const auto& w) { return w.timestamp + w.duration > onset - 0.3; });
    ASSERT_NE(first, words.end()) << onset;
    EXPECT_NEAR(first->timestamp, onset, 0.3) << "at " << onset << ": " << first->substring;
  }
  // Read speech joined into one recording is heard as well as each recording alone.
  const auto [parts, reference] = recordedSpeech();
  const fs::path joined = dir / "joined.wav";
  test::runCommand("sox" + parts + " '" + joined.string() + "'");
  Outcome& read = recognise(*recognizer, joined);
  ASSERT_TRUE(read.final) << (read.error ? read.error->description : "");
  const double wordErrorRate =
      double(errors(reference, wordsOf(read.final->formattedString()))) / double(reference.size());
  std::cout << "word error rate on the joined recorded speech: " << wordErrorRate << "\n";
  EXPECT_LE(wordErrorRate, 0.3);
}

// A recording silent for its first 56 s, then about 50 s of read speech: on two, three or four cores the
// first piece (heard on the calling thread) is all silence, so the others' words must be reported
// as they are heard, or a caller counting partial results as progress gives up on a recognition
// still at work.
TEST(SpeechRecognizer, ARecordingSilentAtFirstReportsEveryPiecesWordsAsTheyAreHeard) {
  const auto [read, once] = recordedSpeech();
  test::TempDir dir{"tamrin-speech-silent-start"};
  const fs::path silence = dir / "silence.wav", speech = dir / "speech.wav", recording = dir / "recording.wav";
  constexpr double silent = 56, length = 104;
  test::runCommand("sox -R -n -r 16000 -c 1 -b 16 '" + silence.string() + "' trim 0 " + std::to_string(silent));
  test::runCommand("sox -R" + read + " '" + speech.string() + "'");
  const double spoken = test::wavSeconds(speech);
  const int repeats = static_cast<int>(std::ceil((length - silent) / spoken));
  ASSERT_GE(repeats, 1);
  std::string parts = " '" + silence.string() + "'";
  std::vector<std::string> reference;
  for (int i = 0; i < repeats; ++i) {
    parts += " '" + speech.string() + "'";
    reference.insert(reference.end(), once.begin(), once.end());
  }
  test::runCommand("sox -R" + parts + " '" + recording.string() + "'");
  const double recorded = test::wavSeconds(recording);
  // Pieces are cut within 2 s of an even split: the first of two ends in the silence.
  ASSERT_GT(silent, recorded / 2 + 2);

  Outcome& outcome = recognise(*english(), recording, true);
  ASSERT_TRUE(outcome.final) << (outcome.error ? outcome.error->description : "");
  // Progress as the words are heard: many reports, none bringing more than a few sentences.
  std::size_t before = 0, largestStep = 0;
  for (const auto& partial : outcome.partials) {
    largestStep = std::max(largestStep, partial.segments.size() > before ? partial.segments.size() - before : 0);
    before = partial.segments.size();
  }
  EXPECT_GE(outcome.partials.size(), 10u);
  EXPECT_LE(largestStep, 30u) << "in " << outcome.partials.size() << " partial results";

  const auto& words = outcome.final->segments;
  ASSERT_FALSE(words.empty());
  EXPECT_NEAR(words.front().timestamp, silent, 0.5) << words.front().substring;
  EXPECT_GT(words.back().timestamp, recorded - 5);
  for (std::size_t i = 1; i < words.size(); ++i) {
    EXPECT_GE(words[i].timestamp, words[i - 1].timestamp + words[i - 1].duration - 1e-9) << words[i].substring;
  }
  // Where a piece starts in the silence and ends in speech, or is cut in the speech, a few more
  // words are missed than in the recordings alone.
  const double wordErrorRate =
      double(errors(reference, wordsOf(outcome.final->formattedString()))) / double(reference.size());
  std::cout << "word error rate after the silence: " << wordErrorRate << ", " << outcome.partials.size()
            << " partial results, at most " << largestStep << " words more in one\n";
  EXPECT_LE(wordErrorRate, 0.4);
}

TEST(SpeechRecognizer, UnreadableAudioAndCancellationEndWithOneError) {
  const auto recognizer = english();
  test::TempDir dir{"tamrin-speech-errors"};
  const fs::path garbage = dir / "garbage.wav";
  std::ofstream(garbage) << "not audio at all";
  Outcome& unreadable = recognise(*recognizer, garbage);
  ASSERT_TRUE(unreadable.error);
  EXPECT_EQ(unreadable.error->code, SpeechRecognitionError::Code::audioUnreadable);
  EXPECT_FALSE(unreadable.final);

  Outcome& silent = recognise(*recognizer, test::mediaFixture(test::MediaFixture::h264Delayed));
  ASSERT_TRUE(silent.error) << "a movie without sound has nothing to recognise";
  EXPECT_EQ(silent.error->code, SpeechRecognitionError::Code::audioUnreadable);

  Outcome cancelled;
  auto task = recognizer->recognitionTask(
      {"/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0870.wav", true, true},
      cancelled.handler());
  task->cancel();
  cancelled.wait();
  ASSERT_TRUE(cancelled.error);
  EXPECT_EQ(cancelled.error->code, SpeechRecognitionError::Code::cancelled);
  EXPECT_EQ(cancelled.terminalCount, 1);
  EXPECT_TRUE(task->isCancelled());
}

}  // namespace
}  // namespace platform

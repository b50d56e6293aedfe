#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One recognised word: its text and where it lies in the file, in seconds.
struct SpeechTranscriptionSegment {
  std::string substring;
  double timestamp = 0;
  double duration = 0;
  bool operator==(const SpeechTranscriptionSegment&) const = default;
};

// What a recognition has heard so far. Partial results carry the words without times; the final
// one carries every word with its time, fillers and pronunciation marks removed.
struct SpeechRecognitionResult {
  bool isFinal = false;
  std::vector<SpeechTranscriptionSegment> segments;  // the best transcription
  std::string formattedString() const;
};

struct SpeechRecognitionError {
  enum class Code {
    cancelled,        // the task was cancelled
    audioUnreadable,  // the file cannot be opened, has no audio track, or fails to decode
    recognizerFailed, // the model could not be loaded or the decoder refused the audio
  };
  Code code;
  std::string description;
};

// Recognition of a whole audio or movie file. Audio never leaves the machine.
struct SpeechURLRecognitionRequest {
  std::filesystem::path url;
  bool shouldReportPartialResults = false;
  bool requiresOnDeviceRecognition = false;  // every recognition here is on the device
};

// A running recognition. cancel() may be called from any thread; the handler then gets a
// `cancelled` error instead of a final result (unless the final result was already delivered).
class SpeechRecognitionTask {
 public:
  void cancel() { cancelled_.store(true); }
  bool isCancelled() const { return cancelled_.load(); }
  bool isFinished() const { return finished_.load(); }

 private:
  friend class SpeechRecognizer;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> finished_{false};
};

// Where the acoustic model, language model and pronunciation dictionary live.
struct SpeechModelPaths {
  std::filesystem::path acousticModel;
  std::filesystem::path languageModel;
  std::filesystem::path dictionary;
  // Debian's pocketsphinx-en-us.
  static SpeechModelPaths usEnglish();
};

// The recogniser of one language, backed by PocketSphinx. Only English has a model here.
// Recognitions of one model run one at a time on that model's queue (recognisers of one model
// share it and its loaded decoder). The handler is called once per partial result, from the queue
// or from a thread hearing a piece of a long recording, never two calls at once; then exactly
// once, on the queue, with a final result or an error.
class SpeechRecognizer {
 public:
  using ResultHandler =
      std::function<void(const std::optional<SpeechRecognitionResult>&, const std::optional<SpeechRecognitionError>&)>;
  enum class AuthorizationStatus { notDetermined, denied, restricted, authorized };

  // For the user's current locale (LC_ALL, else LC_MESSAGES, else LANG; unset, C and POSIX mean
  // English); nullptr unless its language is English.
  static std::shared_ptr<SpeechRecognizer> make();
  // For a locale identifier such as "en_GB" or "de-DE"; nullptr unless English.
  static std::shared_ptr<SpeechRecognizer> make(std::string_view localeIdentifier,
                                                SpeechModelPaths model = SpeechModelPaths::usEnglish());

  // Nothing asks the user here: recognition is local, so it is always authorised.
  static AuthorizationStatus authorizationStatus() { return AuthorizationStatus::authorized; }
  static void requestAuthorization(const std::function<void(AuthorizationStatus)>& completion) {
    completion(AuthorizationStatus::authorized);
  }

  const std::string& localeIdentifier() const { return locale_; }
  // The model's files are installed and readable.
  bool isAvailable() const;
  bool supportsOnDeviceRecognition() const { return true; }

  std::shared_ptr<SpeechRecognitionTask> recognitionTask(const SpeechURLRecognitionRequest& request,
                                                         ResultHandler handler);

  ~SpeechRecognizer();
  SpeechRecognizer(const SpeechRecognizer&) = delete;
  SpeechRecognizer& operator=(const SpeechRecognizer&) = delete;

  struct State;

 private:
  SpeechRecognizer(std::string locale, SpeechModelPaths model);
  std::string locale_;
  std::shared_ptr<State> state_;
};

// The word a decoder's dictionary entry stands for, or nothing for silence, noise and sentence
// marks: "word(2)" → "word", "<sil>", "[NOISE]", "++UH++", "<s>" → nothing.
std::optional<std::string> spokenWord(std::string_view dictionaryWord);

}  // namespace platform

#include "Platform/Speech/SpeechRecognizer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "Platform/Concurrency/CpuAllowance.h"
#include "Platform/Concurrency/DispatchQueue.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetReaderTrackOutput.h"
#include "Platform/Media/FormatDescription.h"
#include "Platform/Speech/PocketSphinxDecoder.h"
#include "Platform/Speech/QuietCuts.h"

namespace platform {

namespace fs = std::filesystem;

std::string SpeechRecognitionResult::formattedString() const {
  std::string text;
  for (const auto& segment : segments) {
    if (!text.empty()) text += ' ';
    text += segment.substring;
  }
  return text;
}

SpeechModelPaths SpeechModelPaths::usEnglish() {
  const fs::path root = "/usr/share/pocketsphinx/model/en-us";
  return {root / "en-us", root / "en-us.lm.bin", root / "cmudict-en-us.dict"};
}

std::optional<std::string> spokenWord(std::string_view word) {
  if (word.empty() || word.front() == '<' || word.front() == '[' || word.substr(0, 2) == "++") return std::nullopt;
  // Alternative pronunciations are numbered: "read(2)".
  if (word.back() == ')') {
    if (const auto open = word.rfind('('); open != std::string_view::npos && open > 0) word = word.substr(0, open);
  }
  if (word.empty()) return std::nullopt;
  return std::string(word);
}

namespace {

std::string languageOf(std::string_view locale) {
  const auto end = locale.find_first_of("_-.@");
  std::string language(locale.substr(0, end));
  std::transform(language.begin(), language.end(), language.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return language;
}

std::string currentLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* value = std::getenv(name); value && *value) return value;
  }
  return "C";
}

bool readable(const fs::path& path) { return ::access(path.c_str(), R_OK) == 0; }

}  // namespace

// The model, the queue recognitions run on, and the decoders they share (made as the first
// recordings long enough to need them arrive).
struct SpeechRecognizer::State {
  SpeechModelPaths model;
  DispatchQueue queue{"speech.recognition"};
  std::vector<std::unique_ptr<PocketSphinxDecoder>> decoders;

  explicit State(SpeechModelPaths paths) : model(std::move(paths)) {}
  // One recognition from start to end; the handler gets its partial results and then exactly one
  // final result or error.
  void run(const SpeechRecognitionTask& task, const SpeechURLRecognitionRequest& request, const ResultHandler& handler);

 private:
  SpeechRecognitionResult recognise(const SpeechRecognitionTask& task, const SpeechURLRecognitionRequest& request,
                                    const ResultHandler& handler);
};

namespace {
// Loading a model takes seconds: every recogniser of one model shares its state (and so its
// decoder and queue) for the life of the process.
std::shared_ptr<SpeechRecognizer::State> sharedState(SpeechModelPaths model) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<SpeechRecognizer::State>> states;
  const std::string key = model.acousticModel.string() + '\n' + model.languageModel.string() + '\n' +
                          model.dictionary.string();
  std::lock_guard guard(mutex);
  auto& state = states[key];
  if (!state) state = std::make_shared<SpeechRecognizer::State>(std::move(model));
  return state;
}
}  // namespace

SpeechRecognizer::SpeechRecognizer(std::string locale, SpeechModelPaths model)
    : locale_(std::move(locale)), state_(sharedState(std::move(model))) {}

SpeechRecognizer::~SpeechRecognizer() = default;

std::shared_ptr<SpeechRecognizer> SpeechRecognizer::make() { return make(currentLocale()); }

std::shared_ptr<SpeechRecognizer> SpeechRecognizer::make(std::string_view localeIdentifier, SpeechModelPaths model) {
  const std::string language = languageOf(localeIdentifier);
  const bool english = language == "en" || language == "c" || language == "posix" || language.empty();
  if (!english) return nullptr;
  return std::shared_ptr<SpeechRecognizer>(new SpeechRecognizer(std::string(localeIdentifier), std::move(model)));
}

bool SpeechRecognizer::isAvailable() const {
  const auto& model = state_->model;
  return readable(model.acousticModel / "mdef") && readable(model.languageModel) && readable(model.dictionary);
}

std::shared_ptr<SpeechRecognitionTask> SpeechRecognizer::recognitionTask(const SpeechURLRecognitionRequest& request,
                                                                         ResultHandler handler) {
  auto task = std::make_shared<SpeechRecognitionTask>();
  // The queue's job keeps the state alive: a recogniser dropped by its caller still finishes.
  state_->queue.post([state = state_, task, request, handler = std::move(handler)] {
    state->run(*task, request, handler);
    task->finished_.store(true);
  });
  return task;
}

// One recognition, step by step: the decoder, the whole recording read, the recording cut into
// pieces heard side by side, and their words joined.

namespace {

// A recognition that ends without a result, thrown by any of its steps: the error its handler gets.
struct Stopped {
  SpeechRecognitionError error;
};

Stopped failure(SpeechRecognitionError::Code code, std::string description) { return {{code, std::move(description)}}; }

Stopped cancellation() { return failure(SpeechRecognitionError::Code::cancelled, "the recognition was cancelled"); }

using Decoders = std::vector<std::unique_ptr<PocketSphinxDecoder>>;

// The decoder every recognition needs, loaded by the first one.
void loadFirstDecoder(Decoders& decoders, const SpeechModelPaths& model) {
  try {
    if (decoders.empty()) decoders.push_back(std::make_unique<PocketSphinxDecoder>(model));
  } catch (const std::exception& error) {
    throw failure(SpeechRecognitionError::Code::recognizerFailed, error.what());
  }
}

// The file's first audio track, as 16 kHz mono floats from the media layer's decoder and resampler.
struct AudioReading {
  std::shared_ptr<AssetReader> reader;
  std::shared_ptr<AssetReaderTrackOutput> output;
};

AudioReading openAudio(const fs::path& url) {
  // The media layer's checked open.
  const auto asset = Asset::make(url);
  AudioReading reading;
  try {
    const auto tracks = asset->loadTracks(kCMMediaType_Audio);
    if (tracks.empty()) throw failure(SpeechRecognitionError::Code::audioUnreadable, "the file has no audio track");
    reading.reader = AssetReader::make(asset);
    auto settings = AudioOutputSettings::interleavedFloat32();
    settings.sampleRate = PocketSphinxDecoder::sampleRate;
    settings.numberOfChannels = 1;
    reading.output = AssetReaderTrackOutput::make(tracks.front(), settings);
    if (!reading.output || !reading.reader->canAddOutput(*reading.output)) {
      throw failure(SpeechRecognitionError::Code::audioUnreadable, "the audio track cannot be decoded");
    }
    reading.output->alwaysCopiesSampleData = false;
    reading.reader->addOutput(reading.output);
  } catch (const std::exception& error) {
    throw failure(SpeechRecognitionError::Code::audioUnreadable, error.what());
  }
  if (!reading.reader->startReading()) {
    const auto error = reading.reader->error();
    throw failure(SpeechRecognitionError::Code::audioUnreadable, error ? error->description() : "reading did not start");
  }
  return reading;
}

std::int16_t toPCM16(float sample) {
  const float scaled = std::clamp(sample, -1.0f, 1.0f) * 32767.0f;
  return static_cast<std::int16_t>(scaled < 0 ? scaled - 0.5f : scaled + 0.5f);
}

// The whole recording first (16 kHz mono 16-bit is small: 300 s are 9.6 MB), so each decoder can
// settle on it before it searches.
std::vector<std::int16_t> readWholeRecording(AudioReading& reading, const SpeechRecognitionTask& task) {
  std::vector<std::int16_t> pcm;
  std::vector<float> floats;
  while (reading.reader->status() == AssetReaderStatus::reading) {
    const auto sample = reading.output->copyNextSampleBuffer();
    if (!sample) break;
    if (task.isCancelled()) {
      reading.reader->cancelReading();
      throw cancellation();
    }
    const auto& bytes = sample->dataBuffer();
    floats.resize(bytes.size() / sizeof(float));
    std::memcpy(floats.data(), bytes.data(), floats.size() * sizeof(float));
    const std::size_t at = pcm.size();
    pcm.resize(at + floats.size());
    std::transform(floats.begin(), floats.end(), pcm.begin() + static_cast<std::ptrdiff_t>(at), toPCM16);
  }
  if (task.isCancelled()) throw cancellation();
  if (reading.reader->status() == AssetReaderStatus::failed) {
    const auto error = reading.reader->error();
    throw failure(SpeechRecognitionError::Code::audioUnreadable, error ? error->description() : "reading failed");
  }
  return pcm;
}

// A recording is recognised in pieces side by side, each at least this long, cut in pauses
// found within two seconds of an even split. The search is what costs, so pieces scale it with
// the cores; each piece needs a decoder (and model) of its own.
constexpr std::size_t minimumPieceSamples = 8 * PocketSphinxDecoder::sampleRate;
constexpr std::size_t maximumPieces = 4;
constexpr std::size_t cutSearchRadius = 2 * PocketSphinxDecoder::sampleRate;

// Where the pieces start: in pauses, as many as the length and the cores allow.
std::vector<std::size_t> pieceStarts(const std::vector<std::int16_t>& pcm) {
  const std::size_t cores = allowedCpuCount();
  const std::size_t pieces = std::clamp<std::size_t>(pcm.size() / minimumPieceSamples, 1, std::min(maximumPieces, cores));
  return quietCutPoints(pcm, pieces, PocketSphinxDecoder::sampleRate, cutSearchRadius);
}

// How many pieces are heard: one for each decoder, made as needed. When memory for another model
// is short, the pieces that have a decoder will do (the last of them runs to the recording's end).
std::size_t hearablePieces(std::size_t pieces, Decoders& decoders, const SpeechModelPaths& model) {
  try {
    while (decoders.size() < pieces) decoders.push_back(std::make_unique<PocketSphinxDecoder>(model));
  } catch (const std::exception&) {
  }
  return std::min(pieces, decoders.size());
}

// Audio goes to the decoder in chunks of 0.128 s; every fourth chunk it is asked for its guess.
constexpr std::size_t chunkSamples = 2048;
constexpr std::size_t partialEveryChunks = 4;
// The decoder's running normalisation follows the last few seconds it heard: settling it on the
// first eight seconds of what it is about to hear is enough. (The settling pass is itself a
// search, so every second of it costs as much as a second of recognition.)
constexpr std::size_t warmUpSamples = 8 * PocketSphinxDecoder::sampleRate;

SpeechRecognitionResult resultOf(std::vector<SpeechTranscriptionSegment> words, bool isFinal) {
  SpeechRecognitionResult result;
  result.isFinal = isFinal;
  result.segments = std::move(words);
  return result;
}

// One recording heard in pieces, each by a decoder of its own: the first piece on the calling
// thread, the others on threads of their own. Each decoder settles its normalisation on the
// opening of its own piece.
class PieceHearing {
 public:
  // The first `pieces` of `starts`, each heard by the decoder of its index.
  PieceHearing(const std::vector<std::int16_t>& pcm, const std::vector<std::size_t>& starts, Decoders& decoders,
               std::size_t pieces, const SpeechRecognitionTask& task, bool reportsPartials,
               const SpeechRecognizer::ResultHandler& handler)
      : pcm_(pcm), starts_(starts), decoders_(decoders), pieces_(pieces), task_(task),
        reportsPartials_(reportsPartials), handler_(handler), guesses_(pieces) {}

  // Hears every piece at once and waits for all of them. Throws Stopped when a decoder refused its
  // piece (every decoder is then reset) or the task was cancelled.
  void hearAll() {
    std::vector<std::exception_ptr> failures(pieces_);
    std::vector<char> heard(pieces_, 0);
    const auto hearCatching = [&](std::size_t piece) {
      try {
        heard[piece] = hear(piece);
      } catch (...) {
        failures[piece] = std::current_exception();
      }
    };
    {
      std::vector<std::jthread> others;
      for (std::size_t piece = 1; piece < pieces_; ++piece) others.emplace_back(hearCatching, piece);
      hearCatching(0);
    }
    for (const auto& failed : failures) {
      if (failed) throw decoderFailure(failed);
    }
    if (task_.isCancelled() || std::find(heard.begin(), heard.end(), 0) != heard.end()) throw cancellation();
  }

  // Every piece's words, timed from the recording's start (each decoder timed them from its piece's).
  std::vector<SpeechTranscriptionSegment> words() const {
    std::vector<SpeechTranscriptionSegment> words;
    for (std::size_t piece = 0; piece < pieces_; ++piece) {
      const double offset = static_cast<double>(starts_[piece]) / PocketSphinxDecoder::sampleRate;
      for (auto word : decoders_[piece]->words()) {
        word.timestamp += offset;
        words.push_back(std::move(word));
      }
    }
    return words;
  }

 private:
  std::size_t pieceEnd(std::size_t piece) const { return piece + 1 < pieces_ ? starts_[piece + 1] : pcm_.size(); }

  // Returns false when cancelled; throws when the decoder refuses the audio.
  bool hear(std::size_t piece) {
    auto& decoder = *decoders_[piece];
    decoder.reset();
    const std::size_t start = starts_[piece], end = pieceEnd(piece);
    decoder.warmUp(pcm_.data() + start, std::min(warmUpSamples, end - start));
    for (std::size_t at = start; at < end; at += chunkSamples) {
      if (task_.isCancelled()) {
        decoder.reset();
        return false;
      }
      decoder.process(pcm_.data() + at, std::min(chunkSamples, end - at));
      const std::size_t chunk = (at - start) / chunkSamples;
      if (reportsPartials_ && chunk % partialEveryChunks == partialEveryChunks - 1) {
        reportGuess(piece, decoder.partialWords());
      }
    }
    decoder.finish();
    return true;
  }

  // Every piece's guess is news, whichever piece has words to say: a recording that is silent
  // where one piece starts keeps reporting from the others. One report at a time, and only a
  // changed guess is news.
  void reportGuess(std::size_t piece, std::vector<SpeechTranscriptionSegment> words) {
    std::lock_guard guard(reporting_);
    guesses_[piece] = std::move(words);
    std::vector<SpeechTranscriptionSegment> heard;
    for (const auto& guess : guesses_) heard.insert(heard.end(), guess.begin(), guess.end());
    auto partial = resultOf(std::move(heard), false);
    if (std::string text = partial.formattedString(); !text.empty() && text != lastPartial_) {
      lastPartial_ = std::move(text);
      handler_(partial, std::nullopt);
    }
  }

  Stopped decoderFailure(const std::exception_ptr& failed) const {
    for (auto& decoder : decoders_) decoder->reset();
    try {
      std::rethrow_exception(failed);
    } catch (const std::exception& error) {
      return failure(SpeechRecognitionError::Code::recognizerFailed, error.what());
    } catch (...) {
      return failure(SpeechRecognitionError::Code::recognizerFailed, "the speech decoder failed");
    }
  }

  const std::vector<std::int16_t>& pcm_;
  const std::vector<std::size_t>& starts_;
  Decoders& decoders_;
  const std::size_t pieces_;
  const SpeechRecognitionTask& task_;
  const bool reportsPartials_;
  const SpeechRecognizer::ResultHandler& handler_;
  std::mutex reporting_;
  std::vector<std::vector<SpeechTranscriptionSegment>> guesses_;
  std::string lastPartial_;
};

}  // namespace

void SpeechRecognizer::State::run(const SpeechRecognitionTask& task, const SpeechURLRecognitionRequest& request,
                                  const ResultHandler& handler) {
  std::optional<SpeechRecognitionResult> result;
  try {
    result = recognise(task, request, handler);
  } catch (const Stopped& stopped) {
    return handler(std::nullopt, stopped.error);
  }
  handler(*result, std::nullopt);
}

SpeechRecognitionResult SpeechRecognizer::State::recognise(const SpeechRecognitionTask& task,
                                                           const SpeechURLRecognitionRequest& request,
                                                           const ResultHandler& handler) {
  if (task.isCancelled()) throw cancellation();
  loadFirstDecoder(decoders, model);
  AudioReading reading = openAudio(request.url);
  const std::vector<std::int16_t> pcm = readWholeRecording(reading, task);
  const std::vector<std::size_t> starts = pieceStarts(pcm);
  const std::size_t pieces = hearablePieces(starts.size(), decoders, model);
  PieceHearing hearing(pcm, starts, decoders, pieces, task, request.shouldReportPartialResults, handler);
  hearing.hearAll();
  return resultOf(hearing.words(), true);
}

}  // namespace platform

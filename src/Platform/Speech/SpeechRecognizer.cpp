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

namespace {

// Audio goes to the decoder in chunks of 0.128 s; every fourth chunk it is asked for its guess.
constexpr std::size_t chunkSamples = 2048;
constexpr std::size_t partialEveryChunks = 4;
// The decoder's running normalisation follows the last few seconds it heard: settling it on the
// first eight seconds of what it is about to hear is enough. (The settling pass is itself a
// search, so every second of it costs as much as a second of recognition.)
constexpr std::size_t warmUpSamples = 8 * PocketSphinxDecoder::sampleRate;
// A recording is recognised in pieces side by side, each at least this long, cut in pauses
// found within two seconds of an even split. The search is what costs, so pieces scale it with
// the cores; each piece needs a decoder (and model) of its own.
constexpr std::size_t minimumPieceSamples = 8 * PocketSphinxDecoder::sampleRate;
constexpr std::size_t maximumPieces = 4;
constexpr std::size_t cutSearchRadius = 2 * PocketSphinxDecoder::sampleRate;

std::size_t pieceCount(std::size_t samples) {
  const std::size_t cores = allowedCpuCount();
  return std::clamp<std::size_t>(samples / minimumPieceSamples, 1, std::min(maximumPieces, cores));
}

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

std::int16_t toPCM16(float sample) {
  const float scaled = std::clamp(sample, -1.0f, 1.0f) * 32767.0f;
  return static_cast<std::int16_t>(scaled < 0 ? scaled - 0.5f : scaled + 0.5f);
}

SpeechRecognitionResult resultOf(std::vector<SpeechTranscriptionSegment> words, bool isFinal) {
  SpeechRecognitionResult result;
  result.isFinal = isFinal;
  result.segments = std::move(words);
  return result;
}

}  // namespace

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

// The model, the queue recognitions run on, and the decoders they share (made as the first
// recordings long enough to need them arrive).
struct SpeechRecognizer::State {
  SpeechModelPaths model;
  DispatchQueue queue{"speech.recognition"};
  std::vector<std::unique_ptr<PocketSphinxDecoder>> decoders;

  explicit State(SpeechModelPaths paths) : model(std::move(paths)) {}
  void run(SpeechRecognitionTask& task, const SpeechURLRecognitionRequest& request, const ResultHandler& handler);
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

void SpeechRecognizer::State::run(SpeechRecognitionTask& task, const SpeechURLRecognitionRequest& request,
                                  const ResultHandler& handler) {
  const auto fail = [&](SpeechRecognitionError::Code code, std::string description) {
    handler(std::nullopt, SpeechRecognitionError{code, std::move(description)});
  };
  const auto cancelled = [&] { fail(SpeechRecognitionError::Code::cancelled, "the recognition was cancelled"); };
  if (task.isCancelled()) return cancelled();
  try {
    if (decoders.empty()) decoders.push_back(std::make_unique<PocketSphinxDecoder>(model));
  } catch (const std::exception& error) {
    return fail(SpeechRecognitionError::Code::recognizerFailed, error.what());
  }

  // The media layer's checked open; its decoder and resampler give 16 kHz mono.
  const auto asset = Asset::make(request.url);
  std::shared_ptr<AssetReader> reader;
  std::shared_ptr<AssetReaderTrackOutput> output;
  try {
    const auto tracks = asset->loadTracks(kCMMediaType_Audio);
    if (tracks.empty()) return fail(SpeechRecognitionError::Code::audioUnreadable, "the file has no audio track");
    reader = AssetReader::make(asset);
    auto settings = AudioOutputSettings::interleavedFloat32();
    settings.sampleRate = PocketSphinxDecoder::sampleRate;
    settings.numberOfChannels = 1;
    output = AssetReaderTrackOutput::make(tracks.front(), settings);
    if (!output || !reader->canAddOutput(*output)) {
      return fail(SpeechRecognitionError::Code::audioUnreadable, "the audio track cannot be decoded");
    }
    output->alwaysCopiesSampleData = false;
    reader->addOutput(output);
  } catch (const std::exception& error) {
    return fail(SpeechRecognitionError::Code::audioUnreadable, error.what());
  }
  if (!reader->startReading()) {
    const auto error = reader->error();
    return fail(SpeechRecognitionError::Code::audioUnreadable, error ? error->description() : "reading did not start");
  }

  // The whole file first (16 kHz mono 16-bit is small: 300 s are 9.6 MB), so the decoder can
  // settle on it before it searches.
  std::vector<std::int16_t> pcm;
  std::vector<float> floats;
  while (reader->status() == AssetReaderStatus::reading) {
    const auto sample = output->copyNextSampleBuffer();
    if (!sample) break;
    if (task.isCancelled()) {
      reader->cancelReading();
      return cancelled();
    }
    const auto& bytes = sample->dataBuffer();
    floats.resize(bytes.size() / sizeof(float));
    std::memcpy(floats.data(), bytes.data(), floats.size() * sizeof(float));
    const std::size_t at = pcm.size();
    pcm.resize(at + floats.size());
    std::transform(floats.begin(), floats.end(), pcm.begin() + static_cast<std::ptrdiff_t>(at), toPCM16);
  }
  if (task.isCancelled()) return cancelled();
  if (reader->status() == AssetReaderStatus::failed) {
    const auto error = reader->error();
    return fail(SpeechRecognitionError::Code::audioUnreadable, error ? error->description() : "reading failed");
  }

  // Pieces cut in pauses; the first is heard here, the others on threads of their own. Each
  // decoder settles its normalisation on the opening of its own piece.
  const auto starts = quietCutPoints(pcm, pieceCount(pcm.size()), PocketSphinxDecoder::sampleRate, cutSearchRadius);
  try {
    while (decoders.size() < starts.size()) decoders.push_back(std::make_unique<PocketSphinxDecoder>(model));
  } catch (const std::exception&) {
    // Memory for another model is short: the pieces that have a decoder will do.
  }
  const std::size_t pieces = std::min(starts.size(), decoders.size());
  const auto pieceEnd = [&](std::size_t piece) { return piece + 1 < pieces ? starts[piece + 1] : pcm.size(); };

  // Every piece's guess is news, whichever piece has words to say: a recording that is silent
  // where one piece starts keeps reporting from the others. One report at a time.
  std::mutex reporting;
  std::vector<std::vector<SpeechTranscriptionSegment>> guesses(pieces);
  std::string lastPartial;
  const auto report = [&](std::size_t piece, std::vector<SpeechTranscriptionSegment> words) {
    std::lock_guard guard(reporting);
    guesses[piece] = std::move(words);
    std::vector<SpeechTranscriptionSegment> heard;
    for (const auto& guess : guesses) heard.insert(heard.end(), guess.begin(), guess.end());
    auto partial = resultOf(std::move(heard), false);
    // Only a changed guess is news.
    if (std::string text = partial.formattedString(); !text.empty() && text != lastPartial) {
      lastPartial = std::move(text);
      handler(partial, std::nullopt);
    }
  };
  // Returns false when cancelled; throws when the decoder refuses the audio.
  const auto hear = [&](std::size_t piece) {
    auto& decoder = *decoders[piece];
    decoder.reset();
    const std::size_t end = pieceEnd(piece);
    decoder.warmUp(pcm.data() + starts[piece], std::min(warmUpSamples, end - starts[piece]));
    for (std::size_t at = starts[piece]; at < end; at += chunkSamples) {
      if (task.isCancelled()) {
        decoder.reset();
        return false;
      }
      decoder.process(pcm.data() + at, std::min(chunkSamples, end - at));
      const std::size_t chunk = (at - starts[piece]) / chunkSamples;
      if (request.shouldReportPartialResults && chunk % partialEveryChunks == partialEveryChunks - 1) {
        report(piece, decoder.partialWords());
      }
    }
    decoder.finish();
    return true;
  };

  std::vector<std::exception_ptr> failures(pieces);
  std::vector<char> heard(pieces, 0);
  {
    std::vector<std::jthread> others;
    for (std::size_t piece = 1; piece < pieces; ++piece) {
      others.emplace_back([&, piece] {
        try {
          heard[piece] = hear(piece);
        } catch (...) {
          failures[piece] = std::current_exception();
        }
      });
    }
    try {
      heard[0] = hear(0);
    } catch (...) {
      failures[0] = std::current_exception();
    }
  }
  for (std::size_t piece = 0; piece < pieces; ++piece) {
    if (!failures[piece]) continue;
    for (auto& decoder : decoders) decoder->reset();
    try {
      std::rethrow_exception(failures[piece]);
    } catch (const std::exception& error) {
      return fail(SpeechRecognitionError::Code::recognizerFailed, error.what());
    } catch (...) {
      return fail(SpeechRecognitionError::Code::recognizerFailed, "the speech decoder failed");
    }
  }
  if (task.isCancelled() || std::find(heard.begin(), heard.end(), 0) != heard.end()) return cancelled();

  // Each piece's words are timed from its own start.
  std::vector<SpeechTranscriptionSegment> words;
  for (std::size_t piece = 0; piece < pieces; ++piece) {
    const double offset = static_cast<double>(starts[piece]) / PocketSphinxDecoder::sampleRate;
    for (auto word : decoders[piece]->words()) {
      word.timestamp += offset;
      words.push_back(std::move(word));
    }
  }
  handler(resultOf(std::move(words), true), std::nullopt);
}

}  // namespace platform

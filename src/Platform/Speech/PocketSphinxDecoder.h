#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Speech/SpeechRecognizer.h"

struct ps_decoder_s;
struct cmd_ln_s;

namespace platform {

// One PocketSphinx decoder over 16 kHz mono 16-bit audio. Audio is split into utterances at the
// decoder's own speech/silence decisions, so a long file never becomes one huge search; word
// times are counted from the first sample fed. Not thread-safe; loading the model takes a while,
// so one decoder serves many recognitions, each begun with reset().
class PocketSphinxDecoder {
 public:
  static constexpr int sampleRate = 16000;

  // Throws std::runtime_error when the model cannot be loaded.
  explicit PocketSphinxDecoder(const SpeechModelPaths& model);
  ~PocketSphinxDecoder();
  PocketSphinxDecoder(const PocketSphinxDecoder&) = delete;
  PocketSphinxDecoder& operator=(const PocketSphinxDecoder&) = delete;

  // Forgets the previous audio and its words.
  void reset();
  // Lets the decoder's channel normalisation settle on this audio without searching it, so the
  // first words are heard as well as later ones (the normalisation otherwise starts from the
  // model's defaults, or from the previous recording). Call after reset(), before process().
  void warmUp(const std::int16_t* samples, std::size_t count);
  // Throws std::runtime_error when the decoder refuses the audio.
  void process(const std::int16_t* samples, std::size_t count);
  // Ends the open utterance; afterwards words() holds everything.
  void finish();

  // The timed words of the finished utterances.
  const std::vector<SpeechTranscriptionSegment>& words() const { return words_; }
  // The finished words, then the open utterance's best guess so far (without times).
  std::vector<SpeechTranscriptionSegment> partialWords();

 private:
  void beginUtterance();
  void endUtterance();
  // Ends the open utterance; false when the decoder refused.
  bool closeUtterance();

  cmd_ln_s* config_ = nullptr;
  ps_decoder_s* decoder_ = nullptr;
  int frameRate_ = 100;
  bool open_ = false;          // an utterance has been started
  bool heardSpeech_ = false;   // the open utterance contains speech
  // The decoder numbers frames over its whole life, across utterances and recognitions, silence
  // it skipped included: one frame per frame shift of audio ever fed.
  std::int64_t lifetimeSamples_ = 0;
  std::int64_t baseFrame_ = 0;  // the first frame of this recognition
  std::vector<SpeechTranscriptionSegment> words_;
  // The model's starting normalisation (sphinxbase's mfcc_t is a float in this build).
  std::vector<float> initialNormalisation_;
};

}  // namespace platform

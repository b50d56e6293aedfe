#include "Platform/Speech/PocketSphinxDecoder.h"

#include <pocketsphinx.h>

#include <sstream>
#include <stdexcept>

namespace platform {

PocketSphinxDecoder::PocketSphinxDecoder(const SpeechModelPaths& model) {
  const std::string hmm = model.acousticModel.string();
  const std::string lm = model.languageModel.string();
  const std::string dict = model.dictionary.string();
  // The decoder's own progress chatter would flood stderr.
  config_ = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict", dict.c_str(),
                        "-logfn", "/dev/null", nullptr);
  if (!config_) throw std::runtime_error("the speech model's settings were refused");
  decoder_ = ps_init(config_);
  if (!decoder_) {
    cmd_ln_free_r(config_);
    throw std::runtime_error("the speech model could not be loaded from " + hmm);
  }
  frameRate_ = static_cast<int>(cmd_ln_int32_r(config_, "-frate"));
  if (frameRate_ <= 0) frameRate_ = 100;
}

PocketSphinxDecoder::~PocketSphinxDecoder() {
  closeUtterance();
  ps_free(decoder_);
  cmd_ln_free_r(config_);
}

bool PocketSphinxDecoder::closeUtterance() {
  if (!open_) return true;
  open_ = false;
  return ps_end_utt(decoder_) >= 0;
}

void PocketSphinxDecoder::reset() {
  closeUtterance();
  heardSpeech_ = false;
  baseFrame_ = lifetimeSamples_ * frameRate_ / sampleRate;
  words_.clear();
}

void PocketSphinxDecoder::warmUp(const std::int16_t* samples, std::size_t count) {
  if (count == 0) return;
  beginUtterance();
  const bool fed = ps_process_raw(decoder_, samples, count, /*no_search=*/TRUE, /*full_utt=*/FALSE) >= 0;
  lifetimeSamples_ += static_cast<std::int64_t>(count);
  const bool ended = closeUtterance();
  baseFrame_ = lifetimeSamples_ * frameRate_ / sampleRate;
  if (!fed || !ended) throw std::runtime_error("the speech decoder refused the audio");
}

void PocketSphinxDecoder::beginUtterance() {
  if (ps_start_utt(decoder_) < 0) throw std::runtime_error("the speech decoder could not start an utterance");
  open_ = true;
  heardSpeech_ = false;
}

void PocketSphinxDecoder::endUtterance() {
  if (!open_) return;
  const std::int64_t base = baseFrame_;
  if (!closeUtterance()) throw std::runtime_error("the speech decoder could not end an utterance");
  for (ps_seg_t* seg = ps_seg_iter(decoder_); seg; seg = ps_seg_next(seg)) {
    const auto word = spokenWord(ps_seg_word(seg));
    if (!word) continue;
    int startFrame = 0, endFrame = 0;
    ps_seg_frames(seg, &startFrame, &endFrame);
    words_.push_back({*word, static_cast<double>(startFrame - base) / frameRate_,
                      static_cast<double>(endFrame - startFrame + 1) / frameRate_});
  }
}

void PocketSphinxDecoder::process(const std::int16_t* samples, std::size_t count) {
  if (!open_) beginUtterance();
  if (ps_process_raw(decoder_, samples, count, FALSE, FALSE) < 0) {
    throw std::runtime_error("the speech decoder refused the audio");
  }
  lifetimeSamples_ += static_cast<std::int64_t>(count);
  const bool inSpeech = ps_get_in_speech(decoder_) != 0;
  if (inSpeech) heardSpeech_ = true;
  // Silence after speech closes the utterance; the next samples open a new one.
  if (!inSpeech && heardSpeech_) endUtterance();
}

void PocketSphinxDecoder::finish() { endUtterance(); }

std::vector<SpeechTranscriptionSegment> PocketSphinxDecoder::partialWords() {
  std::vector<SpeechTranscriptionSegment> out = words_;
  if (!open_) return out;
  std::int32_t score = 0;
  const char* hypothesis = ps_get_hyp(decoder_, &score);
  std::istringstream words(hypothesis ? hypothesis : "");
  for (std::string word; words >> word;) {
    if (const auto spoken = spokenWord(word)) out.push_back({*spoken, 0, 0});
  }
  return out;
}

}  // namespace platform

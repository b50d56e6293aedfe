/*
 * Feeds 16-bit samples to PocketSphinx and collects timed words. reset() marks where a recognition
 * starts, warmUp() may then prime the normalisation, and process() opens an utterance on demand
 * and closes it once speech gives way to silence; finish() closes whatever is still open. Closing
 * through endUtterance() moves the words into words_, while reset() and the destructor close
 * without collecting. Word times depend on lifetimeSamples_ counting every sample the front end
 * has taken, since the decoder's frame numbers do not restart.
 */
#include "Platform/Speech/PocketSphinxDecoder.h"

#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/fe.h>
#include <sphinxbase/feat.h>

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
    // A throwing constructor never reaches the destructor, so the settings are released here.
    cmd_ln_free_r(config_);
    throw std::runtime_error("the speech model could not be loaded from " + hmm);
  }
  frameRate_ = static_cast<int>(cmd_ln_int32_r(config_, "-frate"));
  // Word times are divided by this rate, so it must be positive.
  if (frameRate_ <= 0) frameRate_ = 100;
  // Copied before any audio is heard, so reset() can restore it; it stays empty when the model has
  // no such normalisation.
  if (cmn_t* cmn = ps_get_feat(decoder_)->cmn_struct) {
    initialNormalisation_.resize(static_cast<std::size_t>(cmn->veclen));
    cmn_live_get(cmn, initialNormalisation_.data());
  }
}

PocketSphinxDecoder::~PocketSphinxDecoder() {
  closeUtterance();
  ps_free(decoder_);
  cmd_ln_free_r(config_);
}

bool PocketSphinxDecoder::closeUtterance() {
  if (!open_) return true;
  // Cleared before the call, so an utterance the decoder refused to end is not ended again by
  // reset() or the destructor.
  open_ = false;
  return ps_end_utt(decoder_) >= 0;
}

void PocketSphinxDecoder::reset() {
  closeUtterance();
  // The running normalisation starts from the model's again: what one recording taught it must
  // not colour the next.
  if (cmn_t* cmn = ps_get_feat(decoder_)->cmn_struct; cmn && !initialNormalisation_.empty())
    cmn_live_set(cmn, initialNormalisation_.data());
  heardSpeech_ = false;
  // At 100 frames a second, 160000 samples fed so far put the base at frame 1000.
  baseFrame_ = lifetimeSamples_ * frameRate_ / sampleRate;
  words_.clear();
}

void PocketSphinxDecoder::warmUp(const std::int16_t* samples, std::size_t count) {
  if (count == 0) return;
  // The front end alone turns the audio into cepstra (its silence removal keeps the voiced
  // frames); their mean becomes the running normalisation. No search runs, so settling costs a
  // small share of hearing the same audio.
  fe_t* fe = ps_get_fe(decoder_);
  cmn_t* cmn = ps_get_feat(decoder_)->cmn_struct;
  if (!fe || !cmn || fe_start_utt(fe) < 0) throw std::runtime_error("the speech decoder refused the audio");
  const int width = fe_get_output_size(fe);
  constexpr int32 batch = 256;
  auto** cepstra = static_cast<mfcc_t**>(ckd_calloc_2d(batch, static_cast<std::size_t>(width), sizeof(mfcc_t)));
  std::vector<double> sum(static_cast<std::size_t>(width), 0.0);
  std::int64_t frames = 0;
  const int16* at = samples;
  std::size_t left = count;
  bool failed = false;
  const auto add = [&](int32 made) {
    for (int32 f = 0; f < made; ++f)
      for (int i = 0; i < width; ++i) sum[static_cast<std::size_t>(i)] += cepstra[f][i];
    frames += made;
  };
  while (left > 0 && !failed) {
    // Goes in as the room in the batch and comes back as the number of frames written; the call
    // also advances `at` and lowers `left`.
    int32 made = batch;
    failed = fe_process_frames(fe, &at, &left, cepstra, &made, nullptr) < 0;
    if (!failed) add(made);
    // Without this, a pass that yields no frame could repeat forever.
    if (!failed && made == 0) break;
  }
  // Ending the front end's utterance can flush one last frame from the leftover samples.
  int32 last = 0;
  if (!failed && fe_end_utt(fe, cepstra[0], &last) >= 0) add(last);
  ckd_free_2d(cepstra);
  if (failed) throw std::runtime_error("the speech decoder refused the audio");
  // The front end numbers the frames the decoder reports: it counted these too.
  lifetimeSamples_ += static_cast<std::int64_t>(count);
  // Moves time zero past the warm-up: 128000 samples add 800 frames at 100 a second, so words from
  // process() still count from its first sample.
  baseFrame_ = lifetimeSamples_ * frameRate_ / sampleRate;
  // With no frames there is no mean to take, and the normalisation stays as it was.
  if (frames == 0 || static_cast<int>(initialNormalisation_.size()) != cmn->veclen) return;
  std::vector<mfcc_t> mean(initialNormalisation_.size());
  for (std::size_t i = 0; i < mean.size(); ++i)
    mean[i] = static_cast<mfcc_t>(i < sum.size() ? sum[i] / static_cast<double>(frames) : initialNormalisation_[i]);
  cmn_live_set(cmn, mean.data());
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
  // The iterator frees itself when it reaches the end; leaving this loop early would require
  // ps_seg_free.
  for (ps_seg_t* seg = ps_seg_iter(decoder_); seg; seg = ps_seg_next(seg)) {
    const auto word = spokenWord(ps_seg_word(seg));
    if (!word) continue;
    int startFrame = 0, endFrame = 0;
    ps_seg_frames(seg, &startFrame, &endFrame);
    // The end frame is inclusive, hence the + 1: with base 1000 and 100 frames a second, frames
    // 1250 to 1279 give a start of 2.5 s and a duration of 0.3 s.
    words_.push_back({*word, static_cast<double>(startFrame - base) / frameRate_,
                      static_cast<double>(endFrame - startFrame + 1) / frameRate_});
  }
}

void PocketSphinxDecoder::process(const std::int16_t* samples, std::size_t count) {
  if (!open_) beginUtterance();
  // The two flags mean that the search does run and that this block is not a whole utterance.
  if (ps_process_raw(decoder_, samples, count, FALSE, FALSE) < 0) {
    throw std::runtime_error("the speech decoder refused the audio");
  }
  lifetimeSamples_ += static_cast<std::int64_t>(count);
  const bool inSpeech = ps_get_in_speech(decoder_) != 0;
  // Stays set until the utterance ends, so silence before the first word does not close it.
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
  // The hypothesis is null while nothing has been recognised, which leaves no words to add.
  std::istringstream words(hypothesis ? hypothesis : "");
  for (std::string word; words >> word;) {
    if (const auto spoken = spokenWord(word)) out.push_back({*spoken, 0, 0});
  }
  return out;
}

}  // namespace platform

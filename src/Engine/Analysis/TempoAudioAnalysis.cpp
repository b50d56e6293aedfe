/*
 * Decodes the first audio track to interleaved floats, folds each frame to mono and reduces the
 * signal to one RMS value per hop, from which the onset curve follows. `audioAnalysis` settles the
 * rate and channel count first, because the reader's output and the hop length in samples must
 * agree on them. It then pulls buffers one by one into an `EnergyEnvelope`, whose open window
 * lives on between buffers. Missing audio ends in an empty optional, while failures and
 * cancellation leave as exceptions.
 */
#include "Engine/Analysis/TempoAudioAnalysis.h"

#include <cmath>
#include <cstring>

#include "Localization/L10n.h"
#include "Platform/Json/SaturatingCast.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetReaderTrackOutput.h"
#include "Platform/Media/FormatDescription.h"
#include "Platform/System/Log.h"

namespace tamrin::TempoEstimator {

// `what_` is built from `errorDescription()`, which reads `kind_`, so `kind_` must stay declared
// before `what_`. Storing the text here lets `what()` return a pointer without building a string.
TempoError::TempoError(Case kind, std::string text)
    : kind_(kind), text_(std::move(text)), what_(errorDescription()) {}

std::string TempoError::errorDescription() const {
  constexpr std::string_view comment = "Tempo detection error";
  switch (kind_) {
    case Case::failed:
      return L10n::tr("Tempo detection couldn't analyze the audio.", L10n::kDefaultTable, comment);
    case Case::readerInitFailed:
      return L10n::tr("The audio couldn't be prepared for tempo detection.", L10n::kDefaultTable, comment);
    case Case::readerStartFailed:
      return L10n::tr("Tempo detection couldn't start reading the audio.", L10n::kDefaultTable, comment);
    case Case::readerFailed:
      return L10n::tr("The audio couldn't be read during tempo detection.", L10n::kDefaultTable, comment);
  }
  // Reached only by a value that is none of the enumerators.
  return {};
}

namespace {

const platform::Log& log() {
  static const platform::Log instance("TempoEstimator");
  return instance;
}

// Running RMS over windows of `samplesPerHop` frames; a window carries over buffer boundaries.
class EnergyEnvelope {
 public:
  // Room for 4096 windows, about 41 s at a hop of 0.01 s, before the vector has to grow.
  explicit EnergyEnvelope(std::int64_t samplesPerHop) : samplesPerHop_(samplesPerHop) { energy_.reserve(4096); }

  // `channels` must be at least 1, as it is both the stride and the divisor.
  void add(const float* interleaved, std::int64_t frames, int channels) {
    for (std::int64_t f = 0; f < frames; ++f) {
      const float* frame = interleaved + f * channels;
      float mono = 0;
      for (int c = 0; c < channels; ++c) mono += frame[c];
      // The mean of the channels, so opposite signals cancel: a stereo frame of 0.5 and -0.5
      // counts as silence.
      mono /= static_cast<float>(channels);
      sum_ += static_cast<double>(mono) * static_cast<double>(mono);
      // The equality test needs a hop of at least one sample; with 0 no window would ever close
      // here.
      if (++count_ == samplesPerHop_) flush();
    }
  }
  // The last, shorter window.
  std::vector<float> finish() {
    // With 480 samples per hop, 1000 frames give windows of 480, 480 and 40, hence three values.
    if (count_ > 0) flush();
    // Moves the values out, so the envelope is spent after this call.
    return std::move(energy_);
  }

 private:
  void flush() {
    // Divides by the frames really counted, so a short last window is not diluted. Both callers
    // make sure that `count_` is above zero.
    energy_.push_back(static_cast<float>(std::sqrt(sum_ / static_cast<double>(count_))));
    sum_ = 0;
    count_ = 0;
  }
  std::int64_t samplesPerHop_;
  double sum_ = 0;
  std::int64_t count_ = 0;
  std::vector<float> energy_;
};

// Keeps the length of `energy`; the first entry stays 0 because it has no predecessor. Energies
// 0.1, 0.5, 0.2 give onsets 0, 0.4, 0: only rises count.
std::vector<float> onsetOf(const std::vector<float>& energy) {
  std::vector<float> onset(energy.size(), 0.0f);
  for (std::size_t i = 1; i < energy.size(); ++i) onset[i] = std::max(0.0f, energy[i] - energy[i - 1]);
  return onset;
}

}  // namespace

platform::Task<std::optional<AudioAnalysis>> audioAnalysis(std::filesystem::path url, double hopSeconds) {
  // Written as a negation so that NaN is turned away too.
  if (!(hopSeconds > 0) || !std::isfinite(hopSeconds)) co_return std::nullopt;
  const platform::CancellationToken token = co_await platform::currentCancellation();
  const std::string name = url.filename().string();

  // The media layer's checked open: a regular file only, read through our own descriptor.
  const auto asset = platform::Asset::make(url);
  std::vector<std::shared_ptr<platform::AssetTrack>> tracks;
  try {
    tracks = asset->loadTracks(platform::kCMMediaType_Audio);
  } catch (const std::exception& error) {
    log().error("loading audio tracks failed for {}: {}", name, error.what());
    throw TempoError::readerInitFailed();
  }
  if (tracks.empty()) co_return std::nullopt;
  const auto& track = tracks.front();

  // These defaults stand when the track has no format description or the description reports zero.
  double sampleRate = 48000;
  int channels = 1;
  if (!track->formatDescriptions().empty()) {
    if (const auto& asbd = track->formatDescriptions().front()->audioStreamBasicDescription) {
      if (asbd->mSampleRate > 0) sampleRate = asbd->mSampleRate;
      if (asbd->mChannelsPerFrame != 0) channels = static_cast<int>(asbd->mChannelsPerFrame);
    }
  }
  // A hop too long to count in samples gives no envelope.
  const double rounded = std::round(sampleRate * hopSeconds);
  // 2^63 is the first double past the 64-bit range; the negated test also catches infinity.
  if (!(rounded < 0x1p63)) co_return std::nullopt;
  // 48000 Hz at 0.01 s gives 480 samples. A hop under half a sample rounds to 0 and is raised to
  // 1.
  const std::int64_t samplesPerHop = std::max<std::int64_t>(1, platform::saturatingInt64(rounded));

  std::shared_ptr<platform::AssetReader> reader;
  try {
    reader = platform::AssetReader::make(asset);
  } catch (const std::exception& error) {
    log().error("creating audio reader failed for {}: {}", name, error.what());
    throw TempoError::readerInitFailed();
  }
  auto settings = platform::AudioOutputSettings::interleavedFloat32();
  // The rate and layout the envelope counts with, whatever the decoder's native ones are.
  settings.sampleRate = sampleRate;
  settings.numberOfChannels = channels;
  auto output = platform::AssetReaderTrackOutput::make(track, settings);
  if (!output || !reader->canAddOutput(*output)) throw TempoError::readerInitFailed();
  // The samples are only read and copied into `floats`, so the output need not hand out private
  // copies.
  output->alwaysCopiesSampleData = false;
  reader->addOutput(output);
  if (!reader->startReading()) {
    const auto error = reader->error();
    log().error("tempo reader start failed for {}: {}", name, error ? error->description() : "couldn't start reading");
    throw TempoError::readerStartFailed();
  }

  EnergyEnvelope envelope(samplesPerHop);
  std::int64_t framesRead = 0;
  std::vector<float> floats;
  while (reader->status() == platform::AssetReaderStatus::reading) {
    const auto sample = output->copyNextSampleBuffer();
    // No buffer means the end or a failure; the status check after the loop tells them apart.
    if (!sample) break;
    if (token.isCancelled()) {
      reader->cancelReading();
      throw platform::CancellationError();
    }
    const auto& bytes = sample->dataBuffer();
    if (bytes.size() < 4) continue;
    floats.assign(bytes.size() / 4, 0.0f);
    std::memcpy(floats.data(), bytes.data(), floats.size() * sizeof(float));
    // Whole frames only: 7 floats in stereo count as 3 frames.
    const auto frames = static_cast<std::int64_t>(floats.size()) / channels;
    framesRead += frames;
    envelope.add(floats.data(), frames, channels);
  }
  // Tested before cancellation, so a failed reader is reported as such even if the task was
  // cancelled meanwhile.
  if (reader->status() == platform::AssetReaderStatus::failed) {
    const auto error = reader->error();
    log().error("tempo reader failed for {}: {}", name, error ? error->description() : "reader failed");
    throw TempoError::readerFailed();
  }
  // Catches a cancellation that arrived after the last check inside the loop, so no result is
  // returned for it.
  if (token.isCancelled()) {
    if (reader->status() == platform::AssetReaderStatus::reading) reader->cancelReading();
    throw platform::CancellationError();
  }
  std::vector<float> energy = envelope.finish();
  if (energy.empty()) co_return std::nullopt;
  AudioAnalysis analysis;
  // Must come before the next line, which empties `energy`.
  analysis.onset = onsetOf(energy);
  analysis.energy = std::move(energy);
  analysis.hopSeconds = hopSeconds;
  // Measured from decoded frames: 480000 at 48000 Hz make 10 s.
  analysis.durationSeconds = static_cast<double>(framesRead) / sampleRate;
  co_return analysis;
}

}  // namespace tamrin::TempoEstimator

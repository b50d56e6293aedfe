#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Platform/Media/AssetReaderOutput.h"
#include "Platform/Media/AudioMix.h"
#include "Platform/Media/MutableComposition.h"

namespace platform {

// The mixed audio of a composition's audio tracks as interleaved float PCM (48 kHz stereo
// unless the settings choose), from the reader's range start (else zero) to its end (else the
// composition's duration), in exact samples. Each track follows its segments: sources decoded in
// order, empty segments silent, scaled segments stretched by the track's pitch algorithm (the
// mix's, else this output's); gains from the audio mix, then a plain sum without a limiter.
class AssetReaderAudioMixOutput : public AssetReaderOutput {
 public:
  // nullptr for settings that are not float PCM, a rate outside 8 k…192 kHz, 1…8 channels, or
  // a track that is not audio.
  static std::shared_ptr<AssetReaderAudioMixOutput> make(std::vector<std::shared_ptr<MutableCompositionTrack>> audioTracks,
                                                         AudioOutputSettings settings);
  ~AssetReaderAudioMixOutput() override;

  std::shared_ptr<const AudioMix> audioMix;
  std::string audioTimePitchAlgorithm = AVAudioTimePitchAlgorithmSpectral;

  const std::vector<std::shared_ptr<MutableCompositionTrack>>& audioTracks() const { return tracks_; }
  FourCharCode mediaType() const override { return kCMMediaType_Audio; }
  std::shared_ptr<SampleBuffer> copyNextSampleBuffer() override;

  struct Pipeline;

 private:
  AssetReaderAudioMixOutput(std::vector<std::shared_ptr<MutableCompositionTrack>> tracks, int rate, int channels);
  void start(AssetReader& reader) override;
  bool belongsTo(const AssetReader& reader) const override;

  std::vector<std::shared_ptr<MutableCompositionTrack>> tracks_;
  int rate_, channels_;
  std::weak_ptr<AssetReader> reader_;
  std::unique_ptr<Pipeline> pipeline_;
};

}  // namespace platform

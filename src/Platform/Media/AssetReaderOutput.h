#pragma once

#include <memory>
#include <optional>

#include "Platform/Media/FourCharCode.h"
#include "Platform/Media/SampleBuffer.h"

namespace platform {

class AssetReader;

// Audio output settings as the platform's keys; an absent member means "the track's own".
struct AudioOutputSettings {
  std::optional<FourCharCode> formatID;  // only kAudioFormatLinearPCM (float32 interleaved) is produced
  std::optional<double> sampleRate;
  std::optional<int> numberOfChannels;
  // The sample layout keys: only 32-bit little-endian interleaved float is produced, so any
  // other value makes the settings unusable.
  std::optional<int> linearPCMBitDepth;
  std::optional<bool> linearPCMIsFloat;
  std::optional<bool> linearPCMIsBigEndian;
  std::optional<bool> linearPCMIsNonInterleaved;

  // Interleaved 32-bit little-endian float PCM with every layout key set, at the track's own
  // rate and channel count unless the caller sets them.
  static AudioOutputSettings interleavedFloat32() {
    AudioOutputSettings settings;
    settings.formatID = kAudioFormatLinearPCM;
    settings.linearPCMBitDepth = 32;
    settings.linearPCMIsFloat = true;
    settings.linearPCMIsBigEndian = false;
    settings.linearPCMIsNonInterleaved = false;
    return settings;
  }
  bool operator==(const AudioOutputSettings&) const = default;
};

// One stream of samples from an AssetReader. Add it before reading starts; take samples with
// copyNextSampleBuffer on one thread at a time.
class AssetReaderOutput {
 public:
  virtual ~AssetReaderOutput() = default;
  virtual FourCharCode mediaType() const = 0;
  // nullptr at the end, after a failure (the reader's status and error tell which) or a cancel.
  virtual std::shared_ptr<SampleBuffer> copyNextSampleBuffer() = 0;

  // Accepted for callers written against the platform; samples are never shared with other
  // consumers, so copying would change nothing.
  bool alwaysCopiesSampleData = true;

 protected:
  friend class AssetReader;
  // Called by the reader when reading starts; throws MediaError.
  virtual void start(AssetReader& reader) = 0;
  virtual bool belongsTo(const AssetReader& reader) const = 0;
};

}  // namespace platform

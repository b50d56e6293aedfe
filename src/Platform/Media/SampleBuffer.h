#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/CoreMedia/CMTime.h"
#include "Platform/Media/FormatDescription.h"
#include "Platform/Media/PixelBuffer.h"

namespace platform {

inline constexpr const char* kCMSampleAttachmentKey_NotSync = "NotSync";

struct CMSampleTimingInfo {
  CMTime duration = kCMTimeInvalid;
  CMTime presentationTimeStamp = kCMTimeInvalid;
  CMTime decodeTimeStamp = kCMTimeInvalid;
  bool operator==(const CMSampleTimingInfo&) const = default;
};

// One unit handed between readers, codecs and writers: a decoded image, interleaved float PCM,
// or compressed bytes, with its timing (any of which may be invalid) and format description.
// Immutable after creation except for its attachments; not thread-safe.
class SampleBuffer {
 public:
  static std::shared_ptr<SampleBuffer> makeWithImage(std::shared_ptr<PixelBuffer> image,
                                                     std::shared_ptr<const FormatDescription> description,
                                                     const CMSampleTimingInfo& timing);
  // `sampleCount` samples in `bytes`: frames of PCM, or compressed samples (usually one).
  static std::shared_ptr<SampleBuffer> makeWithData(std::vector<std::uint8_t> bytes,
                                                    std::shared_ptr<const FormatDescription> description,
                                                    std::int64_t sampleCount, const CMSampleTimingInfo& timing);

  CMTime presentationTimeStamp() const { return timing_.presentationTimeStamp; }
  CMTime decodeTimeStamp() const { return timing_.decodeTimeStamp; }
  CMTime duration() const { return timing_.duration; }
  const CMSampleTimingInfo& timing() const { return timing_; }
  std::int64_t numSamples() const { return sampleCount_; }
  const std::shared_ptr<PixelBuffer>& imageBuffer() const { return image_; }
  const std::vector<std::uint8_t>& dataBuffer() const { return bytes_; }
  const std::shared_ptr<const FormatDescription>& formatDescription() const { return description_; }

  // Per-sample attachments ("NotSync"…); absent until created.
  const std::optional<std::map<std::string, AttachmentValue>>& sampleAttachments() const { return sampleAttachments_; }
  // nullptr when absent and not asked to create them.
  std::map<std::string, AttachmentValue>* sampleAttachments(bool createIfNecessary);
  bool isSync() const;

  // Priming at the start of passed-through compressed audio that a decoder drops.
  CMTime trimDurationAtStart() const { return trimAtStart_; }
  void setTrimDurationAtStart(const CMTime& duration) { trimAtStart_ = duration; }

 private:
  SampleBuffer() = default;
  CMSampleTimingInfo timing_;
  std::int64_t sampleCount_ = 0;
  std::shared_ptr<PixelBuffer> image_;
  std::vector<std::uint8_t> bytes_;
  std::shared_ptr<const FormatDescription> description_;
  std::optional<std::map<std::string, AttachmentValue>> sampleAttachments_;
  CMTime trimAtStart_ = kCMTimeInvalid;
};

}  // namespace platform

/*
 * Builds samples holding either an image or a byte vector, and answers for their attachments. The
 * factories are the only way in and return null when their one check fails. The attachment map is
 * an optional that stays empty until asked for, and isSync reads it without creating it.
 */
#include "Platform/Media/SampleBuffer.h"

namespace platform {

std::shared_ptr<SampleBuffer> SampleBuffer::makeWithImage(std::shared_ptr<PixelBuffer> image,
                                                          std::shared_ptr<const FormatDescription> description,
                                                          const CMSampleTimingInfo& timing) {
  if (!image) return nullptr;
  std::shared_ptr<SampleBuffer> sample(new SampleBuffer());
  sample->image_ = std::move(image);
  sample->description_ = std::move(description);
  sample->timing_ = timing;
  sample->sampleCount_ = 1;
  return sample;
}

std::shared_ptr<SampleBuffer> SampleBuffer::makeWithData(std::vector<std::uint8_t> bytes,
                                                         std::shared_ptr<const FormatDescription> description,
                                                         std::int64_t sampleCount, const CMSampleTimingInfo& timing) {
  // Zero samples are accepted; only a negative count is refused.
  if (sampleCount < 0) return nullptr;
  std::shared_ptr<SampleBuffer> sample(new SampleBuffer());
  sample->bytes_ = std::move(bytes);
  sample->description_ = std::move(description);
  sample->sampleCount_ = sampleCount;
  sample->timing_ = timing;
  return sample;
}

std::map<std::string, AttachmentValue>* SampleBuffer::sampleAttachments(bool createIfNecessary) {
  // An existing map is left alone, since emplace would replace it with an empty one.
  if (!sampleAttachments_ && createIfNecessary) sampleAttachments_.emplace();
  return sampleAttachments_ ? &*sampleAttachments_ : nullptr;
}

bool SampleBuffer::isSync() const {
  if (!sampleAttachments_) return true;
  const auto it = sampleAttachments_->find(kCMSampleAttachmentKey_NotSync);
  if (it == sampleAttachments_->end()) return true;
  // Only a NotSync value that reads as true gives false here; one that attachmentBool cannot read
  // counts as sync, like a missing key.
  return !attachmentBool(it->second).value_or(false);
}

}  // namespace platform

/*
 * Carries compressed bytes from a raw block into a sample buffer, reporting failures as status
 * codes. A block is created zeroed, filled or read through range-checked copies, and finally given
 * to CMSampleBufferCreateReady, which moves its bytes out and marks it as handed on. From then on
 * the block is empty, so later copies return the empty-block status and a second hand-on is
 * refused.
 */
#include "Platform/Media/BlockBuffer.h"

#include <cstring>
#include <new>

namespace platform {

OSStatus CMBlockBufferCreateWithMemoryBlock(std::size_t blockLength, std::uint32_t, std::shared_ptr<CMBlockBuffer>* out) {
  if (!out) return kCMBlockBufferBadPointerParameterErr;
  if (blockLength == 0) return kCMBlockBufferBadLengthParameterErr;
  try {
    auto block = std::make_shared<CMBlockBuffer>();
    block->bytes_.resize(blockLength);
    *out = std::move(block);
  } catch (const std::bad_alloc&) {
    return kCMBlockBufferBlockAllocationFailedErr;
  } catch (const std::length_error&) {
    // resize throws length_error, not bad_alloc, for a length beyond what a vector can hold;
    // callers see one status for both.
    return kCMBlockBufferBlockAllocationFailedErr;
  }
  return kCMBlockBufferNoErr;
}

namespace {
OSStatus checkRange(const CMBlockBuffer& block, std::size_t offset, std::size_t length) {
  if (block.dataLength() == 0) return kCMBlockBufferEmptyBBufErr;
  if (offset > block.dataLength()) return kCMBlockBufferBadOffsetParameterErr;
  // Comparing with the remainder avoids a sum that could wrap, and the offset check above keeps
  // the subtraction from going below zero. In a 10-byte block at offset 8, length 2 passes and 3
  // fails.
  if (length > block.dataLength() - offset) return kCMBlockBufferBadLengthParameterErr;
  return kCMBlockBufferNoErr;
}
}  // namespace

OSStatus CMBlockBufferReplaceDataBytes(const void* source, CMBlockBuffer& destination, std::size_t offset,
                                       std::size_t length) {
  if (!source && length > 0) return kCMBlockBufferBadPointerParameterErr;
  if (const OSStatus status = checkRange(destination, offset, length)) return status;
  // A null source is accepted with length 0, and memcpy must not be given a null pointer even
  // then.
  if (length > 0) std::memcpy(destination.bytes_.data() + offset, source, length);
  return kCMBlockBufferNoErr;
}

OSStatus CMBlockBufferCopyDataBytes(const CMBlockBuffer& source, std::size_t offset, std::size_t length, void* destination) {
  if (!destination && length > 0) return kCMBlockBufferBadPointerParameterErr;
  if (const OSStatus status = checkRange(source, offset, length)) return status;
  if (length > 0) std::memcpy(destination, source.bytes_.data() + offset, length);
  return kCMBlockBufferNoErr;
}

OSStatus CMSampleBufferCreateReady(const std::shared_ptr<CMBlockBuffer>& dataBuffer,
                                   std::shared_ptr<const FormatDescription> formatDescription, std::int64_t numSamples,
                                   const std::vector<CMSampleTimingInfo>& timing, const std::vector<std::size_t>& sizes,
                                   std::shared_ptr<SampleBuffer>* out) {
  if (!out || !dataBuffer) return kCMSampleBufferError_RequiredParameterMissing;
  if (dataBuffer->handedOn_) return kCMSampleBufferError_AlreadyHasDataBuffer;
  if (numSamples < 1) return kCMSampleBufferError_InvalidEntryCount;
  // As numSamples is at least 1 here, an empty timing list fails too, so timing.front() below has
  // an element.
  if (timing.size() != 1 && static_cast<std::int64_t>(timing.size()) != numSamples)
    return kCMSampleBufferError_InvalidEntryCount;
  if (!sizes.empty()) {
    if (sizes.size() != 1 && static_cast<std::int64_t>(sizes.size()) != numSamples)
      return kCMSampleBufferError_InvalidEntryCount;
    std::size_t total = 0;
    for (const std::size_t size : sizes) total += size;
    // A single size applies to every sample: size 4 with 100 samples needs a 400-byte block.
    if (sizes.size() == 1) total = sizes.front() * static_cast<std::size_t>(numSamples);
    if (total != dataBuffer->dataLength()) return kCMSampleBufferError_InvalidEntryCount;
  }
  try {
    *out = SampleBuffer::makeWithData(std::move(dataBuffer->bytes_), std::move(formatDescription), numSamples,
                                      timing.front());
  } catch (const std::bad_alloc&) {
    return kCMSampleBufferError_AllocationFailed;
  }
  dataBuffer->bytes_.clear();
  dataBuffer->handedOn_ = true;
  return noErr;
}

}  // namespace platform

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/Media/FourCharCode.h"
#include "Platform/Media/FormatDescription.h"
#include "Platform/Media/SampleBuffer.h"

namespace platform {

inline constexpr OSStatus kCMBlockBufferNoErr = 0;
inline constexpr OSStatus kCMBlockBufferStructureAllocationFailedErr = -12700;
inline constexpr OSStatus kCMBlockBufferBlockAllocationFailedErr = -12701;
inline constexpr OSStatus kCMBlockBufferBadOffsetParameterErr = -12703;
inline constexpr OSStatus kCMBlockBufferBadLengthParameterErr = -12704;
inline constexpr OSStatus kCMBlockBufferBadPointerParameterErr = -12705;
inline constexpr OSStatus kCMBlockBufferEmptyBBufErr = -12706;

inline constexpr OSStatus kCMSampleBufferError_AllocationFailed = -12730;
inline constexpr OSStatus kCMSampleBufferError_RequiredParameterMissing = -12731;
inline constexpr OSStatus kCMSampleBufferError_AlreadyHasDataBuffer = -12732;
inline constexpr OSStatus kCMSampleBufferError_InvalidEntryCount = -12738;

// One contiguous block of memory that a compressed sample is carried in, allocated by the
// platform when created. Not thread-safe.
class CMBlockBuffer {
 public:
  std::size_t dataLength() const { return bytes_.size(); }
  const std::uint8_t* data() const { return bytes_.data(); }

 private:
  friend OSStatus CMBlockBufferCreateWithMemoryBlock(std::size_t, std::uint32_t, std::shared_ptr<CMBlockBuffer>*);
  friend OSStatus CMSampleBufferCreateReady(const std::shared_ptr<CMBlockBuffer>&, std::shared_ptr<const FormatDescription>,
                                            std::int64_t, const std::vector<CMSampleTimingInfo>&,
                                            const std::vector<std::size_t>&, std::shared_ptr<SampleBuffer>*);
  friend OSStatus CMBlockBufferReplaceDataBytes(const void*, CMBlockBuffer&, std::size_t, std::size_t);
  friend OSStatus CMBlockBufferCopyDataBytes(const CMBlockBuffer&, std::size_t, std::size_t, void*);
  std::vector<std::uint8_t> bytes_;
  bool handedOn_ = false;
};

// A block of `blockLength` bytes (zeroed), the memory allocated here; flags are accepted and
// ignored. A zero length gives kCMBlockBufferBadLengthParameterErr, a failed allocation
// kCMBlockBufferBlockAllocationFailedErr.
OSStatus CMBlockBufferCreateWithMemoryBlock(std::size_t blockLength, std::uint32_t flags,
                                            std::shared_ptr<CMBlockBuffer>* blockBufferOut);
// Copies `dataLength` bytes from `source` into the block at `offsetIntoDestination`; a range
// outside the block gives kCMBlockBufferBadOffsetParameterErr / BadLengthParameterErr.
OSStatus CMBlockBufferReplaceDataBytes(const void* source, CMBlockBuffer& destination, std::size_t offsetIntoDestination,
                                       std::size_t dataLength);
// Copies `dataLength` bytes of the block from `offsetToData` out to `destination`.
OSStatus CMBlockBufferCopyDataBytes(const CMBlockBuffer& source, std::size_t offsetToData, std::size_t dataLength,
                                    void* destination);

// A ready sample buffer over the block: `numSamples` samples whose sizes add up to the block's
// length, with one timing entry for all or one per sample. The block's bytes move into the
// sample buffer; the block cannot be handed on twice (kCMSampleBufferError_AlreadyHasDataBuffer).
OSStatus CMSampleBufferCreateReady(const std::shared_ptr<CMBlockBuffer>& dataBuffer,
                                   std::shared_ptr<const FormatDescription> formatDescription, std::int64_t numSamples,
                                   const std::vector<CMSampleTimingInfo>& sampleTimingArray,
                                   const std::vector<std::size_t>& sampleSizeArray,
                                   std::shared_ptr<SampleBuffer>* sampleBufferOut);

}  // namespace platform

/*
 * Checks the status codes and the stored bytes of block buffers, and of the samples and format
 * descriptions built from plain data. A block is created with a fixed length, filled by offset and
 * length, then either copied out or handed to a sample. Handing over works once per block, so the
 * order of calls matters in the sample test. Results come back through the last argument, while
 * the return value tells success from the kind of refusal.
 */
#include <gtest/gtest.h>

#include <array>

#include "Platform/Media/BlockBuffer.h"
#include "Platform/Media/FormatDescriptionCreation.h"

namespace platform {
namespace {

TEST(BlockBuffer, ReplaceAndCopyStayInsideTheBlock) {
  std::shared_ptr<CMBlockBuffer> block;
  ASSERT_EQ(CMBlockBufferCreateWithMemoryBlock(4, 0, &block), kCMBlockBufferNoErr);
  ASSERT_EQ(block->dataLength(), 4u);
  // Three bytes written at offset 1 fill the block exactly to its end. Byte 0 is never written and
  // has to read as 0, while the 9s in `out` show that the copy replaced all four.
  const std::array<std::uint8_t, 3> bytes{1, 2, 3};
  EXPECT_EQ(CMBlockBufferReplaceDataBytes(bytes.data(), *block, 1, 3), kCMBlockBufferNoErr);
  std::array<std::uint8_t, 4> out{9, 9, 9, 9};
  EXPECT_EQ(CMBlockBufferCopyDataBytes(*block, 0, 4, out.data()), kCMBlockBufferNoErr);
  EXPECT_EQ(out, (std::array<std::uint8_t, 4>{0, 1, 2, 3}));

  struct Case {
    std::size_t offset, length;
    OSStatus status;
  };
  // Against a length of 4: offset 2 plus 3 bytes ends at 5, a bad length; offset 5 lies beyond the
  // end, a bad offset even for no bytes; offset 4 with no bytes is the end itself and is accepted.
  for (const Case& c : {Case{2, 3, kCMBlockBufferBadLengthParameterErr}, Case{5, 0, kCMBlockBufferBadOffsetParameterErr},
                        Case{4, 0, kCMBlockBufferNoErr}}) {
    EXPECT_EQ(CMBlockBufferReplaceDataBytes(bytes.data(), *block, c.offset, c.length), c.status) << c.offset;
    EXPECT_EQ(CMBlockBufferCopyDataBytes(*block, c.offset, c.length, out.data()), c.status) << c.offset;
  }
  std::shared_ptr<CMBlockBuffer> empty;
  EXPECT_EQ(CMBlockBufferCreateWithMemoryBlock(0, 0, &empty), kCMBlockBufferBadLengthParameterErr);
  EXPECT_EQ(empty, nullptr);
}

TEST(BlockBuffer, ReadySampleTakesTheBytesOnceAndChecksSizes) {
  std::shared_ptr<CMBlockBuffer> block;
  ASSERT_EQ(CMBlockBufferCreateWithMemoryBlock(3, 0, &block), noErr);
  const std::array<std::uint8_t, 3> bytes{7, 8, 9};
  ASSERT_EQ(CMBlockBufferReplaceDataBytes(bytes.data(), *block, 0, 3), noErr);
  // Three different times, so the comparison below would notice two of them swapped.
  const CMSampleTimingInfo timing{kCMTimeInvalid, CMTimeMake(3, 25), CMTimeMake(1, 25)};
  std::shared_ptr<SampleBuffer> sample;
  // The refusals come first, because a success uses the block up. One size claims 4 bytes where
  // the block has 3; the next call has one sample but no timing. The success after them shows that
  // a refused call leaves the block usable.
  EXPECT_EQ(CMSampleBufferCreateReady(block, nullptr, 1, {timing}, {4}, &sample), kCMSampleBufferError_InvalidEntryCount);
  EXPECT_EQ(CMSampleBufferCreateReady(block, nullptr, 1, {}, {3}, &sample), kCMSampleBufferError_InvalidEntryCount);
  ASSERT_EQ(CMSampleBufferCreateReady(block, nullptr, 1, {timing}, {3}, &sample), noErr);
  EXPECT_EQ(sample->dataBuffer(), (std::vector<std::uint8_t>{7, 8, 9}));
  EXPECT_EQ(sample->timing(), timing);
  EXPECT_TRUE(sample->isSync());
  // Same arguments as the call that succeeded, so only the block's earlier use can be the reason
  // for this refusal.
  std::shared_ptr<SampleBuffer> again;
  EXPECT_EQ(CMSampleBufferCreateReady(block, nullptr, 1, {timing}, {3}, &again), kCMSampleBufferError_AlreadyHasDataBuffer);
}

TEST(FormatDescriptionCreation, VideoAndAudioDescriptionsKeepWhatTheyAreGiven) {
  FormatDescriptionExtensions extensions;
  // Goes in under an extension key and is read back through `colorTags()`, whereas the atom below
  // comes back as the same bytes.
  extensions.values[kCMFormatDescriptionExtension_FullRangeVideo] = false;
  extensions.sampleDescriptionExtensionAtoms["vpcC"] = {1, 0, 0, 0};
  std::shared_ptr<const FormatDescription> video;
  ASSERT_EQ(CMVideoFormatDescriptionCreate(kCMVideoCodecType_VP9, 320, 240, extensions, &video), noErr);
  EXPECT_EQ(fourCharCodeString(video->mediaSubType), "vp09");
  EXPECT_EQ(video->dimensions, (CMVideoDimensions{320, 240}));
  EXPECT_EQ(video->extensionAtoms.at("vpcC"), (std::vector<std::uint8_t>{1, 0, 0, 0}));
  EXPECT_EQ(video->colorTags().fullRangeVideo, false);
  // `video` still holds the earlier description here, so just the status is checked.
  EXPECT_EQ(CMVideoFormatDescriptionCreate(kCMVideoCodecType_VP9, 0, 240, extensions, &video),
            kCMFormatDescriptionError_InvalidParameter);

  AudioStreamBasicDescription asbd;
  asbd.mSampleRate = 48000;
  asbd.mFormatID = kAudioFormatMPEG4AAC;
  asbd.mFramesPerPacket = 1024;
  asbd.mChannelsPerFrame = 2;
  std::shared_ptr<const FormatDescription> audio;
  ASSERT_EQ(CMAudioFormatDescriptionCreate(asbd, {0x11, 0x90}, &audio), noErr);
  EXPECT_EQ(audio->mediaType, kCMMediaType_Audio);
  EXPECT_EQ(audio->audioStreamBasicDescription, asbd);
  EXPECT_EQ(audio->magicCookie, (std::vector<std::uint8_t>{0x11, 0x90}));
  // Changed only after the comparison above, which uses `asbd` as its expected value.
  asbd.mChannelsPerFrame = 0;
  EXPECT_EQ(CMAudioFormatDescriptionCreate(asbd, {}, &audio), kCMFormatDescriptionError_InvalidParameter);
}

}  // namespace
}  // namespace platform

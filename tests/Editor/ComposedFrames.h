/*
 * Renders a built composition through an asset reader and passes the frames to a callback in
 * reading order, numbered from zero. The output and the time range are set before reading starts,
 * and the pixel buffer is handed over by reference for the duration of the call.
 */
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "Engine/Composition/CompositionBuilder.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetReaderVideoCompositionOutput.h"
#include "Platform/Media/SampleBuffer.h"

namespace tamrin::test {

// Reads the frames a build composes over `range` as BGRA, one at a time; returns how many came.
inline int forEachComposedFrame(const BuiltComposition& built, const platform::CMTimeRange& range,
                                const std::function<void(int, const platform::PixelBuffer&)>& frame) {
  auto reader =
      platform::AssetReader::make(std::const_pointer_cast<const platform::MutableComposition>(built.composition()));
  auto output = platform::AssetReaderVideoCompositionOutput::make(
      built.composition()->tracks(platform::kCMMediaType_Video), {platform::kCVPixelFormatType_32BGRA, {}, {}, {}});
  output->videoComposition = built.videoComposition();
  reader->addOutput(output);
  reader->setTimeRange(range);
  EXPECT_TRUE(reader->startReading());
  int count = 0;
  while (const auto sample = output->copyNextSampleBuffer()) frame(count++, *sample->imageBuffer());
  // The loop ends on a missing sample, whether the range is finished or reading broke off; the
  // status tells the two apart.
  EXPECT_NE(reader->status(), platform::AssetReaderStatus::failed)
      << (reader->error() ? reader->error()->what() : "");
  return count;
}

}  // namespace tamrin::test

// The reel benchmarks' export loop: a reader's video and audio outputs appended to a writer's
// inputs on queues of their own, as an export runs it, then the movie finished.
#pragma once

#include <future>
#include <memory>
#include <stdexcept>

#include "Platform/Concurrency/DispatchQueue.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetReaderOutput.h"
#include "Platform/Media/AssetWriter.h"
#include "Platform/Media/SampleBuffer.h"

namespace tamrin::bench {

// Both readers' outputs must be added and the writer's inputs too; starts both, throws on failure.
inline void pumpIntoWriter(platform::AssetReader& reader, platform::AssetReaderOutput& videoOut,
                           platform::AssetReaderOutput& audioOut, platform::AssetWriter& writer,
                           platform::AssetWriterInputPixelBufferAdaptor& adaptor, platform::AssetWriterInput& audioIn) {
  using namespace platform;
  if (!reader.startReading() || !writer.startWriting()) throw std::runtime_error("could not start");
  writer.startSessionAtSourceTime(kCMTimeZero);
  auto& videoIn = *adaptor.assetWriterInput();
  std::promise<void> videoDone, audioDone;
  bool videoFinished = false, audioFinished = false;
  auto videoQueue = std::make_shared<DispatchQueue>("bench.video");
  auto audioQueue = std::make_shared<DispatchQueue>("bench.audio");
  videoIn.requestMediaDataWhenReady(videoQueue, [&] {
    while (!videoFinished && videoIn.isReadyForMoreMediaData()) {
      auto sample = videoOut.copyNextSampleBuffer();
      if (!sample || !adaptor.appendPixelBuffer(sample->imageBuffer(), sample->presentationTimeStamp())) {
        videoFinished = true;
        videoIn.markAsFinished();
        videoDone.set_value();
        return;
      }
    }
  });
  audioIn.requestMediaDataWhenReady(audioQueue, [&] {
    while (!audioFinished && audioIn.isReadyForMoreMediaData()) {
      auto sample = audioOut.copyNextSampleBuffer();
      if (!sample || !audioIn.append(sample)) {
        audioFinished = true;
        audioIn.markAsFinished();
        audioDone.set_value();
        return;
      }
    }
  });
  videoDone.get_future().wait();
  audioDone.get_future().wait();
  if (reader.status() != AssetReaderStatus::completed)
    throw std::runtime_error(reader.error() ? reader.error()->what() : "reading failed");
  std::promise<void> finished;
  writer.finishWriting([&] { finished.set_value(); });
  finished.get_future().wait();
  if (writer.status() != AssetWriterStatus::completed)
    throw std::runtime_error(writer.error() ? writer.error()->what() : "writing failed");
}

}  // namespace tamrin::bench

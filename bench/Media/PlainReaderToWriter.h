/*
 * Copies a reader's video and audio into a writer on two queues, one per medium, while the calling
 * thread waits. Each queue pulls samples as long as its input takes more, and fulfils a promise
 * when its stream ends. Once both have ended, the reader's status is checked, then the movie is
 * finished and the writer's status checked.
 */
#pragma once

// The plain reader-to-writer loop the export benchmarks measure against: both drains straight
// from the reader's outputs into the writer's inputs, nothing in between. Throws when a side fails.

#include <future>
#include <memory>
#include <stdexcept>

#include "Platform/Concurrency/DispatchQueue.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetReaderOutput.h"
#include "Platform/Media/AssetWriter.h"

namespace reel {

inline void plainReaderToWriter(platform::AssetReader& reader, platform::AssetReaderOutput& videoOut,
                                platform::AssetReaderOutput& audioOut, platform::AssetWriter& writer,
                                platform::AssetWriterInputPixelBufferAdaptor& adaptor,
                                platform::AssetWriterInput& audioIn) {
  using namespace platform;
  auto& videoIn = *adaptor.assetWriterInput();
  if (!reader.startReading() || !writer.startWriting()) throw std::runtime_error("could not start");
  writer.startSessionAtSourceTime(kCMTimeZero);
  std::promise<void> videoDone, audioDone;
  // Each flag belongs to one queue's callback. It keeps a repeated callback from fulfilling the
  // promise twice, which would throw.
  bool videoFinished = false, audioFinished = false;
  auto videoQueue = std::make_shared<DispatchQueue>("bench.video");
  auto audioQueue = std::make_shared<DispatchQueue>("bench.audio");
  videoIn.requestMediaDataWhenReady(videoQueue, [&] {
    while (!videoFinished && videoIn.isReadyForMoreMediaData()) {
      auto sample = videoOut.copyNextSampleBuffer();
      // No more samples and a refused append both end the drain here; neither is reported until
      // the status checks below.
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
  // The callbacks hold this function's locals by reference, so it has to stay here until both have
  // signalled.
  videoDone.get_future().wait();
  audioDone.get_future().wait();
  if (reader.status() != AssetReaderStatus::completed)
    throw std::runtime_error(reader.error() ? reader.error()->what() : "reading failed");
  // Finishing reports through a callback, so the writer's status is read only after that has run.
  std::promise<void> finished;
  writer.finishWriting([&] { finished.set_value(); });
  finished.get_future().wait();
  if (writer.status() != AssetWriterStatus::completed)
    throw std::runtime_error(writer.error() ? writer.error()->what() : "writing failed");
}

}  // namespace reel

#pragma once

// The objects of one HDR10 PQ run, shared by its set-up and feed (the export task), its drains
// (the writer's video and audio queues), the encoder's output and the flush worker.

#include <memory>
#include <mutex>
#include <optional>

#include "Engine/Export/VideoWriterPipeline.h"
#include "Platform/Concurrency/DispatchQueue.h"
#include "Platform/Media/AssetReaderAudioMixOutput.h"
#include "Platform/Media/AssetReaderVideoCompositionOutput.h"
#include "Platform/Media/AssetWriter.h"

namespace tamrin::VideoWriterPipeline::detail {

// The writer side's state. The underscore fields are shared under `lock`; `videoDone` and
// `audioDone` belong to one drain each; the inputs, the audio source and `writerStarted` are
// written by the export task before the drains that read them are requested.
struct HDR10StreamState {
  explicit HDR10StreamState(std::shared_ptr<platform::AssetWriter> writer) : writer(std::move(writer)) {}

  const std::shared_ptr<platform::AssetWriter> writer;
  std::shared_ptr<platform::AssetWriterInput> videoIn;
  std::shared_ptr<platform::AssetWriterInput> audioIn;
  std::shared_ptr<platform::AssetReaderAudioMixOutput> audioOut;
  std::shared_ptr<platform::AssetReader> audioReader;
  bool writerStarted = false;
  bool videoDone = false;
  bool audioDone = false;

  std::mutex lock;
  std::int64_t _videoFramesAppended = 0;
  std::int64_t _audioChunksAppended = 0;
  bool _audioDrainFailed = false;
  bool _drainFailed = false;
  bool _aborted = false;
  int _drainsExpected = 0;
  int _drainsExited = 0;

  template <class F>
  auto locked(F&& f) {
    std::lock_guard guard(lock);
    return f();
  }
};

struct HDR10Run {
  std::shared_ptr<CancelFlag> cancelled;
  Progress progress;
  Environment environment;
  bool trimToPresentationEnd = false;
  std::optional<platform::CMTimeRange> effectiveRange;
  double totalSeconds = 0;
  bool cancelledAtStart = false;
  platform::CancellationToken token;

  std::shared_ptr<platform::AssetReader> videoReader;
  std::shared_ptr<platform::AssetReaderVideoCompositionOutput> videoOut;
  std::shared_ptr<EncoderSession> session;
  std::shared_ptr<EncoderSessionLifetime> lifetime;
  std::shared_ptr<HDR10StreamState> state;
  std::shared_ptr<EncodedFrameFIFO> fifo;
  std::shared_ptr<InFlightPool> inFlight;
  std::shared_ptr<platform::DispatchQueue> videoQueue;
  std::shared_ptr<platform::DispatchQueue> audioQueue;

  const platform::Clock& clock() const { return *environment.clock; }
  long stallSeconds() const;
};

// The session is invalidated last, however the run ends.
struct InvalidateLast {
  std::shared_ptr<EncoderSessionLifetime> lifetime;
  ~InvalidateLast() { (void)lifetime->invalidateFromCaller(); }
};

// What the feed hands to the finish stage.
struct FeedResult {
  std::optional<ExportError> feedError;
  bool cancelled = false;
  std::int64_t framesFed = 0;
};

// Creates the writer's inputs from the first encoded sample and starts it; throws ExportError.
void startStreamingWriter(HDR10Run& run);
// Starts the writer once the FIFO holds a sample: `advanced` then, `idle` otherwise.
PermitProgress advanceStreamingWriter(HDR10Run& run);
void teardownReaders(HDR10Run& run);
// Closes the stream, waits for or aborts the drains, decides the outcome and finishes the file.
platform::Task<void> finishStream(std::shared_ptr<HDR10Run> run, FeedResult feed);

}  // namespace tamrin::VideoWriterPipeline::detail

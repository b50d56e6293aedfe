#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Concurrency/Executor.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/Geometry/CGAffineTransform.h"
#include "Platform/Media/AssetWriterSettings.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Media/SampleBuffer.h"

namespace platform {

class AssetWriter;

// One track of a movie being written: encoded from pixel buffers (video settings), from
// interleaved float PCM (AAC settings), or samples passed through as they are (no settings).
// Each input encodes on a thread of its own (started and joined by its writer) behind a short
// queue, so appending returns at once and readiness is the queue's back-pressure; a video input
// converts its frames for the encoder in the worker pool, so its thread only feeds the encoder.
// append, markAsFinished and the readiness calls are thread-safe.
class AssetWriterInput : public std::enable_shared_from_this<AssetWriterInput> {
 public:
  // nullptr for settings of the other media type. A passthrough input without a hint learns its
  // format from its first sample (the movie's header waits for it).
  static std::shared_ptr<AssetWriterInput> make(FourCharCode mediaType, AssetWriterOutputSettings outputSettings,
                                                std::shared_ptr<const FormatDescription> sourceFormatHint = nullptr);
  ~AssetWriterInput();

  FourCharCode mediaType() const { return mediaType_; }
  const AssetWriterOutputSettings& outputSettings() const { return settings_; }
  const std::shared_ptr<const FormatDescription>& sourceFormatHint() const { return hint_; }

  // Set before writing starts.
  bool expectsMediaDataInRealTime = false;
  CGAffineTransform transform = CGAffineTransformIdentity;
  std::int32_t mediaTimeScale = 0;  // 0: chosen from the first timestamps

  bool isReadyForMoreMediaData() const;
  // Runs `block` on `queue` whenever the input is ready, again and again while it stays ready,
  // until the input is marked finished or the writer stops.
  void requestMediaDataWhenReady(std::shared_ptr<Executor> queue, std::function<void()> block);
  // False when the input cannot take the sample (not writing, finished, wrong kind of sample).
  bool append(const std::shared_ptr<SampleBuffer>& sample);
  void markAsFinished();

  // Inside the writer only.
  struct Track;
  struct Item {
    std::shared_ptr<SampleBuffer> sample;
    std::shared_ptr<PixelBuffer> image;
    CMTime pts;
  };

 private:
  friend class AssetWriter;
  friend class AssetWriterInputPixelBufferAdaptor;
  AssetWriterInput(FourCharCode mediaType, AssetWriterOutputSettings settings,
                   std::shared_ptr<const FormatDescription> hint);
  bool appendItem(std::shared_ptr<SampleBuffer> sample, std::shared_ptr<PixelBuffer> image, CMTime pts);
  void schedule();
  // The input's thread: encodes what is queued until the input is finished and drained, or stopped.
  void run();
  void stop();
  bool isStopped() const;

  FourCharCode mediaType_;
  AssetWriterOutputSettings settings_;
  std::shared_ptr<const FormatDescription> hint_;
  std::weak_ptr<AssetWriter> writer_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Item> queue_;
  std::size_t capacity_ = 4;
  bool finished_ = false;
  bool stopped_ = false;
  double lastSeconds_ = -1e300;
  std::shared_ptr<Executor> requestQueue_;
  std::function<void()> requestBlock_;
  bool requestScheduled_ = false;
  std::unique_ptr<Track> track_;
};

// Appends pixel buffers with their times to a video input; its pool makes buffers in the
// attributes given (format and size).
class AssetWriterInputPixelBufferAdaptor {
 public:
  static std::shared_ptr<AssetWriterInputPixelBufferAdaptor> make(std::shared_ptr<AssetWriterInput> input,
                                                                  PixelBufferAttributes sourcePixelBufferAttributes);
  const std::shared_ptr<AssetWriterInput>& assetWriterInput() const { return input_; }
  const PixelBufferAttributes& sourcePixelBufferAttributes() const { return attributes_; }
  // nullptr until writing starts, or when the attributes lack a format or size.
  std::shared_ptr<PixelBufferPool> pixelBufferPool();
  bool appendPixelBuffer(const std::shared_ptr<PixelBuffer>& buffer, const CMTime& presentationTime);

 private:
  AssetWriterInputPixelBufferAdaptor(std::shared_ptr<AssetWriterInput> input, PixelBufferAttributes attributes)
      : input_(std::move(input)), attributes_(std::move(attributes)) {}
  std::shared_ptr<AssetWriterInput> input_;
  PixelBufferAttributes attributes_;
  std::mutex mutex_;
  std::shared_ptr<PixelBufferPool> pool_;
};

enum class AssetWriterStatus { unknown, writing, completed, failed, cancelled };

// Writes a QuickTime or MPEG-4 movie. The file is written under a temporary name in the
// destination folder and renamed into place when finishing succeeds; a failed or cancelled write
// leaves no file, and a write whose file was renamed into place has completed (a later cancel
// changes nothing). Cancelling never waits for the inputs' threads: only the finisher and the
// destructor join them. Session times shift by −start; encoded inputs drop frames outside
// [start, end), audio is cut to the exact sample, passthrough samples are kept.
class AssetWriter : public std::enable_shared_from_this<AssetWriter> {
 public:
  // Throws MediaError: invalidArgument for an unknown file type or an existing file at the URL,
  // fileNotFound when the folder does not exist.
  static std::shared_ptr<AssetWriter> make(std::filesystem::path outputURL, std::string fileType);
  ~AssetWriter();

  const std::filesystem::path& outputURL() const { return url_; }
  const std::string& outputFileType() const { return fileType_; }
  std::int32_t movieTimeScale = 0;  // 0: the muxer's default

  bool canAddInput(const AssetWriterInput& input) const;
  void addInput(std::shared_ptr<AssetWriterInput> input);
  const std::vector<std::shared_ptr<AssetWriterInput>>& inputs() const { return inputs_; }

  bool startWriting();
  void startSessionAtSourceTime(const CMTime& startTime);
  void endSessionAtSourceTime(const CMTime& endTime);
  // Finishes every input, writes the file and publishes it; `completion` runs on a thread of
  // the writer's own once the status is final.
  void finishWriting(std::function<void()> completion);
  // Stops, and removes what was written; returns at once, during finishing too.
  void cancelWriting();

  AssetWriterStatus status() const;
  std::optional<MediaError> error() const;

  struct Muxer;

 private:
  friend class AssetWriterInput;
  AssetWriter(std::filesystem::path url, std::string fileType, std::filesystem::path staging);
  void fail(const MediaError& error);
  void inputProgressed();
  double slowestOpenInputSeconds(const AssetWriterInput* except) const;
  void stopInputs();
  // The one place the inputs' threads are joined.
  void joinInputThreads();
  void finish();
  // Renames the staged movie into place unless the write stopped meanwhile; the final status.
  AssetWriterStatus publish(std::optional<MediaError> failure);
  void discardStaging();

  std::filesystem::path url_;
  std::string fileType_;
  std::filesystem::path staging_;
  std::atomic<bool> staged_{false};
  std::vector<std::shared_ptr<AssetWriterInput>> inputs_;
  mutable std::mutex mutex_;
  AssetWriterStatus status_ = AssetWriterStatus::unknown;
  std::optional<MediaError> error_;
  CMTime sessionStart_ = kCMTimeInvalid;
  CMTime sessionEnd_ = kCMTimeInvalid;
  std::unique_ptr<Muxer> muxer_;
  std::mutex joinMutex_;
  std::vector<std::thread> inputThreads_;
  std::thread finisher_;
};

}  // namespace platform

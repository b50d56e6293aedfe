#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Remux/MP4Muxer.h"
#include "Platform/Concurrency/Clock.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/Media/FormatDescription.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Media/SampleBuffer.h"

namespace tamrin {

// Encodes the constant-rate frames of a transcode as HEVC Main (libx265, 8-bit, no frame
// reordering) and keeps the encoded frames in memory as MP4 samples with the hvcC of the first
// frame that has one. At most 24 frames are inside the encoder at once; a frame that waits 30 s
// for room fails the encode instead of hanging. The quality value is the encoder's constant rate
// factor through the platform: 0.85 → CRF 19, 0.65 → CRF 24, 0.5 → CRF 28.
class HEVCEncoder : public std::enable_shared_from_this<HEVCEncoder> {
 public:
  using OutputHandler = std::function<void(platform::OSStatus status, std::shared_ptr<platform::SampleBuffer> sample)>;
  using FormatObserver =
      std::function<void(std::shared_ptr<const platform::FormatDescription> format, const std::string& stage)>;

  // The compression session the encoder drives; the platform's by default, another in tests.
  class Session {
   public:
    virtual ~Session() = default;
    virtual platform::OSStatus encodeFrame(std::shared_ptr<platform::PixelBuffer> image, const platform::CMTime& pts,
                                           const platform::CMTime& duration, OutputHandler handler) = 0;
    virtual platform::OSStatus completeFrames() = 0;
    virtual void invalidate() = 0;
  };
  // The platform's session for the size, set up for the quality; nullptr when it cannot be made.
  static std::unique_ptr<Session> makeCompressionSession(std::int32_t width, std::int32_t height, float quality);

  static constexpr std::ptrdiff_t maxFramesInFlight = 24;
  static constexpr platform::Clock::Duration permitTimeout = std::chrono::seconds(30);

  // Nothing when the machine has no HEVC encoder at 1920 × 1080 or the session cannot be made.
  static std::shared_ptr<HEVCEncoder> make(std::int64_t width, std::int64_t height, std::int32_t timescale,
                                           std::int64_t frameDuration, float quality,
                                           FormatObserver formatObserver = nullptr,
                                           const platform::Clock& clock = platform::Clock::system());
  // The same over a given session (tests).
  static std::shared_ptr<HEVCEncoder> make(std::unique_ptr<Session> session, std::int32_t timescale,
                                           std::int64_t frameDuration, FormatObserver formatObserver,
                                           const platform::Clock& clock);
  ~HEVCEncoder();
  HEVCEncoder(const HEVCEncoder&) = delete;
  HEVCEncoder& operator=(const HEVCEncoder&) = delete;

  // Hands the frame of output slot `slotIndex` to the encoder, waiting for room; false when it
  // waited too long or the encoder refused it (the encode has then failed).
  bool encode(std::shared_ptr<platform::PixelBuffer> image, std::int64_t slotIndex);
  // The samples in presentation order; nothing when any frame failed.
  std::optional<std::vector<MP4Sample>> finish();
  std::optional<std::vector<std::uint8_t>> config() const;

  std::int32_t timescale() const { return timescale_; }
  std::int64_t frameDuration() const { return frameDuration_; }
  // Frames waiting for room right now.
  int permitWaiters() const;

 private:
  HEVCEncoder(std::unique_ptr<Session> session, std::int32_t timescale, std::int64_t frameDuration,
              FormatObserver formatObserver, const platform::Clock& clock);
  void collect(platform::OSStatus status, const std::shared_ptr<platform::SampleBuffer>& sample);
  bool acquirePermit();
  void releasePermit();
  void markFailed();

  std::unique_ptr<Session> session_;
  const std::int32_t timescale_;
  const std::int64_t frameDuration_;
  mutable std::mutex lock_;
  std::vector<std::pair<std::int64_t, MP4Sample>> collected_;
  std::optional<std::vector<std::uint8_t>> config_;
  bool failed_ = false;
  FormatObserver formatObserver_;
  const platform::Clock& clock_;

  mutable std::mutex permitLock_;
  std::condition_variable permitFreed_;
  std::ptrdiff_t permits_ = maxFramesInFlight;
  int waiters_ = 0;
};

}  // namespace tamrin

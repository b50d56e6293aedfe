#pragma once

// Inside the media layer only: converters are not thread-safe, so a few of one kind (format,
// size, plane sharing) are kept and each handed out to one conversion at a time.

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Platform/Media/FFmpegDecoder.h"

namespace platform {

class ConverterPool {
 public:
  explicit ConverterPool(FourCharCode format, std::optional<int> width = std::nullopt,
                         std::optional<int> height = std::nullopt,
                         VideoFrameConverter::PlaneSharing sharing = VideoFrameConverter::PlaneSharing::copy)
      : format_(format), width_(width), height_(height), sharing_(sharing) {}

  std::shared_ptr<PixelBuffer> convert(const AVFrame* frame, const ColorTags& container) {
    std::unique_ptr<VideoFrameConverter> converter;
    {
      std::lock_guard lock(mutex_);
      if (!free_.empty()) {
        converter = std::move(free_.back());
        free_.pop_back();
      }
    }
    if (!converter) converter = std::make_unique<VideoFrameConverter>(format_, width_, height_, sharing_);
    auto buffer = converter->convert(frame, container);
    std::lock_guard lock(mutex_);
    free_.push_back(std::move(converter));
    return buffer;
  }

 private:
  FourCharCode format_;
  std::optional<int> width_, height_;
  VideoFrameConverter::PlaneSharing sharing_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<VideoFrameConverter>> free_;
};

}  // namespace platform

#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "Platform/CoreMedia/CMTime.h"
#include "Platform/Media/PixelBuffer.h"

namespace platform {

// The latest frame the player presented, for a view to draw. The player swaps in a new BGRA
// buffer; a view takes a reference to it (no copy of the pixels) and draws it while it holds it.
class PlayerVideoOutput {
 public:
  struct Frame {
    std::shared_ptr<PixelBuffer> buffer;  // nullptr before the first frame and after the item goes
    CMTime time = kCMTimeInvalid;
  };

  Frame latestFrame() const {
    std::lock_guard lock(mutex_);
    return latest_;
  }
  // Called on the player's presenting thread after every new frame: a view schedules a repaint.
  void setFrameChanged(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    changed_ = std::move(callback);
  }

  // For the player.
  void present(Frame frame) {
    std::function<void()> changed;
    {
      std::lock_guard lock(mutex_);
      latest_ = std::move(frame);
      changed = changed_;
    }
    if (changed) changed();
  }

 private:
  mutable std::mutex mutex_;
  Frame latest_;
  std::function<void()> changed_;
};

}  // namespace platform

#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace tamrin {

// What a reader of a whole source may keep for its frames, against the source's own size. A real
// stream spends many bytes on each frame; a crafted one laces millions of one-byte frames into a
// few megabytes, and every one of them would cost its reader a record many times its size.
class KeptFrameBudget {
 public:
  // Never less than this, so that no real file comes near it.
  static constexpr std::uint64_t minimumBytes = std::uint64_t{16} << 20;
  static constexpr std::uint64_t bytesPerSourceByte = 4;

  explicit KeptFrameBudget(std::uint64_t sourceBytes)
      : left_(std::max(minimumBytes, sourceBytes > std::numeric_limits<std::uint64_t>::max() / bytesPerSourceByte
                                         ? std::numeric_limits<std::uint64_t>::max()
                                         : sourceBytes * bytesPerSourceByte)) {}

  // One more frame kept at `bytes`; false once the frames kept take more than the budget.
  bool keep(std::uint64_t bytes) {
    if (bytes > left_) {
      left_ = 0;
      return false;
    }
    left_ -= bytes;
    return true;
  }

 private:
  std::uint64_t left_;
};

}  // namespace tamrin

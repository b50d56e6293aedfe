#pragma once

#include <cstddef>

namespace tamrin {

// A half-open range [lowerBound, upperBound) of byte offsets.
struct ByteRange {
  std::size_t lowerBound = 0;
  std::size_t upperBound = 0;
  std::size_t size() const { return upperBound - lowerBound; }
  bool operator==(const ByteRange&) const = default;
};

}  // namespace tamrin

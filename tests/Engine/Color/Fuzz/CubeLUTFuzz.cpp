// The `.cube` parser on arbitrary text: it either yields a table of N³ entries with 2 ≤ N ≤ 128
// or one of its three parse errors, and never reads out of bounds or runs away with memory.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Engine/Color/VideoCubeLUT.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const auto lut = tamrin::VideoCubeLUT::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    const auto n = static_cast<std::size_t>(lut.size);
    if (lut.size < 2 || lut.size > 128 || !lut.data || lut.data->size() != n * n * n * 4) std::abort();
  } catch (const tamrin::VideoCubeLUT::ParseError&) {
  }
  return 0;
}

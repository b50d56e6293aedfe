#pragma once

// Inside the platform layer only: the boxes of an ISO base media file (MP4, QuickTime, HEIF)
// walked in memory, every read within the bytes given.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace platform::isoBoxes {

inline std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
inline std::uint64_t be64(const std::uint8_t* p) { return (std::uint64_t{be32(p)} << 32) | be32(p + 4); }

struct Box {
  std::string_view type;
  std::span<const std::uint8_t> payload;
};

// Calls visit for each box in data until it returns false; stops quietly at the first malformed one.
template <typename Visit>
void forEachBox(std::span<const std::uint8_t> data, Visit&& visit) {
  std::size_t offset = 0;
  while (offset + 8 <= data.size()) {
    std::uint64_t size = be32(data.data() + offset);
    std::size_t header = 8;
    if (size == 1) {
      if (offset + 16 > data.size()) return;
      size = be64(data.data() + offset + 8);
      header = 16;
    } else if (size == 0) {
      size = data.size() - offset;
    }
    if (size < header || size > data.size() - offset) return;
    const std::string_view type(reinterpret_cast<const char*>(data.data() + offset + 4), 4);
    if (!visit(Box{type, data.subspan(offset + header, static_cast<std::size_t>(size) - header)})) return;
    offset += static_cast<std::size_t>(size);
  }
}

// The payload of the first box of the type in data.
inline std::optional<std::span<const std::uint8_t>> child(std::span<const std::uint8_t> data, std::string_view type) {
  std::optional<std::span<const std::uint8_t>> found;
  forEachBox(data, [&](const Box& box) {
    if (box.type != type) return true;
    found = box.payload;
    return false;
  });
  return found;
}

}  // namespace platform::isoBoxes

#pragma once

// Packets of the first logical stream of an Ogg file (the way libvorbis and libopus ship their
// headers), with the granule position of the page each packet ends on. Test-only.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace tamrin::test {

struct OggPacket {
  std::vector<std::uint8_t> data;
  std::int64_t pageGranule = -1;  // set on the last packet that ends on a page
};

inline std::vector<OggPacket> readOggPackets(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<OggPacket> packets;
  std::vector<std::uint8_t> partial;
  std::size_t at = 0;
  while (at + 27 <= bytes.size()) {
    if (bytes[at] != 'O' || bytes[at + 1] != 'g' || bytes[at + 2] != 'g' || bytes[at + 3] != 'S') {
      throw std::runtime_error("not an Ogg page");
    }
    std::int64_t granule = 0;
    for (int i = 7; i >= 0; --i) granule = (granule << 8) | bytes[at + 6 + i];
    const std::size_t segments = bytes[at + 26];
    std::size_t data = at + 27 + segments;
    std::size_t lastEnded = SIZE_MAX;
    for (std::size_t s = 0; s < segments; ++s) {
      const std::uint8_t lace = bytes[at + 27 + s];
      partial.insert(partial.end(), bytes.begin() + static_cast<std::ptrdiff_t>(data),
                     bytes.begin() + static_cast<std::ptrdiff_t>(data + lace));
      data += lace;
      if (lace < 255) {
        packets.push_back({std::move(partial), -1});
        partial.clear();
        lastEnded = packets.size() - 1;
      }
    }
    if (lastEnded != SIZE_MAX) packets[lastEnded].pageGranule = granule;
    at = data;
  }
  return packets;
}

}  // namespace tamrin::test

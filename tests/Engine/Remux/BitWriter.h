#pragma once

// Writes bit fields and exp-Golomb codes most significant bit first, for parameter sets and frame
// headers built by hand.
#include <cstdint>
#include <vector>

namespace tamrin::test {

class BitWriter {
 public:
  BitWriter& bits(std::uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) bit((value >> i) & 1);
    return *this;
  }
  BitWriter& bit(std::uint64_t b) {
    if (used_ % 8 == 0) bytes_.push_back(0);
    if (b) bytes_.back() |= static_cast<std::uint8_t>(0x80 >> (used_ % 8));
    ++used_;
    return *this;
  }
  BitWriter& ue(std::uint64_t value) {
    const std::uint64_t code = value + 1;
    int length = 0;
    while ((code >> length) > 1) ++length;
    bits(0, length);
    return bits(code, length + 1);
  }
  BitWriter& se(std::int64_t value) { return ue(value > 0 ? 2 * static_cast<std::uint64_t>(value) - 1 : 2 * static_cast<std::uint64_t>(-value)); }
  // The bytes with a stop bit and zero padding, as an RBSP ends.
  std::vector<std::uint8_t> trailing() const {
    BitWriter copy = *this;
    copy.bit(1);
    return copy.bytes_;
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint64_t used_ = 0;
};

}  // namespace tamrin::test

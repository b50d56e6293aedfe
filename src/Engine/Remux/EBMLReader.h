#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Engine/Remux/MatroskaError.h"

namespace tamrin {

// Reads EBML primitives from a window [cursor, end) of one immutable byte buffer held in memory.
// The reader views the buffer and never owns it: the caller keeps the bytes alive for as long as
// any reader (or sub-reader) cut from them is in use. Offsets are absolute in that buffer, also in
// errors; a buffer that holds a piece of a larger file can be given its place in it (`origin`),
// and then every offset counts from the file's start. Every count is compared with what is left before any offset is formed from it, so no
// input moves the cursor outside the buffer; every failure is a MatroskaError.
class EBMLReader {
 public:
  struct VINT {
    std::uint64_t value = 0;   // the number without its length marker
    std::int64_t length = 0;   // 1…8 bytes
    bool allOnes = false;      // every value bit set (the unknown-size mark for a size)
    bool operator==(const VINT&) const = default;
  };
  struct ElementSize {
    std::uint64_t value = 0;
    bool isUnknown = false;
    bool operator==(const ElementSize&) const = default;
  };

  EBMLReader() = default;
  explicit EBMLReader(std::span<const std::uint8_t> bytes)
      : bytes_(bytes), cursor_(0), end_(static_cast<std::int64_t>(bytes.size())) {}
  EBMLReader(std::span<const std::uint8_t> bytes, std::int64_t origin)
      : bytes_(bytes), origin_(origin), cursor_(origin), end_(origin + static_cast<std::int64_t>(bytes.size())) {}

  std::span<const std::uint8_t> bytes() const { return bytes_; }
  std::int64_t origin() const { return origin_; }  // the offset of bytes()[0]
  std::int64_t cursor() const { return cursor_; }
  std::int64_t end() const { return end_; }
  bool isAtEnd() const { return cursor_ >= end_; }
  std::int64_t remaining() const { return end_ - cursor_; }

  std::uint8_t readByte();
  void skip(std::int64_t count);
  // Gives up the rest of the window (the cursor moves to its end).
  void skipToEnd() { cursor_ = end_; }
  std::vector<std::uint8_t> readBytes(std::int64_t count);
  // The next count bytes without copying them (same checks as readBytes).
  std::span<const std::uint8_t> readSpan(std::int64_t count);
  // Big-endian numbers of `width` bytes; width 0 gives 0 and consumes nothing; a width outside
  // 0…8 (4 or 8 for floats) throws badWidth without consuming anything.
  std::uint64_t readUInt(std::int64_t width);
  std::int64_t readInt(std::int64_t width);
  double readFloat(std::int64_t width);
  // `count` bytes cut at the first NUL, as UTF-8 with U+FFFD for ill-formed sequences.
  std::string readString(std::int64_t count);

  VINT readVINT();
  std::uint64_t readVINTValue() { return readVINT().value; }
  // The ID with its length-marker bits kept (0x1A45DFA3 for the EBML header); at most 4 bytes.
  std::uint32_t readElementID();
  ElementSize readElementSize();
  // A reader over the next `length` bytes; this reader moves past them.
  EBMLReader subReader(std::int64_t length);

 private:
  EBMLReader(std::span<const std::uint8_t> bytes, std::int64_t origin, std::int64_t cursor, std::int64_t end)
      : bytes_(bytes), origin_(origin), cursor_(cursor), end_(end) {}
  void require(std::int64_t count) const;
  std::uint64_t bigEndian(std::int64_t width);

  std::span<const std::uint8_t> bytes_;
  std::int64_t origin_ = 0;
  std::int64_t cursor_ = 0;
  std::int64_t end_ = 0;
};

// Bytes as UTF-8 text, each ill-formed sequence replaced by U+FFFD.
std::string utf8Repaired(std::span<const std::uint8_t> bytes);

}  // namespace tamrin

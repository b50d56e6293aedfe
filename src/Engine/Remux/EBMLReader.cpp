/*
 * Decodes the basic EBML values (integers, floats, strings, variable-length numbers, element IDs)
 * from a bounded run of bytes. Reads check the remaining length through require before they touch
 * memory or move the cursor, and throw a MatroskaError if too little is left. Positions count from
 * origin_, so an index into bytes_ is cursor_ - origin_. A parser reads an ID, then a size, then
 * takes the body through subReader or a typed read of that size.
 */
#include "Engine/Remux/EBMLReader.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include <unicode/utf8.h>

namespace tamrin {

void EBMLReader::require(std::int64_t count) const {
  if (count < 0 || count > remaining()) throw MatroskaError::truncated(count, remaining(), cursor_);
}

std::uint8_t EBMLReader::readByte() {
  require(1);
  return bytes_[static_cast<std::size_t>(cursor_++ - origin_)];
}

void EBMLReader::skip(std::int64_t count) {
  require(count);
  cursor_ += count;
}

// Returns a view into the reader's bytes without copying; readBytes is the copying form for data
// that must outlive them.
std::span<const std::uint8_t> EBMLReader::readSpan(std::int64_t count) {
  require(count);
  const auto view = bytes_.subspan(static_cast<std::size_t>(cursor_ - origin_), static_cast<std::size_t>(count));
  cursor_ += count;
  return view;
}

std::vector<std::uint8_t> EBMLReader::readBytes(std::int64_t count) {
  const auto view = readSpan(count);
  return {view.begin(), view.end()};
}

std::uint64_t EBMLReader::bigEndian(std::int64_t width) {
  require(width);
  std::uint64_t value = 0;
  const std::uint8_t* p = bytes_.data() + (cursor_ - origin_);
  for (std::int64_t i = 0; i < width; ++i) value = (value << 8) | p[i];
  cursor_ += width;
  return value;
}

std::uint64_t EBMLReader::readUInt(std::int64_t width) {
  if (width < 0 || width > 8) throw MatroskaError::badWidth(width, cursor_);
  if (width == 0) return 0;
  return bigEndian(width);
}

std::int64_t EBMLReader::readInt(std::int64_t width) {
  if (width < 0 || width > 8) throw MatroskaError::badWidth(width, cursor_);
  if (width == 0) return 0;
  std::uint64_t value = bigEndian(width);
  // Extends the sign of short values: the single byte 0xFE becomes -2. Width 8 is left out as it
  // has its sign bit in place and a shift by 64 is undefined.
  if (width < 8 && (value >> (8 * width - 1)) & 1) value |= ~std::uint64_t{0} << (8 * width);
  return static_cast<std::int64_t>(value);
}

double EBMLReader::readFloat(std::int64_t width) {
  if (width == 0) return 0.0;
  if (width == 8) return std::bit_cast<double>(bigEndian(8));
  if (width == 4) return static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(bigEndian(4))));
  throw MatroskaError::badWidth(width, cursor_);
}

std::string utf8Repaired(std::span<const std::uint8_t> bytes) {
  const auto* data = bytes.data();
  // U8_NEXT works with 32-bit indexes, so the length is capped to fit.
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(bytes.size(), INT32_MAX));
  std::string out;
  out.reserve(static_cast<std::size_t>(length));
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(data, i, length, c);
    // A negative code point marks ill-formed input, which U8_NEXT has already stepped over, so the
    // loop moves on.
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(reinterpret_cast<const char*>(data + start), static_cast<std::size_t>(i - start));
    }
  }
  return out;
}

std::string EBMLReader::readString(std::int64_t count) {
  const auto view = readSpan(count);
  // Text ends at the first zero byte, yet the cursor has passed the full count, so padded strings
  // leave it at the next element.
  const auto nul = std::find(view.begin(), view.end(), std::uint8_t{0});
  return utf8Repaired(view.first(static_cast<std::size_t>(nul - view.begin())));
}

EBMLReader::VINT EBMLReader::readVINT() {
  const std::uint8_t first = readByte();
  if (first == 0) throw MatroskaError::invalidVINT(cursor_ - 1);
  // Leading zeros give the number of further bytes: 0x40 0x02 is two bytes long with value 2. All
  // data bits set, as in 0xFF, is flagged because EBML uses it for an unknown size.
  const int n = std::countl_zero(first);
  std::uint64_t value = n == 7 ? 0 : (first & (0x7Fu >> n));
  value = (value << (8 * n)) | (n == 0 ? 0 : bigEndian(n));
  const std::int64_t length = n + 1;
  const std::uint64_t allOnesValue = (std::uint64_t{1} << (7 * length)) - 1;
  return {value, length, value == allOnesValue};
}

std::uint32_t EBMLReader::readElementID() {
  const std::uint8_t first = readByte();
  if (first == 0) throw MatroskaError::invalidVINT(cursor_ - 1);
  const int n = std::countl_zero(first);
  // IDs keep their length marker and must fit four bytes, as in 0x1A45DFA3.
  if (first < 0x10) throw MatroskaError::invalidElementID(n + 1, cursor_ - 1);
  std::uint32_t id = first;
  if (n > 0) id = (id << (8 * n)) | static_cast<std::uint32_t>(bigEndian(n));
  return id;
}

EBMLReader::ElementSize EBMLReader::readElementSize() {
  const VINT v = readVINT();
  return {v.value, v.allOnes};
}

EBMLReader EBMLReader::subReader(std::int64_t length) {
  if (length < 0 || length > remaining()) {
    throw MatroskaError::elementOverflow(static_cast<std::uint64_t>(std::max<std::int64_t>(length, 0)), cursor_);
  }
  // The child ends at its element's last byte and keeps the same origin, so its error positions
  // match the parent's, which moves past the element at once.
  EBMLReader child(bytes_, origin_, cursor_, cursor_ + length);
  cursor_ += length;
  return child;
}

}  // namespace tamrin

/*
 * Builds the error values and their text. Each factory places its arguments in the shared payload
 * slots and fills the rest with 0 or an empty string, then the one private constructor stores them
 * and has the description composed. The text is made once, at construction, so what() can be
 * noexcept and just hand out a pointer into it.
 */
#include "Engine/Remux/MatroskaError.h"

#include <utility>

namespace tamrin {
namespace {

// Takes every payload but prints just those its case carries; `count` appears as needed, length or
// a bare width.
std::string describe(MatroskaError::Case kind, std::int64_t count, std::int64_t available, std::uint64_t size,
                     std::int64_t at, const std::string& text) {
  // Generic so that `size` keeps its unsigned type: 2^63 prints as 9223372036854775808, not as a
  // negative number.
  const auto n = [](auto v) { return std::to_string(v); };
  const auto quoted = [](const std::string& s) { return "\"" + s + "\""; };
  switch (kind) {
    case MatroskaError::Case::truncated:
      return "truncated(needed: " + n(count) + ", available: " + n(available) + ", at: " + n(at) + ")";
    case MatroskaError::Case::invalidVINT: return "invalidVINT(at: " + n(at) + ")";
    case MatroskaError::Case::invalidElementID:
      return "invalidElementID(length: " + n(count) + ", at: " + n(at) + ")";
    case MatroskaError::Case::elementOverflow:
      return "elementOverflow(size: " + n(size) + ", at: " + n(at) + ")";
    case MatroskaError::Case::badWidth: return "badWidth(" + n(count) + ", at: " + n(at) + ")";
    case MatroskaError::Case::malformed: return "malformed(" + quoted(text) + ", at: " + n(at) + ")";
    case MatroskaError::Case::badLacing: return "badLacing(" + quoted(text) + ", at: " + n(at) + ")";
    case MatroskaError::Case::unsupportedDocType: return "unsupportedDocType(" + quoted(text) + ")";
  }
  // Reached only if `kind` holds none of the enumerators, since each case above returns.
  return "malformed";
}

}  // namespace

MatroskaError::MatroskaError(Case kind, std::int64_t count, std::int64_t available, std::uint64_t size,
                             std::int64_t at, std::string text)
    : kind_(kind), count_(count), available_(available), size_(size), at_(at), text_(std::move(text)) {
  // Reads the member text_, because the parameter `text` has already been moved from.
  description_ = describe(kind_, count_, available_, size_, at_, text_);
}

MatroskaError MatroskaError::truncated(std::int64_t needed, std::int64_t available, std::int64_t at) {
  // The braced list calls the private constructor implicitly; marking that constructor explicit
  // would stop these returns from compiling.
  return {Case::truncated, needed, available, 0, at, {}};
}
MatroskaError MatroskaError::invalidVINT(std::int64_t at) { return {Case::invalidVINT, 0, 0, 0, at, {}}; }
MatroskaError MatroskaError::invalidElementID(std::int64_t length, std::int64_t at) {
  return {Case::invalidElementID, length, 0, 0, at, {}};
}
MatroskaError MatroskaError::elementOverflow(std::uint64_t size, std::int64_t at) {
  return {Case::elementOverflow, 0, 0, size, at, {}};
}
MatroskaError MatroskaError::badWidth(std::int64_t width, std::int64_t at) {
  return {Case::badWidth, width, 0, 0, at, {}};
}
MatroskaError MatroskaError::malformed(std::string text, std::int64_t at) {
  return {Case::malformed, 0, 0, 0, at, std::move(text)};
}
MatroskaError MatroskaError::badLacing(std::string text, std::int64_t at) {
  return {Case::badLacing, 0, 0, 0, at, std::move(text)};
}
MatroskaError MatroskaError::unsupportedDocType(std::string docType) {
  // The offset 0 is filler, not a position, and the description leaves it out.
  return {Case::unsupportedDocType, 0, 0, 0, 0, std::move(docType)};
}

}  // namespace tamrin

#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// What a scan of a JSON text reports, value by value; returning false ends the scan.
class JSONTextEvents {
 public:
  virtual ~JSONTextEvents() = default;
  // A number, true, false or null, and the bytes its text takes.
  virtual bool scalar(std::size_t textBytes) = 0;
  // A string of `length` bytes once read, that the writer would spell in `writtenBytes`, quotes
  // included.
  virtual bool string(std::size_t length, std::size_t writtenBytes) = 0;
  // The key of the member whose value comes next, as read, and the bytes the writer spells it with.
  virtual bool key(std::string_view name, std::size_t writtenBytes) = 0;
  virtual bool open(bool isArray) = 0;
  virtual bool close() = 0;
};

// Reports the values of `text` as the reader would find them, in order, without building a tree,
// converting a number or copying a string (a key with escapes aside), and many times faster than
// the reader. Checks no more of the grammar than it takes to tell keys from values: it ends
// quietly at the first byte the grammar does not allow there, at the end of the first value, and
// deeper than the reader goes, leaving the text's faults to the reader. A leading byte-order mark
// is skipped.
void scanJSONText(std::string_view text, JSONTextEvents& events);

}  // namespace platform

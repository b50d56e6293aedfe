#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tamrin {

// Compact JSON text written straight into one string: the records agents read are large (a
// timeline of a thousand clips) and built once, so no document tree is made for them. Strings
// are escaped as JSON requires (invalid UTF-8 becomes U+FFFD); a number that is not finite is
// refused with RecordEncodingError.
class RecordWriter {
 public:
  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  void key(std::string_view name);
  void string(std::string_view text);
  void boolean(bool value);
  void integer(std::int64_t value);
  void number(double value, std::string_view field);
  void null();

  void reserve(std::size_t bytes);
  std::string take() { return std::move(out_); }

 private:
  void separate();
  void escaped(std::string_view text);
  std::string out_;
  std::vector<bool> first_;
  bool afterKey_ = false;
};

}  // namespace tamrin

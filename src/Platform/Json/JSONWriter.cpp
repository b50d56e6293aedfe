/*
 * Turns an nlohmann JSON tree into text in one recursive, depth-first pass that appends to a
 * single string. The two encodeJSON overloads share one template, so sorted-map and
 * insertion-ordered documents take the same path. write picks a routine by value type, and arrays
 * and objects call back into write for their children. A value that cannot be represented throws
 * JSONError from wherever it is met, and the partial text is dropped with the writer.
 */
#include "Platform/Json/JSONWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "Platform/Json/JSONError.h"
#include "Platform/Json/NumberText.h"

namespace platform {
namespace {

// Length of the UTF-8 sequence starting at text[i], or 0 when it is not well formed (overlong
// forms, surrogates and code points above U+10FFFF included).
std::size_t utf8SequenceLength(const std::string& text, std::size_t i) {
  // Plain char may be signed, so without the cast a byte such as 0xE2 could compare as negative
  // and miss every range below.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  // Bounds for the second byte only; some lead bytes narrow them. E0 80 80 is refused because 0x80
  // is below 0xA0 (overlong), and ED A0 80 because 0xA0 is above 0x9F (surrogate).
  unsigned char low = 0x80, high = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Must come before the continuation bytes are read: E2 82 at the end of the text needs three
  // bytes but has two, so it yields 0.
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return length;
}

// Holds the output and the current indentation for one document. take moves the text out, so a
// writer serves a single encode call.
template <typename Json>
class Writer {
 public:
  explicit Writer(const JSONWriteOptions& options) : options_(options) {}

  void write(const Json& value) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
      case Type::null: out_ += "null"; return;
      case Type::boolean: out_ += value.template get<bool>() ? "true" : "false"; return;
      case Type::number_integer: writeInteger(value.template get<std::int64_t>()); return;
      case Type::number_unsigned: writeInteger(value.template get<std::uint64_t>()); return;
      case Type::number_float: writeDouble(value.template get<double>()); return;
      case Type::string: writeString(value.template get_ref<const std::string&>()); return;
      case Type::array: writeArray(value); return;
      case Type::object: writeObject(value); return;
      case Type::binary:
      case Type::discarded: break;
    }
    throw JSONError(JSONError::Code::unsupportedValue, std::string(value.type_name()));
  }

  std::string take() { return std::move(out_); }

 private:
  template <typename Int>
  void writeInteger(Int number) {
    // The longest 64-bit value, -9223372036854775808, takes 20 characters. to_chars adds no
    // terminator, so the end comes from result.ptr.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    out_.append(buffer, result.ptr);
  }

  void writeDouble(double number) {
    if (!std::isfinite(number)) throw JSONError(JSONError::Code::nonFiniteNumber, swiftNumberText(number));
    out_ += jsonNumberText(number);
  }

  // Checks and copies multi-byte sequences whole, leaving non-ASCII text unescaped, while single
  // bytes go through appendJSONStringByte. A malformed sequence is reported by its byte offset in
  // this string, not in the document.
  void writeString(const std::string& text) {
    out_ += '"';
    for (std::size_t i = 0; i < text.size();) {
      const auto ch = static_cast<unsigned char>(text[i]);
      if (ch >= 0x80) {
        const std::size_t length = utf8SequenceLength(text, i);
        if (length == 0) throw JSONError(JSONError::Code::invalidString, "byte " + std::to_string(i));
        out_.append(text, i, length);
        i += length;
        continue;
      }
      appendJSONStringByte(out_, ch, options_.escapeSlashes);
      ++i;
    }
    out_ += '"';
  }

  // The platform's pretty form opens every container on its own line, even an empty one
  // ("[\n\n]"), and writes members as "key" : value.
  void open(char bracket) {
    out_ += bracket;
    if (!options_.prettyPrinted) return;
    out_ += '\n';
    indent_ += 2;
  }

  // Indentation shrinks before it is written, so the closing bracket lines up with the line that
  // opened the container: [[1]] ends in "\n  ]\n]".
  void close(char bracket) {
    if (options_.prettyPrinted) {
      out_ += '\n';
      indent_ -= 2;
      out_.append(indent_, ' ');
    }
    out_ += bracket;
  }

  // Indents the first element too, because open ends its line without writing any spaces.
  void separate(bool first) {
    if (!first) out_ += options_.prettyPrinted ? ",\n" : ",";
    if (options_.prettyPrinted) out_.append(indent_, ' ');
  }

  void writeArray(const Json& array) {
    open('[');
    bool first = true;
    for (const auto& element : array) {
      separate(first);
      first = false;
      write(element);
    }
    close(']');
  }

  void writeObject(const Json& object) {
    // Sorting iterators leaves the const object untouched and copies no members. For
    // nlohmann::json the map is already in key order, so the sort matters for ordered_json.
    std::vector<typename Json::const_iterator> members;
    members.reserve(object.size());
    for (auto it = object.cbegin(); it != object.cend(); ++it) members.push_back(it);
    if (options_.sortedKeys) {
      std::stable_sort(members.begin(), members.end(),
                       [](const auto& a, const auto& b) { return a.key() < b.key(); });
    }
    open('{');
    bool first = true;
    for (const auto& member : members) {
      separate(first);
      first = false;
      writeString(member.key());
      out_ += options_.prettyPrinted ? " : " : ":";
      write(member.value());
    }
    close('}');
  }

  // Kept by reference, so the options must outlive the writer; encode guarantees this by using the
  // writer only within its own call.
  const JSONWriteOptions& options_;
  std::string out_;
  std::size_t indent_ = 0;
};

template <typename Json>
std::string encode(const Json& value, const JSONWriteOptions& options) {
  Writer<Json> writer(options);
  writer.write(value);
  return writer.take();
}

}  // namespace

std::string encodeJSON(const nlohmann::json& value, const JSONWriteOptions& options) {
  return encode(value, options);
}

std::string encodeJSON(const nlohmann::ordered_json& value, const JSONWriteOptions& options) {
  return encode(value, options);
}

// The lengths written here must agree with jsonStringByteLength in the header, so change both
// together.
void appendJSONStringByte(std::string& out, unsigned char byte, bool escapeSlashes) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (byte) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '/': out += escapeSlashes ? "\\/" : "/"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default:
      if (byte < 0x20) {
        out += "\\u00";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
      } else {
        out += static_cast<char>(byte);
      }
  }
}

}  // namespace platform

/*
 * Builds JSON text by appending to one string, placing commas from its own state rather than
 * leaving them to the caller. Keys and values first pass through separate, which reads a stack
 * with one flag per open container and a flag for a key that awaits its value. Callers must close
 * containers in the reverse order of opening and follow each key with one value.
 */
#include "MCP/RecordWriter.h"

#include "MCP/TamrinMCPRecords.h"
#include "Platform/Json/JSONWriter.h"

#include <array>
#include <charconv>
#include <cmath>

namespace tamrin {
namespace {

// The length of the valid UTF-8 sequence at `i`, or 0.
std::size_t sequenceLength(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  std::size_t n = 0;
  unsigned lowest = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    lowest = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    lowest = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    lowest = 0x10000;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  // The mask keeps the payload bits of the lead byte: for n = 3 it is 0x0F, so E2 82 AC builds up
  // 0x2, 0x82 and then 0x20AC.
  unsigned code = c & (0xFF >> (n + 1));
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  // The lower bound refuses overlong forms: E0 80 80 decodes to 0, below 0x800.
  if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return n;
}

// Printable ASCII other than the quote and the backslash.
constexpr auto kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return plain;
}();

}  // namespace

void RecordWriter::reserve(std::size_t bytes) { out_.reserve(bytes); }

void RecordWriter::separate() {
  // The comma was settled when the key was written, so its value only clears the flag: 1 under a,
  // then 2 under b, gives {"a":1,"b":2}.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_ += ',';
    first_.back() = false;
  }
}

void RecordWriter::beginObject() {
  separate();
  out_ += '{';
  first_.push_back(true);
}

void RecordWriter::endObject() {
  first_.pop_back();
  out_ += '}';
}

void RecordWriter::beginArray() {
  separate();
  out_ += '[';
  first_.push_back(true);
}

void RecordWriter::endArray() {
  first_.pop_back();
  out_ += ']';
}

void RecordWriter::key(std::string_view name) {
  separate();
  escaped(name);
  out_ += ':';
  afterKey_ = true;
}

void RecordWriter::string(std::string_view text) {
  separate();
  escaped(text);
}

void RecordWriter::escaped(std::string_view text) {
  out_ += '"';
  for (std::size_t i = 0; i < text.size();) {
    // Plain characters go in as one run.
    std::size_t run = i;
    while (run < text.size() && kPlain[static_cast<unsigned char>(text[run])]) ++run;
    if (run > i) {
      out_.append(text.data() + i, run - i);
      i = run;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      platform::appendJSONStringByte(out_, c, false);
      ++i;
      continue;
    }
    const std::size_t n = sequenceLength(text, i);
    if (n == 0) {
      out_ += "\xEF\xBF\xBD";
      // Only one byte is skipped, so a cut-off E2 82 yields two replacement characters and
      // decoding resumes at the very next byte.
      ++i;
    } else {
      out_.append(text.substr(i, n));
      i += n;
    }
  }
  out_ += '"';
}

void RecordWriter::boolean(bool value) {
  separate();
  out_ += value ? "true" : "false";
}

void RecordWriter::integer(std::int64_t value) {
  separate();
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out_.append(buffer, end);
}

void RecordWriter::number(double value, std::string_view field) {
  // Checked before separate, so a refused number leaves no stray comma behind.
  if (!std::isfinite(value)) throw RecordEncodingError(std::string(field));
  separate();
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  const std::string_view digits(buffer, static_cast<std::size_t>(end - buffer));
  out_.append(digits);
  // A whole number still reads as a floating-point one.
  if (digits.find_first_of(".e") == std::string_view::npos) out_ += ".0";
}

void RecordWriter::null() {
  separate();
  out_ += "null";
}

}  // namespace tamrin

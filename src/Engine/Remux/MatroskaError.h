#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace tamrin {

// What the EBML reader, the Matroska demuxer and the codec configuration readers refuse. A case
// carries the offsets and counts it names; offsets are into the buffer the reader was cut from
// (the whole file for the demuxer, the record for a configuration reader). There are no message
// texts beyond the fixed texts some cases carry; what() is the case name with its values.
class MatroskaError : public std::exception {
 public:
  enum class Case {
    truncated,           // needed, available, at
    invalidVINT,         // at
    invalidElementID,    // length, at
    elementOverflow,     // size, at
    badWidth,            // width, at
    malformed,           // text, at
    badLacing,           // text, at
    unsupportedDocType,  // text
  };

  static MatroskaError truncated(std::int64_t needed, std::int64_t available, std::int64_t at);
  static MatroskaError invalidVINT(std::int64_t at);
  static MatroskaError invalidElementID(std::int64_t length, std::int64_t at);
  static MatroskaError elementOverflow(std::uint64_t size, std::int64_t at);
  static MatroskaError badWidth(std::int64_t width, std::int64_t at);
  static MatroskaError malformed(std::string text, std::int64_t at);
  static MatroskaError badLacing(std::string text, std::int64_t at);
  static MatroskaError unsupportedDocType(std::string docType);

  Case kind() const { return kind_; }
  // The payloads; each is 0 (or empty) for the cases that do not carry it.
  std::int64_t needed() const { return kind_ == Case::truncated ? count_ : 0; }
  std::int64_t available() const { return available_; }
  std::int64_t length() const { return kind_ == Case::invalidElementID ? count_ : 0; }
  std::int64_t width() const { return kind_ == Case::badWidth ? count_ : 0; }
  std::uint64_t size() const { return size_; }
  std::int64_t at() const { return at_; }
  const std::string& text() const { return text_; }

  // The case with its values, e.g. "truncated(needed: 2, available: 1, at: 40)".
  const std::string& errorDescription() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  bool operator==(const MatroskaError& o) const {
    return kind_ == o.kind_ && count_ == o.count_ && available_ == o.available_ && size_ == o.size_ &&
           at_ == o.at_ && text_ == o.text_;
  }

 private:
  MatroskaError(Case kind, std::int64_t count, std::int64_t available, std::uint64_t size, std::int64_t at,
                std::string text);

  Case kind_;
  std::int64_t count_;  // needed, length or width, by case
  std::int64_t available_;
  std::uint64_t size_;
  std::int64_t at_;
  std::string text_;
  std::string description_;
};

}  // namespace tamrin

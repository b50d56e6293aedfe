#pragma once

#include <exception>
#include <string>
#include <vector>

namespace tamrin {

// Why a document value could not be read or written. Mirrors the keyed-coding vocabulary the
// document format was designed around: the path says where, the description says what.
class DocumentCodingError : public std::exception {
 public:
  enum class Case {
    keyNotFound,    // a required key is missing
    valueNotFound,  // a required key holds null
    typeMismatch,   // a key holds the wrong JSON type
    dataCorrupted,  // the value has the right type but cannot be accepted
    invalidValue,   // writing: the value cannot be stored
  };

  DocumentCodingError(Case kind, std::vector<std::string> codingPath, std::string description);

  // A refusal the person reads as it stands: `text` is already in their language (a document too
  // large to store or to read, a value with no JSON form).
  static DocumentCodingError told(Case kind, std::vector<std::string> codingPath, std::string text);

  Case kind() const { return kind_; }
  const std::vector<std::string>& codingPath() const { return codingPath_; }
  // The text carried by the error: a diagnostic in English, unless the error was told.
  const std::string& description() const { return description_; }
  // What the person reads, in their language: the told text, else what kind of fault it is (the
  // diagnostic names keys and types, which says nothing to them).
  std::string errorDescription() const;
  // The diagnostic with its path, for logs.
  const char* what() const noexcept override { return what_.c_str(); }

  // The same error seen from an enclosing container: `key` goes in front of the path.
  DocumentCodingError prefixed(const std::string& key) const;

  static DocumentCodingError keyNotFound(const std::string& key);
  static DocumentCodingError valueNotFound(const std::string& key, const std::string& expected);
  static DocumentCodingError typeMismatch(const std::string& key, const std::string& expected);
  static DocumentCodingError dataCorrupted(const std::string& key, std::string description);
  static DocumentCodingError notAnObject(const std::string& typeName);

 private:
  Case kind_;
  std::vector<std::string> codingPath_;
  std::string description_;
  std::string what_;
  bool told_ = false;
};

}  // namespace tamrin

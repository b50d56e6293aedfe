#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// A failure of the crypto library itself or of reading what it digests.
class CryptoError : public std::runtime_error {
 public:
  enum class Kind { libraryFailure, readFailed };
  CryptoError(Kind kind, const std::string& detail)
      : std::runtime_error(detail), kind_(kind) {}
  Kind kind() const { return kind_; }
  std::string errorDescription() const { return what(); }

 private:
  Kind kind_;
};

}  // namespace platform

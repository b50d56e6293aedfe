#pragma once

#include <exception>
#include <string>

namespace tamrin {

// Why a finished export could not be put in place. Equal when the case and its texts are.
class PublishError : public std::exception {
 public:
  enum class Case { destinationExists, publishFailed };

  static PublishError destinationExists(std::string path);
  static PublishError publishFailed(std::string path, std::string reason);

  Case kind() const noexcept { return kind_; }
  const std::string& path() const noexcept { return path_; }
  const std::string& reason() const noexcept { return reason_; }

  // The user's sentence in the current language, with the destination's path.
  std::string errorDescription() const;
  const char* what() const noexcept override { return whatText_.c_str(); }

  bool operator==(const PublishError& other) const noexcept {
    return kind_ == other.kind_ && path_ == other.path_ && reason_ == other.reason_;
  }

 private:
  PublishError(Case kind, std::string path, std::string reason);

  Case kind_;
  std::string path_;
  std::string reason_;
  std::string whatText_;
};

}  // namespace tamrin

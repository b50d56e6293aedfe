#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace platform {

// Every failure of the media layer: a case for code, and the platform's domain and code with a
// description for messages ("describe" prints all three).
class MediaError : public std::runtime_error {
 public:
  enum class Kind {
    fileNotFound,       // no such file, or not readable
    notRegularFile,     // a directory, FIFO, device…: never opened for reading
    unsupportedFormat,  // not a container we read
    damaged,            // a supported container that cannot be parsed
    noSuchTrack,
    decodeFailed,
    invalidArgument,    // a call made in the wrong state or with settings we cannot honour
    cancelled,
  };

  MediaError(Kind kind, std::string detail, std::exception_ptr cause = nullptr);

  Kind kind() const { return kind_; }
  const std::string& domain() const { return domain_; }
  int code() const { return code_; }
  const std::string& description() const { return description_; }
  std::string errorDescription() const { return description_; }
  // The failure of the layer above behind this one (a compositor's), where there is one.
  const std::exception_ptr& cause() const { return cause_; }

 private:
  Kind kind_;
  std::string domain_;
  int code_;
  std::string description_;
  std::exception_ptr cause_;
};

}  // namespace platform

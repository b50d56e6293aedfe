#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace platform {

// Why reading a resource file failed.
class ResourceDataError : public std::runtime_error {
 public:
  enum class Code { notFound, notRegularFile, tooLarge, readFailed };

  ResourceDataError(Code code, std::filesystem::path path);

  Code code() const { return code_; }
  const std::filesystem::path& path() const { return path_; }
  std::string errorDescription() const { return what(); }

 private:
  Code code_;
  std::filesystem::path path_;
};

// The whole content of a regular file, refusing anything larger than maxBytes. Opening never
// blocks on a FIFO or device that someone left where a resource was expected.
std::string readResourceData(const std::filesystem::path& path, std::size_t maxBytes);

}  // namespace platform

#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Support/TempDir.h"
#include "VelkaFileAccess/ScopedFileAccessError.h"
#include "VelkaFileAccess/ScopedFileSystemCalls.h"

namespace velka {

inline void PrintTo(const ScopedFileAccessError& error, std::ostream* out) {
  *out << '"' << error.errorDescription() << '"';
}

}  // namespace velka

namespace velka::test {

// Calls under which flushing any folder fails with EIO (files still flush): the one failure that
// comes after a staged output was published.
inline ScopedFileSystemCalls folderFlushFails() {
  ScopedFileSystemCalls calls;
  calls.sync = [](int fd) {
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
      errno = EIO;
      return -1;
    }
    return ::fsync(fd);
  };
  return calls;
}

// A scope root in a fresh temporary folder, with helpers to lay out files and links in it.
class ScopeFixture : public ::testing::Test {
 protected:
  tamrin::test::TempDir temp{"velka-scope"};
  std::string root = std::filesystem::canonical(temp.path()).string() + "/root";

  void SetUp() override { std::filesystem::create_directory(root); }

  std::string at(const std::string& relative) const { return root + "/" + relative; }

  static void write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
  }
  static std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  static void link(const std::string& target, const std::string& at) {
    std::filesystem::create_symlink(target, at);
  }
};

// Runs `body`, expecting a ScopedFileAccessError, and returns it.
template <typename Body>
ScopedFileAccessError captureError(Body&& body) {
  try {
    body();
  } catch (const ScopedFileAccessError& error) {
    return error;
  }
  ADD_FAILURE() << "expected a ScopedFileAccessError";
  return ScopedFileAccessError::operationInProgress();
}

}  // namespace velka::test

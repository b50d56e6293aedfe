#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "Platform/Crypto/Hex.h"
#include "Platform/Crypto/SHA256.h"
#include "Support/TempDir.h"

namespace tamrin::test {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

inline void writeBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

inline std::string readBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string sha(const std::string& bytes) { return platform::hexEncode(platform::SHA256::hash(bytes)); }

// A consolidated artefact's name for these bytes.
inline std::string artifactFor(const std::string& bytes, const std::string& extension = "mov") {
  return sha(bytes) + "-c1." + extension;
}

// Sets a file's modification time; the creation time stays when the file was made.
inline void setModified(const fs::path& file, Clock::time_point when) {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
  const timeval times[2] = {{micros / 1000000, micros % 1000000}, {micros / 1000000, micros % 1000000}};
  ASSERT_EQ(::lutimes(file.c_str(), times), 0);
}

inline std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The home folder is where a moved project is looked for; a test's own folder stands in for it.
class ScopedHome {
 public:
  explicit ScopedHome(const fs::path& home) {
    if (const char* old = std::getenv("HOME")) old_ = old;
    ::setenv("HOME", home.c_str(), 1);
  }
  ~ScopedHome() { old_ ? ::setenv("HOME", old_->c_str(), 1) : ::unsetenv("HOME"); }

 private:
  std::optional<std::string> old_;
};

}  // namespace tamrin::test

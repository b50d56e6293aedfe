#pragma once

#include <filesystem>
#include <string>

namespace tamrin::test {

// A fresh folder under the system temporary folder, removed with everything in it on destruction.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "tamrin-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The source tree (for fixtures under tests/fixtures) and the build tree, from CTest's environment.
std::filesystem::path sourceDir();
std::filesystem::path buildDir();

}  // namespace tamrin::test

/*
 * Checks where the data, cache and temporary folders are placed and how the temporary one is kept
 * private. The fixture points HOME and the XDG variables into a temporary folder, so the real user
 * folders are not touched. Tests then change single variables or folder modes and ask again, so
 * the answers must follow the current environment and disk and not an earlier result.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "Platform/System/FileError.h"
#include "Platform/System/Folders.h"
#include "Support/TempDir.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Sets environment variables for one test and puts the old values back.
class Environment {
 public:
  ~Environment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  void set(const std::string& name, const std::optional<std::string>& value) {
    // Only the first change of a name saves its old value. XDG_DATA_HOME, for example, is set in
    // SetUp and again in a test; saving twice would restore the fixture's path.
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0);
  // The mask drops the file type bits and keeps the permissions with the setuid, setgid and sticky
  // bits.
  return info.st_mode & 07777;
}

struct FoldersTest : ::testing::Test {
  tamrin::test::TempDir root;
  // Declared after root, so it is destroyed first and the variables are restored before the folder
  // they name goes away.
  Environment environment;
  void SetUp() override {
    environment.set("HOME", (root / "home").string());
    environment.set("XDG_DATA_HOME", (root / "data").string());
    environment.set("XDG_CACHE_HOME", (root / "cache").string());
    environment.set("XDG_RUNTIME_DIR", std::nullopt);
  }
};

}  // namespace

TEST_F(FoldersTest, FollowTheXdgVariablesAndIgnoreRelativeOnes) {
  EXPECT_EQ(applicationSupportDirectory(), root / "data" / "Tamrin");
  EXPECT_EQ(cachesDirectory(), root / "cache" / "Tamrin");
  EXPECT_FALSE(fs::exists(applicationSupportDirectory())) << "asking does not create";

  // A relative path and an empty text both count as unset, which leads back to the defaults under
  // HOME.
  environment.set("XDG_DATA_HOME", "relative/data");
  environment.set("XDG_CACHE_HOME", "");
  EXPECT_EQ(applicationSupportDirectory(), root / "home" / ".local/share" / "Tamrin");
  EXPECT_EQ(cachesDirectory(), root / "home" / ".cache" / "Tamrin");
}

TEST_F(FoldersTest, PrivateTemporaryFolderPrefersAUsableRuntimeFolder) {
  fs::create_directory(root / "runtime");
  ::chmod((root / "runtime").c_str(), 0700);
  environment.set("XDG_RUNTIME_DIR", (root / "runtime").string());
  EXPECT_EQ(privateTemporaryDirectory(), root / "runtime" / "tamrin");
  EXPECT_EQ(modeOf(root / "runtime" / "tamrin"), 0700u);

  // A runtime folder others can enter is not used.
  ::chmod((root / "runtime").c_str(), 0755);
  EXPECT_EQ(privateTemporaryDirectory(), root / "cache" / "Tamrin" / "tmp");
  EXPECT_EQ(modeOf(root / "cache" / "Tamrin" / "tmp"), 0700u);
}

TEST_F(FoldersTest, PrivateTemporaryFolderIsTightenedOrRefused) {
  const auto folder = root / "cache" / "Tamrin" / "tmp";
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0777);
  EXPECT_EQ(privateTemporaryDirectory(), folder);
  EXPECT_EQ(modeOf(folder), 0700u) << "our own folder is closed again";

  // The folder is empty, so a plain remove works and frees the name for the link.
  fs::remove(folder);
  fs::create_directory(root / "attacker");
  fs::create_symlink(root / "attacker", folder);
  try {
    (void)privateTemporaryDirectory();
    ADD_FAILURE() << "a symbolic link must be refused";
  } catch (const FileError& error) {
    EXPECT_EQ(error.kind(), FileError::Kind::unsafeFolder);
  }
}

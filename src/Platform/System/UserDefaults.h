#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Small per-user settings that outlive the process, kept as one JSON object in a file
// ("Preferences.json" in Application Support for the standard defaults). Every read goes to
// the file and every write is staged and renamed into place, so a value read back is the value
// that will be there at the next launch: a write that did not reach the disk reads back as the
// old value. Safe from any thread of one process.
class UserDefaults {
 public:
  explicit UserDefaults(std::filesystem::path file);

  static UserDefaults& standard();

  const std::filesystem::path& file() const { return file_; }

  bool hasObject(std::string_view key) const;
  // The integer stored under the key; 0 when there is none or it is not an integer.
  std::int64_t integerForKey(std::string_view key) const;
  // False when the file could not be written.
  bool setInteger(std::int64_t value, std::string_view key);
  bool removeObject(std::string_view key);

 private:
  std::filesystem::path file_;
  mutable std::mutex mutex_;
};

}  // namespace platform

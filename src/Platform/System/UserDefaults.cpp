/*
 * Keeps integer preferences in one JSON object on disk, with no copy in memory: the accessors take
 * the mutex and read the file afresh, and a change writes the whole object back. The lock spans
 * the read and the write, so two threads sharing an instance cannot lose one another's change.
 */
#include "Platform/System/UserDefaults.h"

#include <nlohmann/json.hpp>

#include "Platform/System/Folders.h"
#include "Platform/System/SafeFile.h"

namespace platform {
namespace {

constexpr std::size_t kMaxFileBytes = 4 * 1024 * 1024;

// A missing, unreadable or damaged file reads as no values.
nlohmann::json readObject(const std::filesystem::path& file) {
  try {
    auto object = nlohmann::json::parse(readFileText(file, kMaxFileBytes));
    // Valid JSON of another shape, such as [1], also counts as no values, since the callers look
    // up and set keys.
    if (object.is_object()) return object;
  } catch (const std::exception&) {
  }
  return nlohmann::json::object();
}

bool writeObject(const std::filesystem::path& file, const nlohmann::json& object) {
  try {
    createDirectories(file.parent_path());
    writeFileAtomically(file, object.dump(2), 0600);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {}

UserDefaults& UserDefaults::standard() {
  static UserDefaults defaults(applicationSupportDirectory() / "Preferences.json");
  return defaults;
}

bool UserDefaults::hasObject(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return readObject(file_).contains(key);
}

std::int64_t UserDefaults::integerForKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  const auto object = readObject(file_);
  const auto it = object.find(key);
  // A missing key and a value that is not an integer, such as 1.5 or "3", both read as 0;
  // hasObject tells an absent key apart.
  if (it == object.end() || !it->is_number_integer()) return 0;
  return it->get<std::int64_t>();
}

bool UserDefaults::setInteger(std::int64_t value, std::string_view key) {
  std::lock_guard lock(mutex_);
  auto object = readObject(file_);
  object[std::string(key)] = value;
  return writeObject(file_, object);
}

bool UserDefaults::removeObject(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto object = readObject(file_);
  // Nothing to remove counts as success and leaves the file unwritten.
  if (!object.contains(key)) return true;
  object.erase(std::string(key));
  return writeObject(file_, object);
}

}  // namespace platform

#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace platform {

class InfoPlistError : public std::runtime_error {
 public:
  enum class Code { unreadable, malformed };

  InfoPlistError(Code code, const std::string& message) : std::runtime_error(message), code_(code) {}
  Code code() const { return code_; }
  std::string errorDescription() const { return what(); }

 private:
  Code code_;
};

// One value of the application's information dictionary.
using InfoValue = std::variant<std::string, std::int64_t, double, bool>;

// The application's property list, kept as "Info.json" in the main bundle's resources: a JSON
// object whose text, number and boolean members are the dictionary (arrays and objects are not
// information values and read as absent).
class InfoPlist {
 public:
  InfoPlist() = default;
  static InfoPlist parse(std::string_view json);
  static InfoPlist load(const std::filesystem::path& file);
  // The main bundle's dictionary, read once; empty when the file is missing or unreadable.
  static const InfoPlist& main();

  std::optional<InfoValue> objectForInfoDictionaryKey(std::string_view key) const;
  // The value when it is a text, else nullopt.
  std::optional<std::string> stringForKey(std::string_view key) const;
  // "CFBundleIdentifier".
  std::optional<std::string> bundleIdentifier() const;

  bool operator==(const InfoPlist&) const = default;

 private:
  std::map<std::string, InfoValue, std::less<>> values_;
};

}  // namespace platform

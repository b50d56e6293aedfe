/*
 * Reads a JSON object into a flat map of texts, numbers and booleans. main() finds the file
 * through the main bundle, load() reads it and parse() converts it. Read and parse failures become
 * InfoPlistError, which main() catches to carry on with an empty dictionary.
 */
#include "Platform/System/InfoPlist.h"

#include "Platform/System/Bundle.h"
#include "Platform/System/ResourceData.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace platform {

namespace {

constexpr std::size_t kMaxInfoBytes = 1 << 20;

}  // namespace

InfoPlist InfoPlist::parse(std::string_view json) {
  nlohmann::json root;
  try {
    root = nlohmann::json::parse(json);
  } catch (const nlohmann::json::exception& error) {
    throw InfoPlistError(InfoPlistError::Code::malformed, std::string("Info.json is not JSON: ") + error.what());
  }
  if (!root.is_object()) throw InfoPlistError(InfoPlistError::Code::malformed, "Info.json is not a JSON object");

  InfoPlist plist;
  // A null member matches no branch and is left out, just as arrays and objects are.
  for (const auto& [key, value] : root.items()) {
    if (value.is_string()) {
      plist.values_.emplace(key, value.get<std::string>());
    } else if (value.is_boolean()) {
      plist.values_.emplace(key, value.get<bool>());
    } else if (value.is_number_integer() && !value.is_number_unsigned()) {
      // Parsed text gets here with negative numbers such as -5; the library stores 5 as unsigned,
      // which the next branch takes.
      plist.values_.emplace(key, value.get<std::int64_t>());
    } else if (value.is_number_unsigned() && value.get<std::uint64_t>() <= INT64_MAX) {
      plist.values_.emplace(key, static_cast<std::int64_t>(value.get<std::uint64_t>()));
    } else if (value.is_number()) {
      // Takes fractions and whole numbers above INT64_MAX, which may lose digits:
      // 9223372036854775809 is kept as 9223372036854775808.
      plist.values_.emplace(key, value.get<double>());
    }
  }
  return plist;
}

InfoPlist InfoPlist::load(const std::filesystem::path& file) {
  std::string data;
  try {
    data = readResourceData(file, kMaxInfoBytes);
  } catch (const ResourceDataError& error) {
    throw InfoPlistError(InfoPlistError::Code::unreadable, error.what());
  }
  return parse(data);
}

const InfoPlist& InfoPlist::main() {
  static const InfoPlist plist = [] {
    const auto path = Bundle::main().pathForResource("Info", "json");
    if (!path) return InfoPlist();
    // Caught inside the initialiser because one that throws leaves the static unset, and the next
    // call would read the file again.
    try {
      return load(*path);
    } catch (const InfoPlistError& error) {
      // Nothing depends on the dictionary to start; say why it is empty and go on.
      std::fprintf(stderr, "tamrin: ignoring the application property list: %s\n", error.what());
      return InfoPlist();
    }
  }();
  return plist;
}

std::optional<InfoValue> InfoPlist::objectForInfoDictionaryKey(std::string_view key) const {
  // The map's std::less<> comparison lets a string_view be looked up without building a
  // std::string.
  const auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> InfoPlist::stringForKey(std::string_view key) const {
  const auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  // A number or boolean under this key gives nullopt; it is not converted to text.
  if (const auto* text = std::get_if<std::string>(&it->second)) return *text;
  return std::nullopt;
}

std::optional<std::string> InfoPlist::bundleIdentifier() const { return stringForKey("CFBundleIdentifier"); }

}  // namespace platform

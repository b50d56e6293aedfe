#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Engine/Document/LUTEntry.h"

namespace tamrin {

// One of the looks the program carries as a `.cube` resource. Documents refer to it by file name.
struct BuiltInLook {
  std::string filename;
  std::string name;  // English display name, also the key of its translations (table "Looks")

  const std::string& id() const { return filename; }
  bool operator==(const BuiltInLook&) const = default;
};

// The fixed catalogue of built-in looks.
class BuiltInLookLibrary {
 public:
  static const BuiltInLook portraitNeutral;
  static const BuiltInLook tealOrange;
  static const BuiltInLook warmFilm;
  static const BuiltInLook coolFilm;
  static const BuiltInLook bleachBypass;
  static const BuiltInLook contrastBW;
  static const BuiltInLook night;
  static const BuiltInLook goldenHour;
  static const BuiltInLook softPastel;
  static const BuiltInLook crossProcess;
  static const BuiltInLook rec709Filmic;

  static const std::array<BuiltInLook, 11>& builtIn();

  // The first look whose file name, or else display name, equals `text` ignoring letter case.
  static std::optional<BuiltInLook> look(std::string_view text);

  // Where the program's resource of a file name lives (the LUT library's table of bundled cubes).
  using BundledURL = std::function<std::optional<std::filesystem::path>(const std::string&)>;

  // Recognises an entry as a built-in look: the first look whose file name equals the entry's
  // name exactly, and only when that look's resource is the entry's file. A user's file that
  // merely shares a built-in file name is not taken for it.
  static std::optional<BuiltInLook> look(const LUTEntry& entry, const BundledURL& bundledURL);
};

// The name to show for a LUT entry: a recognised built-in look's name from the "Looks" table, in
// the current language or the one `localeID` names; any other entry's own name.
std::string builtInLookName(const LUTEntry& entry, const BuiltInLookLibrary::BundledURL& bundledURL);
std::string builtInLookName(const LUTEntry& entry, const BuiltInLookLibrary::BundledURL& bundledURL,
                            std::string_view localeID);

}  // namespace tamrin

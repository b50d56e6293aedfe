// Any bytes as a string table, and every entry it yields as a format: parsing fails cleanly or
// succeeds, and formatting never reads past the values it is given.
#include "Localization/NumberSymbols.h"
#include "Localization/StringFormat.h"
#include "Localization/StringsTable.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<tamrin::FormatArg> values = {std::string("text"), 42, 2.5};
  const auto& german = tamrin::NumberSymbols::forLocale("de");
  // The raw bytes as a format too, so the format parser sees inputs the table parser would reject.
  (void)tamrin::formatString(bytes, values, german);
  try {
    const auto table = tamrin::StringsTable::parse(bytes);
    for (const auto& [key, value] : table.entries()) {
      (void)tamrin::formatString(key, values, german);
      (void)tamrin::formatString(value, {}, german);
    }
  } catch (const tamrin::StringsTableError&) {
  }
  return 0;
}

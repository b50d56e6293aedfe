#include "Engine/History/AppSupportJSONStore.h"

#include "Platform/Json/JSONReader.h"
#include "Platform/Json/JSONWriter.h"
#include "Platform/System/Folders.h"
#include "Platform/System/SafeFile.h"

namespace tamrin {

std::filesystem::path AppSupportJSONStore::url(const std::string& filename) {
  std::filesystem::path folder = platform::applicationSupportDirectory();
  try {
    platform::createDirectories(folder);
  } catch (const std::exception&) {
    // The read or write that follows fails on its own and degrades quietly.
  }
  return folder / filename;
}

std::optional<nlohmann::json> AppSupportJSONStore::load(const std::filesystem::path& file) {
  try {
    // A number no double holds spoils only its own member, as the decoders here default each
    // member on its own.
    return platform::parseJSON(platform::readFileText(file, kMaximumFileSize),
                               platform::kJSONMaximumDepth, platform::JSONNumberOverflow::asNull);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void AppSupportJSONStore::save(const nlohmann::json& value, const std::filesystem::path& file) {
  try {
    platform::writeFileAtomically(file, platform::encodeJSON(value));
  } catch (const std::exception&) {
  }
}

}  // namespace tamrin

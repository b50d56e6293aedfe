/*
 * Narrows a list of locations down to one project file, or to a notice when none qualifies. Each
 * location passes a chain of checks that ends with the file type on disk, and the first check to
 * fail gives nothing for it. No state is kept between calls.
 */
#include "Editor/ExternalProjectOpen.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <system_error>

#include "Localization/L10n.h"

namespace tamrin {
namespace {

bool endsWith(std::string_view text, std::string_view suffix) {
  // The size test guards the subtraction, which would wrap around for a text shorter than the
  // suffix.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string lowercased(std::string text) {
  // tolower is undefined for negative values, so each byte goes in as an unsigned char.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool hasProjectExtension(const std::filesystem::path& path) {
  const auto name = lowercased(path.filename().string());
  // Both endings are needed, as "cut.tamrin.json" does not end in ".tamrin". The added dot keeps
  // out a name such as "mytamrin".
  return endsWith(name, "." + std::string(ExternalProjectOpen::projectExtension)) ||
         endsWith(name, "." + std::string(ExternalProjectOpen::legacyProjectExtension));
}

}  // namespace

std::optional<std::filesystem::path> ExternalProjectOpen::resolvedProjectFile(const std::filesystem::path& url) {
  if (url.empty() || !url.is_absolute()) return std::nullopt;
  std::error_code error;
  // This accepts a path whose last parts do not exist, so stat below still has to prove that the
  // file is there.
  const auto resolved = std::filesystem::weakly_canonical(url, error);
  if (error) return std::nullopt;
  if (!hasProjectExtension(resolved)) return std::nullopt;
  struct stat status {};
  if (::stat(resolved.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return resolved;
}

std::optional<std::filesystem::path> ExternalProjectOpen::firstProjectFile(
    const std::vector<std::filesystem::path>& urls) {
  for (const auto& url : urls) {
    if (auto project = resolvedProjectFile(url)) return project;
  }
  return std::nullopt;
}

ExternalProjectOpen::Decision ExternalProjectOpen::decide(const std::vector<std::filesystem::path>& urls) {
  if (auto project = firstProjectFile(urls)) return Decision{std::move(project), std::nullopt};
  if (urls.empty()) return {};
  return Decision{std::nullopt, L10n::tr("Velka Video opens .tamrin (or legacy .tamrin.json) project files only.", {},
                                         "Unsupported file opened from Finder")};
}

}  // namespace tamrin

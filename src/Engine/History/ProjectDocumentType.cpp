/*
 * Recognises project documents by the end of their file name and describes them to the file
 * panels. One ordered extension list drives both recognition and display names, and matching runs
 * on a lowercased copy, so case never matters. Nothing here opens a file or keeps state.
 */
#include "Engine/History/ProjectDocumentType.h"

#include <algorithm>
#include <cctype>

#include "Platform/System/BundleIdentifier.h"

namespace tamrin {

namespace {

// Works byte by byte, so the length stays the same and displayName can apply offsets to the
// original name. The unsigned char parameter matters because std::tolower is undefined for
// negative values.
std::string lowercased(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

// The dot is part of the match, so "mytamrin" fails. The size check must come first, or the
// unsigned subtraction would wrap for short names.
bool hasDottedSuffix(const std::string& lowerName, std::string_view extension) {
  const std::string suffix = "." + std::string(extension);
  return lowerName.size() >= suffix.size() &&
         lowerName.compare(lowerName.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

DocumentContentType DocumentContentType::json() {
  return {"public.json", "application/json", {"json"}, {"public.text"}};
}

std::string ProjectDocumentType::identifier() { return std::string(platform::kBundleIdentifier) + ".project"; }

std::vector<std::string> ProjectDocumentType::recognizedExtensions() {
  return {std::string(legacyExtension), std::string(preferredExtension)};
}

// Lists only the preferred extension; legacy names end in ".json", which the JSON type covers in
// the open panel.
std::optional<DocumentContentType> ProjectDocumentType::contentType() {
  return DocumentContentType{identifier(),
                             "application/x-tamrin-project+json",
                             {std::string(preferredExtension)},
                             {DocumentContentType::json().identifier}};
}

std::vector<DocumentContentType> ProjectDocumentType::openPanelContentTypes() {
  return openPanelContentTypes(contentType());
}

std::vector<DocumentContentType> ProjectDocumentType::openPanelContentTypes(
    const std::optional<DocumentContentType>& projectType) {
  std::vector<DocumentContentType> types;
  if (projectType) types.push_back(*projectType);
  types.push_back(DocumentContentType::json());
  return types;
}

std::optional<std::string> ProjectDocumentType::recognizedExtension(std::string_view fileName) {
  const std::string lower = lowercased(fileName);
  for (const auto& extension : recognizedExtensions()) {
    if (hasDottedSuffix(lower, extension)) return extension;
  }
  return std::nullopt;
}

bool ProjectDocumentType::isProjectFileName(std::string_view fileName) {
  return recognizedExtension(fileName).has_value();
}

std::string ProjectDocumentType::displayName(std::string_view fileName) {
  const std::string lower = lowercased(fileName);
  auto candidates = recognizedExtensions();
  // Plain "json" goes last, otherwise "Trip.tamrin.json" would become "Trip.tamrin".
  candidates.push_back("json");
  for (const auto& extension : candidates) {
    if (hasDottedSuffix(lower, extension)) {
      // The extra 1 is the dot: "Trip.TAMRIN.json" keeps 16 - 11 - 1 = 4 characters, "Trip". A
      // bare ".tamrin" gives an empty name.
      return std::string(fileName.substr(0, fileName.size() - extension.size() - 1));
    }
  }
  return std::string(fileName);
}

}  // namespace tamrin

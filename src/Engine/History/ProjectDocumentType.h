#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamrin {

// A document kind as the open and save panels see it: a type identifier, a MIME type for the
// desktop, and the filename extensions it is recognised by (without the leading ".").
struct DocumentContentType {
  std::string identifier;
  std::string mimeType;
  std::vector<std::string> filenameExtensions;
  std::vector<std::string> conformsTo;
  bool operator==(const DocumentContentType&) const = default;

  static DocumentContentType json();
};

// The project document on disk: its extensions, its content type and how a file name tells
// whether it is a project and what the project is called.
struct ProjectDocumentType {
  ProjectDocumentType() = delete;

  static constexpr std::string_view preferredExtension = "tamrin";
  static constexpr std::string_view legacyExtension = "tamrin.json";

  static std::string identifier();
  // Legacy first, so that "x.tamrin.json" is never taken for plain "tamrin".
  static std::vector<std::string> recognizedExtensions();
  static std::optional<DocumentContentType> contentType();
  static std::vector<DocumentContentType> openPanelContentTypes();
  // The same for a given project type (or none), for platforms that cannot make one.
  static std::vector<DocumentContentType> openPanelContentTypes(
      const std::optional<DocumentContentType>& projectType);

  static std::optional<std::string> recognizedExtension(std::string_view fileName);
  static bool isProjectFileName(std::string_view fileName);
  // The name without its document extension (or ".json"), in the case it was given.
  static std::string displayName(std::string_view fileName);
};

}  // namespace tamrin

/*
 * Checks how project file names are recognised and which content types the open panel gets, from
 * names alone, without a file on disk.
 */
#include "Engine/History/ProjectDocumentType.h"

#include <gtest/gtest.h>

namespace tamrin {
namespace {

TEST(ProjectDocumentTypeTest, RecognisesProjectNamesAndStripsTheirExtension) {
  struct Case {
    std::string name;
    std::optional<std::string> extension;
    std::string display;
  };
  // Case does not matter and the longer suffix wins, so "a.tamrin.json" loses both parts.
  // "Cut.json" is not a project name, yet its display name still drops ".json". A suffix in the
  // middle, as in "a.tamrin.bak", or a name without a dot does not count.
  const std::vector<Case> cases = {
      {"Cut.tamrin", "tamrin", "Cut"},
      {"a.TAMRIN", "tamrin", "a"},
      {"a.tamrin.json", "tamrin.json", "a"},
      {"Cut.TAMRIN.JSON", "tamrin.json", "Cut"},
      {"Cut.json", std::nullopt, "Cut"},
      {".tamrin", "tamrin", ""},
      {"a.tamrin.bak", std::nullopt, "a.tamrin.bak"},
      {"Cut.mov", std::nullopt, "Cut.mov"},
      {"tamrin", std::nullopt, "tamrin"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProjectDocumentType::recognizedExtension(c.name), c.extension) << c.name;
    EXPECT_EQ(ProjectDocumentType::isProjectFileName(c.name), c.extension.has_value()) << c.name;
    EXPECT_EQ(ProjectDocumentType::displayName(c.name), c.display) << c.name;
  }
}

TEST(ProjectDocumentTypeTest, ContentTypesForThePanels) {
  EXPECT_EQ(ProjectDocumentType::recognizedExtensions(),
            (std::vector<std::string>{"tamrin.json", "tamrin"}));
  auto project = ProjectDocumentType::contentType();
  // Stops here when there is no type, since the lines below dereference it.
  ASSERT_TRUE(project);
  EXPECT_EQ(project->identifier, ProjectDocumentType::identifier());
  EXPECT_TRUE(project->identifier.ends_with(".project"));
  EXPECT_EQ(project->filenameExtensions, std::vector<std::string>{"tamrin"});
  EXPECT_EQ(project->conformsTo, std::vector<std::string>{"public.json"});
  EXPECT_EQ(ProjectDocumentType::openPanelContentTypes(),
            (std::vector<DocumentContentType>{*project, DocumentContentType::json()}));
  // Without a project type the panel still offers plain JSON.
  EXPECT_EQ(ProjectDocumentType::openPanelContentTypes(std::nullopt),
            std::vector<DocumentContentType>{DocumentContentType::json()});
}

}  // namespace
}  // namespace tamrin

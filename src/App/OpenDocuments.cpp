#include "App/OpenDocuments.h"

#include "Editor/DropImport.h"
#include "Editor/ExternalProjectOpen.h"
#include "Editor/ViziState.h"

namespace tamrin {

void openHandedOverDocuments(ViziState& state, const std::vector<std::filesystem::path>& urls) {
  const auto decision = ExternalProjectOpen::decide(urls);
  if (decision.projectToOpen) {
    if (state.mayLetUntitledWorkGo()) state.openProjectInBackground(*decision.projectToOpen);
    return;
  }
  // Without a project the list is what a window drop of it would be.
  if (!urls.empty()) DropImport::applyWindow(urls, state);
}

}  // namespace tamrin

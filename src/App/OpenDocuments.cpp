#include "App/OpenDocuments.h"

#include "App/ExternalProjectOpen.h"
#include "Editor/ViziState.h"

namespace tamrin {

void openHandedOverDocuments(ViziState& state, const std::vector<std::filesystem::path>& urls) {
  const auto decision = ExternalProjectOpen::decide(urls);
  // Media files handed over belong to the window's drop import; the notice is not shown here.
  if (decision.projectToOpen) state.openProject(*decision.projectToOpen);
}

}  // namespace tamrin

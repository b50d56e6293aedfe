#pragma once

#include <filesystem>
#include <vector>

namespace tamrin {

class ViziState;

// The application's open-documents handler: of the files handed over (command line, a later
// launch, the desktop), the first project document is opened in the editor, once untitled work
// has been asked about; a list without one is imported or refused as a window drop of it would
// be. Main actor.
void openHandedOverDocuments(ViziState& state, const std::vector<std::filesystem::path>& urls);

}  // namespace tamrin

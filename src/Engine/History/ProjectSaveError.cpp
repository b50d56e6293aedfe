/*
 * Builds save failures through one named function per kind and turns them into localised text on
 * request. The object stores only the kind, path and reason, so the text follows the language in
 * use when errorDescription is called.
 */
#include "Engine/History/ProjectSaveError.h"

#include <optional>

#include "Localization/L10n.h"

namespace tamrin {

// The reason stays empty here, as it does for protectedDestination; only saveFailed carries one.
ProjectSaveError ProjectSaveError::destinationExists(std::string path) {
  return ProjectSaveError(Kind::destinationExists, std::move(path), {});
}

ProjectSaveError ProjectSaveError::saveFailed(std::string path, std::string reason) {
  return ProjectSaveError(Kind::saveFailed, std::move(path), std::move(reason));
}

ProjectSaveError ProjectSaveError::protectedDestination(std::string path) {
  return ProjectSaveError(Kind::protectedDestination, std::move(path), {});
}

std::string ProjectSaveError::errorDescription() const {
  switch (kind_) {
    case Kind::destinationExists:
      return L10n::trf("A file already exists at %@ — nothing was overwritten.", std::nullopt, {path_},
                       "Project save collision");
    case Kind::saveFailed:
      // The arguments fill the placeholders in order: path first, then reason.
      return L10n::trf("Couldn't save the project to %@: %@", std::nullopt, {path_, reason_},
                       "Project save publish error");
    // Leaves the switch for the shared return below, whose text doesn't name the path.
    case Kind::protectedDestination:
      break;
  }
  return L10n::tr(
      "That file is one this project uses (a source clip, music, or a sticker) — choose a different name or folder.",
      {}, "Project save protected-target error");
}

}  // namespace tamrin

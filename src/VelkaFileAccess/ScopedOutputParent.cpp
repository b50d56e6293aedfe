/*
 * Turns an absolute destination path into an open parent folder: the folder part is resolved
 * through a guard scoped to it, while the last name is appended unresolved.
 */
#include "VelkaFileAccess/ScopedOutputParent.h"

#include "VelkaFileAccess/PathScopeGuard.h"
#include "VelkaFileAccess/PathText.h"
#include "VelkaFileAccess/ScopedFileAccessError.h"

namespace velka {

std::unique_ptr<ScopedParent> ScopedOutputParent::open(const std::filesystem::path& destination) {
  if (!destination.is_absolute()) throw ScopedFileAccessError::invalidCapabilityAddress(destination.string());
  // Purely textual: "/a/b/../c.mov" becomes "/a/c.mov" without a disk lookup.
  const auto standardized = destination.lexically_normal();
  const auto folder = standardized.parent_path();
  const PathScopeGuard guard(folder.string());
  const std::string resolvedFolder = guard.resolve(folder.string());
  return guard.openParent(path_text::append(resolvedFolder, standardized.filename().string()));
}

}  // namespace velka

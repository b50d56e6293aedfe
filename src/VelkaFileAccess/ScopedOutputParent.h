#pragma once

#include <filesystem>
#include <memory>

#include "VelkaFileAccess/ScopedParent.h"

namespace velka {

// The one way to open the folder an output is to appear in, when the caller holds no scoped
// folder of its own. The scope is exactly that folder: its descriptor is held from here on, so
// renaming or swapping the folder's path later does not redirect the output, and the
// destination's own name is never resolved (a link there is replaced, never followed).
namespace ScopedOutputParent {

// Throws ScopedFileAccessError.invalidCapabilityAddress for a destination that is not an
// absolute file path (carrying it as written), PathScopeGuard::Violation when the folder cannot
// be resolved, and the guard's open failures unchanged.
std::unique_ptr<ScopedParent> open(const std::filesystem::path& destination);

}  // namespace ScopedOutputParent

}  // namespace velka

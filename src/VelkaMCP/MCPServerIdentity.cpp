/*
 * Stores the three identity strings and throws from the constructor when the version fails its
 * check.
 */
#include "VelkaMCP/MCPServerIdentity.h"

#include <algorithm>

namespace velka {

MCPServerIdentity::MCPServerIdentity(std::string name, std::string title, std::string version)
    : name_(std::move(name)), title_(std::move(title)), version_(std::move(version)) {
  // The range starts just after the space, so "1.0 beta" is refused and "1.0-beta" passes.
  bool printable = std::all_of(version_.begin(), version_.end(), [](unsigned char c) { return c >= 0x21 && c <= 0x7E; });
  if (version_.empty() || version_.size() > 128 || !printable)
    throw MCPServerIdentityError(MCPServerIdentityError::Case::invalidVersion);
}

}  // namespace velka

#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "VelkaFileAccess/ScopedFileIdentity.h"

namespace tamrin {

class VideoProject;

// The files a project uses and a save must never replace: every clip's source, the music bed's
// source, every sticker's image, and the document itself when one is named. Each call looks at
// the file system afresh; nothing fails.
namespace ProtectedFiles {

// For each reference its resolved file (when it resolves) and its last known path.
std::vector<std::filesystem::path> urls(const VideoProject& project, const std::optional<std::filesystem::path>& document);

class IdentitySet {
 public:
  void insert(const velka::ScopedFileIdentity& identity) { identities_.emplace(identity.device, identity.inode); }
  bool contains(const velka::ScopedFileIdentity& identity) const {
    return identities_.contains({identity.device, identity.inode});
  }
  bool empty() const { return identities_.empty(); }

 private:
  std::set<std::pair<std::uint64_t, std::uint64_t>> identities_;
};

// Device and inode of each protected file that exists (a link and its target share one).
IdentitySet identities(const VideoProject& project, const std::optional<std::filesystem::path>& document);

// The destination is one of the protected files: the same device and inode when both exist,
// otherwise the same path once links and "."/".." are resolved.
bool contains(const VideoProject& project, const std::optional<std::filesystem::path>& document,
              const std::filesystem::path& destination);

}  // namespace ProtectedFiles

}  // namespace tamrin

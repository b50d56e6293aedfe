/*
 * Gathers the paths a project refers to and compares them with a destination, by file identity
 * where possible and by path otherwise. Both identities and contains start from urls, so a new
 * kind of media reference added there is covered by both. Identities are read anew on each call.
 */
#include "Editor/ProtectedFiles.h"

#include <sys/stat.h>

#include <system_error>

#include "Engine/Document/VideoProject.h"

namespace tamrin::ProtectedFiles {
namespace {

namespace fs = std::filesystem;

std::optional<velka::ScopedFileIdentity> identityOf(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return velka::ScopedFileIdentity::of(status);
}

// Used only for comparing. When the file system cannot resolve the path, it is tidied as text
// alone, which leaves links unresolved.
fs::path comparable(const fs::path& path) {
  std::error_code error;
  auto resolved = fs::weakly_canonical(path, error);
  return error ? path.lexically_normal() : resolved;
}

// Both paths go in because they can differ once a file has moved. When they are equal the path is
// listed twice, which membership tests don't mind.
void addReference(const MediaReference& reference, std::vector<fs::path>& out) {
  if (auto resolved = reference.resolve()) out.push_back(*resolved);
  if (!reference.lastKnownPath.empty()) out.emplace_back(reference.lastKnownPath);
}

}  // namespace

std::vector<fs::path> urls(const VideoProject& project, const std::optional<fs::path>& document) {
  std::vector<fs::path> out;
  if (document) out.push_back(*document);
  for (const auto& track : project.tracks) {
    for (const auto& clip : track.clips) addReference(clip.source, out);
  }
  if (project.music) addReference(project.music->source, out);
  for (const auto& sticker : project.stickers) addReference(sticker.source, out);
  return out;
}

IdentitySet identities(const VideoProject& project, const std::optional<fs::path>& document) {
  IdentitySet set;
  for (const auto& url : urls(project, document)) {
    if (auto identity = identityOf(url)) set.insert(*identity);
  }
  return set;
}

bool contains(const VideoProject& project, const std::optional<fs::path>& document, const fs::path& destination) {
  const auto destinationIdentity = identityOf(destination);
  const auto destinationPath = comparable(destination);
  for (const auto& url : urls(project, document)) {
    const auto identity = identityOf(url);
    // The condition of the choice is that both identities exist. A destination not yet created has
    // none, so it is compared by path and still matches a missing source that is recorded at that
    // same place.
    if (identity && destinationIdentity ? *identity == *destinationIdentity : comparable(url) == destinationPath) {
      return true;
    }
  }
  return false;
}

}  // namespace tamrin::ProtectedFiles

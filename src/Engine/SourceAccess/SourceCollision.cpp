/*
 * Decides whether two paths lead to the same file, and gathers the files a project depends on so
 * that a destination can be checked against them. Comparison goes by device and inode first, with
 * a normalized path string as the fallback when either stat fails. The protected list is built in
 * two steps, from references to paths, and both the collision checks and the identity set draw on
 * it. No state is kept between calls, so an answer holds only for the moment it was computed.
 */
#include "Engine/SourceAccess/SourceCollision.h"

#include <sys/stat.h>

#include <system_error>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "Engine/Document/UnicodeText.h"
#include "Engine/Document/VideoProject.h"
#include "VelkaFileAccess/PathScopeGuard.h"

namespace tamrin::SourceCollision {

namespace {

// Empty on any stat failure, so a file behind an unreadable directory looks the same as a missing
// one.
std::optional<struct stat> statOf(const std::filesystem::path& url) {
  struct stat status {};
  if (::stat(url.c_str(), &status) != 0) return std::nullopt;
  return status;
}

FileIdentity identityOf(const struct stat& status) {
  return FileIdentity(static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino));
}

// "." and ".." removed by text, then the links of the existing part resolved.
std::string standardizedResolvingLinks(const std::filesystem::path& url) {
  std::error_code error;
  auto absolute = std::filesystem::absolute(url, error);
  if (error) absolute = url;
  // Dots go before links are resolved: with "/a/link/../b" the result starts from "/a/b", wherever
  // the link points.
  auto normal = absolute.lexically_normal();
  auto resolved = std::filesystem::weakly_canonical(normal, error);
  return error ? normal.string() : resolved.string();
}

std::string lowercased(const std::string& text) {
  auto unicode = icu::UnicodeString::fromUTF8(text);
  // The root locale keeps the result independent of the user's language; Turkish rules would map
  // "I" to a dotless i.
  unicode.toLower(icu::Locale::getRoot());
  std::string result;
  unicode.toUTF8String(result);
  return result;
}

}  // namespace

std::optional<FileIdentity> identity(const std::filesystem::path& url) {
  const auto status = statOf(url);
  if (!status) return std::nullopt;
  return identityOf(*status);
}

std::string canonicalPath(const std::filesystem::path& url) {
  std::string path;
  try {
    const velka::PathScopeGuard guard(std::string("/"));
    path = guard.resolve(url.string());
  } catch (...) {
    // Any exception from the guard ends up here, so a path it refuses still gets a comparable
    // string.
    path = standardizedResolvingLinks(url);
  }
  return lowercased(canonicalText(path));
}

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (const auto first = statOf(a)) {
    // Once both stats succeed the paths are not consulted, so two hard links to one inode match
    // despite different names.
    if (const auto second = statOf(b)) return identityOf(*first) == identityOf(*second);
  }
  return canonicalPath(a) == canonicalPath(b);
}

bool sameFile(const std::filesystem::path& url, const velka::ScopedFileIdentity& scoped) {
  const auto status = statOf(url);
  return status && identityOf(*status) == FileIdentity(scoped);
}

std::vector<MediaReference> protectedReferences(const VideoProject& project) {
  std::vector<MediaReference> references;
  for (const auto& track : project.tracks) {
    for (const auto& clip : track.clips) references.push_back(clip.source);
  }
  if (project.music) references.push_back(project.music->source);
  for (const auto& sticker : project.stickers) references.push_back(sticker.source);
  return references;
}

std::vector<std::filesystem::path> protectedURLs(const VideoProject& project,
                                                 const std::optional<std::filesystem::path>& projectDocumentURL) {
  std::vector<std::filesystem::path> urls;
  if (projectDocumentURL) urls.push_back(*projectDocumentURL);
  for (const auto& reference : protectedReferences(project)) {
    if (auto resolved = reference.resolve()) urls.push_back(std::move(*resolved));
    // Added even when the reference resolved: if it now resolves to "/new/a.mov" but was last
    // known at "/old/a.mov", both paths are protected.
    if (!reference.lastKnownPath.empty()) urls.emplace_back(reference.lastKnownPath);
  }
  return urls;
}

FileIdentitySet protectedIdentities(const VideoProject& project,
                                    const std::optional<std::filesystem::path>& projectDocumentURL) {
  FileIdentitySet identities;
  for (const auto& url : protectedURLs(project, projectDocumentURL)) {
    // The set folds duplicates, so it can hold fewer entries than there are paths.
    if (auto found = identity(url)) identities.insert(*found);
  }
  return identities;
}

bool collidesWithProtected(const VideoProject& project, const std::optional<std::filesystem::path>& projectDocumentURL,
                           const std::filesystem::path& destination) {
  for (const auto& url : protectedURLs(project, projectDocumentURL)) {
    if (sameFile(url, destination)) return true;
  }
  return false;
}

bool collidesWithProtected(const VideoProject& project, const std::optional<std::filesystem::path>& projectDocumentURL,
                           const velka::ScopedFileIdentity& destination) {
  for (const auto& url : protectedURLs(project, projectDocumentURL)) {
    // An identity carries no path, so there is no fallback to names here.
    if (sameFile(url, destination)) return true;
  }
  return false;
}

}  // namespace tamrin::SourceCollision

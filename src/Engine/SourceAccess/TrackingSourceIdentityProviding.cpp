/*
 * Takes a fresh reading of a file's identity, from its status and its canonical path, for
 * comparison with an earlier one.
 */
#include "Engine/SourceAccess/TrackingSourceIdentityProviding.h"

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "Engine/SourceAccess/SourceCollision.h"

namespace tamrin {

std::optional<TrackingSourceIdentity> DefaultTrackingSourceIdentityProvider::identity(
    const std::filesystem::path& url) const {
  struct stat info {};
  // An empty path is refused up front. Because stat follows links, a dangling link ends here too.
  if (url.empty() || ::stat(url.c_str(), &info) != 0) return std::nullopt;
  TrackingSourceIdentity identity;
  identity.canonicalPath = SourceCollision::canonicalPath(url);
  identity.fileSize = static_cast<std::int64_t>(info.st_size);
  // Seconds are widened to 64 bits before the multiplication; 2 s and 5 ns give 2,000,000,005.
  identity.modificationTimeNanoseconds =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(info.st_mtim.tv_nsec);
  identity.volumeFileID = "dev-" + std::to_string(static_cast<std::uint64_t>(info.st_dev)) + "/ino-" +
                          std::to_string(static_cast<std::uint64_t>(info.st_ino));
  return identity;
}

}  // namespace tamrin

#include "Engine/Remux/ImportRemuxing.h"

namespace tamrin {

platform::Task<MediaReference> ImportRemuxing::canonicalized(std::filesystem::path url, ImportProgress) {
  co_return co_await canonicalized(std::move(url));
}

bool ImportRemuxing::passesThrough(const std::filesystem::path&) const { return false; }

bool DefaultImportRemuxer::passesThrough(const std::filesystem::path& url) const {
  return ImportRemuxService::keepsByName(url);
}

platform::Task<MediaReference> DefaultImportRemuxer::canonicalized(std::filesystem::path url) {
  co_return co_await canonicalized(std::move(url), ImportProgress{});
}

platform::Task<MediaReference> DefaultImportRemuxer::canonicalized(std::filesystem::path url, ImportProgress progress) {
  const std::filesystem::path canonical = co_await service_->canonicalized(url, std::move(progress));
  // A bookmark of the file to read (none when it cannot be made), its path, and the name the
  // user chose; equal to the path's own name when nothing was converted, and then not stored.
  co_return MediaReference::make(canonical, url);
}

}  // namespace tamrin

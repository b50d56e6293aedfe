#pragma once

// What every road into the project holds to make a chosen file readable: a media reference to
// the file itself, or to the canonical artefact made from it, showing the chosen file's name.
// Never fails.

#include <filesystem>

#include "Engine/Document/MediaReference.h"
#include "Engine/Remux/ImportRemuxService.h"
#include "Platform/Concurrency/Task.h"

namespace tamrin {

class ImportRemuxing {
 public:
  virtual ~ImportRemuxing() = default;
  virtual platform::Task<MediaReference> canonicalized(std::filesystem::path url) = 0;
  // `progress` may be called from any thread. By default: the plain form, with no reports.
  virtual platform::Task<MediaReference> canonicalized(std::filesystem::path url, ImportProgress progress);
  // A hint: true when `canonicalized(url)` is expected to answer with `url` itself, converting
  // nothing, so its reader may look at the file ahead of time. By default: never.
  virtual bool passesThrough(const std::filesystem::path& url) const;
};

// Through ImportRemuxService::shared() (or the service given, for tests).
class DefaultImportRemuxer final : public ImportRemuxing {
 public:
  DefaultImportRemuxer() : service_(&ImportRemuxService::shared()) {}
  explicit DefaultImportRemuxer(ImportRemuxService& service) : service_(&service) {}

  platform::Task<MediaReference> canonicalized(std::filesystem::path url) override;
  platform::Task<MediaReference> canonicalized(std::filesystem::path url, ImportProgress progress) override;
  bool passesThrough(const std::filesystem::path& url) const override;

 private:
  ImportRemuxService* service_;
};

}  // namespace tamrin

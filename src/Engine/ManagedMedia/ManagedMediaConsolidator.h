#pragma once

// Copies a project's source files into the managed media store under the SHA-256 of the bytes it
// wrote: "<digest>-c1.<ext>". It never overwrites or deletes an artefact, never follows a link
// inside the store and publishes only by an exclusive rename; a damaged file that holds the name
// it needs goes into "Corrupt". A plain value; each call is independent and blocking.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Engine/Document/MediaReference.h"
#include "Engine/Document/VideoProject.h"

namespace tamrin {

class ManagedMediaConsolidator {
 public:
  static constexpr int consolidatedFormatVersion = 1;

  struct PublishAttemptHooks {
    // Between the existence check and the rename of each attempt (0, then 1); any thread.
    std::function<void(const std::filesystem::path& storeRoot, const std::string& name, int attempt)>
        beforePublishAttempt;
    static PublishAttemptHooks none() { return {}; }
  };

  struct Candidate {
    MediaReference reference;
    std::filesystem::path sourceURL;
    bool operator==(const Candidate&) const = default;
  };
  struct Plan {
    std::vector<Candidate> candidates;
    std::int64_t missing = 0;
    std::int64_t alreadyManaged = 0;
    bool operator==(const Plan&) const = default;
  };
  struct Outcome {
    std::filesystem::path artifactURL;
    std::int64_t bytesCopied = 0;
    bool reusedExisting = false;
    std::string artifactName() const { return artifactURL.filename().string(); }
    bool operator==(const Outcome&) const = default;
  };

  struct ConsolidateError {
    enum class Kind { unsupportedFileType, unreadableSource, sourceChangedDuringCopy, storeUnavailable, publishFailed };
    Kind kind;
    std::string fileExtension;  // unsupportedFileType: the lower-cased extension
    bool operator==(const ConsolidateError&) const = default;
  };

  explicit ManagedMediaConsolidator(std::filesystem::path storeDirectory,
                                    PublishAttemptHooks hooks = PublishAttemptHooks::none());

  const std::filesystem::path& storeDirectory() const { return storeDirectory_; }

  // Which references still need copying: distinct, found, and outside the store.
  Plan plan(const VideoProject& project) const;
  // Throws ConsolidateError.
  Outcome consolidate(const std::filesystem::path& sourceURL) const;

 private:
  std::filesystem::path storeDirectory_;
  PublishAttemptHooks hooks_;
};

// The store folder with links resolved and the path standardised; the input itself when it
// cannot be resolved.
std::filesystem::path managedStoreRoot(const std::filesystem::path& storeDirectory);

}  // namespace tamrin

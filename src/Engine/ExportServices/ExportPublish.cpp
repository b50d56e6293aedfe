/*
 * Wraps a scoped output of the file-access library, so a writer can fill a staged file that is
 * later moved to the destination. A caller begins, writes, adopts and then commits, or discards at
 * any point after beginning. Library failures pass through one mapping function that adds the
 * destination path.
 */
#include "Engine/ExportServices/ExportPublish.h"

#include <optional>

#include "Engine/ExportServices/PublishError.h"
#include "VelkaFileAccess/PathScopeGuard.h"
#include "VelkaFileAccess/ScopedFileAccessError.h"
#include "VelkaFileAccess/ScopedOutputParent.h"
#include "VelkaFileAccess/ScopedParent.h"

namespace tamrin {

void ExportPublish::rethrowMapped(const std::filesystem::path& destination) {
  try {
    // Rethrows the exception now being handled, so calling this with none active ends the program.
    // A type that neither handler names, such as an error thrown by the validation callback,
    // leaves unchanged.
    throw;
  } catch (const velka::ScopedFileAccessError& error) {
    if (error.kind() == velka::ScopedFileAccessError::Kind::destinationExists) {
      throw PublishError::destinationExists(destination.string());
    }
    throw PublishError::publishFailed(destination.string(), error.localizedDescription());
  } catch (const velka::PathScopeGuard::Violation& violation) {
    throw PublishError::publishFailed(destination.string(), violation.localizedDescription());
  }
}

ExportPublish ExportPublish::begin(const std::filesystem::path& destination, PublishPolicy policy,
                                   velka::ScopedParent* scopedParent, Validate validateDestinationBeforeReplacement) {
  try {
    // Owns a parent opened here until begin returns; a parent passed in stays the caller's.
    std::unique_ptr<velka::ScopedParent> opened;
    if (!scopedParent) {
      opened = velka::ScopedOutputParent::open(destination);
      scopedParent = opened.get();
    }
    // Released (and its staging folder removed) by the shared owner if anything below fails.
    std::shared_ptr<velka::ScopedOutput> output =
        scopedParent->beginURLWriterOutput(scopedOutputPolicy(policy), kStagingPrefix);
    // Stays empty if the library never runs the callback, which is then reported as a failure
    // instead of being used as a path.
    std::optional<std::string> writerPath;
    output->withAbsentFileURLForWriter([&](const std::string& path) { writerPath = path; });
    if (!writerPath) {
      throw velka::ScopedFileAccessError::invalidCapabilityAddress("scoped output did not provide a writer URL");
    }
    return ExportPublish(destination, *writerPath, std::move(output), std::move(validateDestinationBeforeReplacement));
  } catch (...) {
    rethrowMapped(destination);
  }
}

velka::ScopedFileIdentity ExportPublish::adoptWriterOutput() {
  try {
    return output_->adoptWriterOutput();
  } catch (...) {
    rethrowMapped(destination_);
  }
}

void ExportPublish::commit() {
  try {
    output_->commit(validateDestinationBeforeReplacement_);
  } catch (...) {
    rethrowMapped(destination_);
  }
}

void ExportPublish::discard() {
  try {
    output_->discard();
  } catch (const velka::ScopedFileAccessError& error) {
    // The output has already ended, for example through a commit, so there is nothing left to
    // remove and a repeated discard is harmless.
    if (error.kind() == velka::ScopedFileAccessError::Kind::capabilityReleased) return;
    rethrowMapped(destination_);
  } catch (...) {
    rethrowMapped(destination_);
  }
}

}  // namespace tamrin

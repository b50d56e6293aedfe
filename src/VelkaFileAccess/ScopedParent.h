#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "VelkaFileAccess/ScopedFileIdentity.h"
#include "VelkaFileAccess/ScopedFileSystemCalls.h"
#include "VelkaFileAccess/ScopedOutput.h"

namespace velka {

class ScopedReadFile;
class ScopedRootAnchor;

// The open parent folder of one output destination. Outputs begun from it take their own
// duplicate of its descriptor, so closing the parent does not affect them.
class ScopedParent {
 public:
  ScopedParent(std::shared_ptr<ScopedRootAnchor> rootAnchor, int descriptor, std::string parentPath,
               std::string finalLeaf, ScopedFileIdentity identity);
  ~ScopedParent();
  ScopedParent(const ScopedParent&) = delete;
  ScopedParent& operator=(const ScopedParent&) = delete;

  const ScopedFileIdentity& identity() const { return identity_; }
  const std::string& parentPath() const { return parentPath_; }
  const std::string& finalLeaf() const { return finalLeaf_; }

  // Creates a private 0700 staging folder "<prefix><UUID>" beside the destination, ready for a
  // writer that can only be given a path.
  std::unique_ptr<ScopedOutput> beginURLWriterOutput(
      ScopedOutput::Policy policy, const std::string& stagingDirectoryPrefix,
      ScopedFileSystemCalls systemCalls = ScopedFileSystemCalls::live());

  // The file now at the destination, opened through this parent's descriptor without following
  // a link, for reading what an output is about to replace; none when nothing is there.
  // notRegularFile for a link, folder or anything else.
  std::unique_ptr<ScopedReadFile> openExistingDestination();

  void close();

 private:
  ScopedFileIdentity identity_;
  std::shared_ptr<ScopedRootAnchor> rootAnchor_;
  std::string parentPath_;
  std::string finalLeaf_;
  std::mutex lock_;
  std::optional<int> descriptor_;
};

}  // namespace velka

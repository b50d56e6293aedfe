#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "VelkaFileAccess/ScopedFileIdentity.h"

namespace velka {

// The scope root held open by descriptor: every other object of a scope is opened relative to
// it, so renaming or relinking the root's path afterwards cannot redirect the scope. The
// descriptor lives as long as the anchor; parents, outputs and read files share the anchor.
class ScopedRootAnchor {
 public:
  // Throws ScopedFileAccessError when the path is not a directory (a link counts as not one) or
  // changed between the look and the open.
  explicit ScopedRootAnchor(std::string canonicalPath);
  ~ScopedRootAnchor();
  ScopedRootAnchor(const ScopedRootAnchor&) = delete;
  ScopedRootAnchor& operator=(const ScopedRootAnchor&) = delete;

  const std::string& canonicalPath() const { return canonicalPath_; }
  const ScopedFileIdentity& identity() const { return identity_; }

  // A new descriptor, owned by the caller, for `relative` below the root, no link followed;
  // an empty path duplicates the root's own descriptor.
  int openRelative(const std::string& relative, int flags, const std::string& operation);
  // Proves the retained descriptor still names the directory that was anchored.
  void verifyRetainedIdentity();

 private:
  std::string canonicalPath_;
  ScopedFileIdentity identity_;
  std::mutex lock_;
  std::optional<int> descriptor_;
};

}  // namespace velka

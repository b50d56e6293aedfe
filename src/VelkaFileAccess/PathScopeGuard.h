#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "VelkaFileAccess/ScopedReadConsumerSupport.h"

namespace velka {

class ScopedParent;
class ScopedReadFile;

// Confines file access to one folder. `resolve` decides by canonical path whether a location lies
// inside the root; the open operations then reach what was resolved by descriptor from the root,
// without following links, and prove by device and inode that they reached the same object.
//
// Locations are absolute paths; one ending in "/" names a directory.
class PathScopeGuard {
 public:
  class Violation : public std::exception {
   public:
    enum class Kind { outsideRoot, rootUnavailable };
    explicit Violation(Kind kind) : kind_(kind) {}
    Kind kind() const { return kind_; }
    // The case name, as it reads inside a message.
    const char* errorDescription() const {
      return kind_ == Kind::outsideRoot ? "outsideRoot" : "rootUnavailable";
    }
    const char* what() const noexcept override { return errorDescription(); }
    // What a person reads, in their language.
    std::string localizedDescription() const;
    bool operator==(const Violation& other) const { return kind_ == other.kind_; }

   private:
    Kind kind_;
  };

  // Without a usable root (missing, not an existing directory, not absolute) every resolve throws
  // rootUnavailable.
  explicit PathScopeGuard(std::optional<std::string> root);

  const std::optional<std::string>& canonicalRoot() const { return canonicalRoot_; }

  // The canonical path of `location` (links resolved, "." and ".." removed, a missing tail kept
  // as written), or Violation when it cannot be canonicalised or lies outside the root.
  std::string resolve(const std::string& location) const;
  bool contains(const std::string& location) const;

  // `location` as `resolve` gave it earlier, re-resolved now; resolvedAddressChanged when the
  // file system no longer resolves it to itself.
  std::string exactCurrentResolution(const std::string& location) const;

  // Whether a leaf may name an output file.
  static bool validLeaf(std::string_view leaf);
  // A canonical path below `root` as a path relative to it ("" for the root itself).
  static std::string descriptorRelativePath(const std::string& canonicalPath,
                                            const std::string& root);

  // The parent folder of an output that `resolve` accepted. `beforeOpen` runs between the look
  // at the parent and its opening.
  std::unique_ptr<ScopedParent> openParent(const std::string& resolvedOutput,
                                           const std::function<void()>& beforeOpen = {}) const;

  // A regular file that `resolve` accepted, opened for reading by descriptor.
  std::unique_ptr<ScopedReadFile> openReadFile(const std::string& resolvedInput,
                                               const std::function<void()>& beforeOpen = {}) const;
  std::unique_ptr<ScopedReadFile> openReadFile(const std::string& resolvedInput,
                                               const ScopedReadConsumerSupport& consumer,
                                               const std::function<void()>& beforeOpen = {}) const;

 private:
  std::optional<std::string> canonicalRoot_;
};

}  // namespace velka

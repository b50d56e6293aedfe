#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "VelkaFileAccess/ScopedFileIdentity.h"
#include "VelkaFileAccess/ScopedFileSystemCalls.h"

namespace velka {

class ScopedRootAnchor;

// One staged write: a private staging folder beside the destination holding one writer file.
// The writer fills the file through a path; the file is then adopted by descriptor, flushed and
// published onto the destination with one rename, and proven by device and inode to be what
// landed there. Clean-up removes only objects it can prove are its own; anything else stays on
// disk and is reported ("artifact retained").
//
// One operation at a time: a concurrent call fails with operationInProgress instead of waiting.
class ScopedOutput {
 public:
  enum class Policy { failIfExists, replaceExisting };

  struct CleanupOutcome {
    enum class Kind { failed, removedOrAbsent, notOwned };
    Kind kind = Kind::removedOrAbsent;
    std::string operation;  // failed only
    int code = 0;           // failed only
    bool operator==(const CleanupOutcome&) const = default;
  };

  // Everything a parent hands over when it begins an output.
  struct Staging {
    Policy policy;
    std::shared_ptr<ScopedRootAnchor> rootAnchor;
    ScopedFileIdentity parentIdentity;
    std::string parentPath;
    std::string finalLeaf;
    std::string stagingDirectoryLeaf;
    ScopedFileIdentity stagingDirectoryIdentity;
    std::string writerLeaf;
    ScopedFileSystemCalls systemCalls;
    int parentFD;
    int stagingDirectoryFD;
  };

  explicit ScopedOutput(Staging staging);
  // Cleans up silently what it can prove is its own; an unadopted writer file is left, with its
  // staging folder.
  ~ScopedOutput();
  ScopedOutput(const ScopedOutput&) = delete;
  ScopedOutput& operator=(const ScopedOutput&) = delete;

  Policy policy() const { return policy_; }
  std::string destinationPath() const;
  std::string stagingPath() const;
  std::string writerPath() const;

  // Runs `body` with the writer path, which does not exist at that moment; returns its result.
  template <typename Body>
  auto withAbsentFileURLForWriter(Body&& body) -> std::invoke_result_t<Body, const std::string&> {
    using Result = std::invoke_result_t<Body, const std::string&>;
    if constexpr (std::is_void_v<Result>) {
      runWriter([&](const std::string& path) { body(path); });
    } else {
      std::optional<Result> result;
      runWriter([&](const std::string& path) { result.emplace(body(path)); });
      return std::move(*result);
    }
  }

  ScopedFileIdentity adoptWriterOutput();

  // `validateDestinationBeforeReplacement` sees an existing destination (replaceExisting only)
  // before it is replaced and may veto by throwing.
  void commit(const std::function<void(const ScopedFileIdentity&)>& validateDestinationBeforeReplacement = {});
  void discard();
  void cancel() { discard(); }

  static CleanupOutcome cleanupFile(int directoryFD, const std::string& leaf,
                                    const ScopedFileIdentity& identity,
                                    const ScopedFileSystemCalls& systemCalls);
  static CleanupOutcome cleanupDirectory(int parentFD, const std::string& directoryLeaf,
                                         const ScopedFileIdentity& identity,
                                         const ScopedFileSystemCalls& systemCalls);

  // Status gates, against the effective user.
  static bool stagingDirectoryOwnershipGates(const struct stat& status);
  static bool activeStagingDirectoryGates(const struct stat& status);
  static bool adoptedWriterFileGates(const struct stat& status);

 private:
  enum class Lifecycle { awaitingWriter, adopted, operating, cleanupPending, released };
  struct BaseHandles {
    int parentFD;
    int stagingDirectoryFD;
  };
  struct AdoptedHandles {
    BaseHandles base;
    int fileFD;
    ScopedFileIdentity identity;
  };

  void runWriter(const std::function<void(const std::string&)>& body);
  BaseHandles takeAwaitingOperation();
  void setLifecycle(Lifecycle lifecycle);
  void verifyBase(const BaseHandles& handles);
  void discardAdopted(const AdoptedHandles& handles, const std::optional<std::string>& preceding);
  void removeStagingDirectory(const BaseHandles& handles, const std::optional<std::string>& preceding);
  void discardUnadopted(const BaseHandles& handles);
  void releaseEverything();
  void publish(const AdoptedHandles& handles,
               const std::function<void(const ScopedFileIdentity&)>& validate);

  Policy policy_;
  std::shared_ptr<ScopedRootAnchor> rootAnchor_;
  ScopedFileIdentity parentIdentity_;
  std::string parentPath_;
  std::string finalLeaf_;
  std::string stagingDirectoryLeaf_;
  ScopedFileIdentity stagingDirectoryIdentity_;
  std::string writerLeaf_;
  ScopedFileSystemCalls systemCalls_;
  std::mutex lock_;
  Lifecycle lifecycle_ = Lifecycle::awaitingWriter;
  std::optional<int> parentFD_;
  std::optional<int> stagingDirectoryFD_;
  std::optional<int> adoptedFileFD_;
  std::optional<ScopedFileIdentity> adoptedFileIdentity_;
};

}  // namespace velka

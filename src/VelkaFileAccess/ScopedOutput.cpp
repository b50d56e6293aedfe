/*
 * Publishes a file in two steps: a writer fills a leaf inside a private staging folder, then a
 * rename moves it to its destination in the parent folder. The usual order is runWriter,
 * adoptWriterOutput, commit, with discard as the way out before publication. lifecycle_, guarded
 * by lock_, admits one operation at a time; the operating state marks the object busy while file
 * calls run without the lock. Objects are checked again by device and inode before they are
 * renamed or removed. Failed steps either return to a state that allows another try or release the
 * descriptors.
 */
#include "VelkaFileAccess/ScopedOutput.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "VelkaFileAccess/NoFollowOpen.h"
#include "VelkaFileAccess/PathText.h"
#include "VelkaFileAccess/ScopedFileAccessError.h"
#include "VelkaFileAccess/ScopedRootAnchor.h"

namespace velka {

namespace {

using Error = ScopedFileAccessError;

// Compares with the effective user id, the one under which this process creates files.
bool ownedByUser(const struct stat& status) { return status.st_uid == ::geteuid(); }

// The destination leaf at one moment: absent, or a regular file of the user.
using ReplacementSnapshot = std::optional<ScopedFileIdentity>;

// Result of close is ignored: the descriptor is given up either way.
void closeIf(std::optional<int> fd) {
  if (fd) ::close(*fd);
}

}  // namespace

// The looser gate, used for clean-up: no access for group or others, whatever the owner's own bits
// are. 0700 and 0500 pass; 0750 fails because 0750 & 077 is 050.
bool ScopedOutput::stagingDirectoryOwnershipGates(const struct stat& status) {
  return S_ISDIR(status.st_mode) && ownedByUser(status) && (status.st_mode & 077) == 0;
}

// The strict gate for a folder still in use: the mode must be exactly 0700, including the setuid,
// setgid and sticky bits. 0500 and 01700 pass the ownership gate but fail here.
bool ScopedOutput::activeStagingDirectoryGates(const struct stat& status) {
  return S_ISDIR(status.st_mode) && ownedByUser(status) && (status.st_mode & 07777) == 0700;
}

// A link count of 1 means that no second hard link names the same inode, through which the content
// could change after publication or which would show the file to be one that existed elsewhere.
bool ScopedOutput::adoptedWriterFileGates(const struct stat& status) {
  return S_ISREG(status.st_mode) && ownedByUser(status) && status.st_nlink == 1;
}

// Takes over both descriptors from `staging`: releaseEverything or the destructor closes them, so
// the caller must not.
ScopedOutput::ScopedOutput(Staging staging)
    : policy_(staging.policy),
      rootAnchor_(std::move(staging.rootAnchor)),
      parentIdentity_(staging.parentIdentity),
      parentPath_(std::move(staging.parentPath)),
      finalLeaf_(std::move(staging.finalLeaf)),
      stagingDirectoryLeaf_(std::move(staging.stagingDirectoryLeaf)),
      stagingDirectoryIdentity_(staging.stagingDirectoryIdentity),
      writerLeaf_(std::move(staging.writerLeaf)),
      systemCalls_(std::move(staging.systemCalls)),
      parentFD_(staging.parentFD),
      stagingDirectoryFD_(staging.stagingDirectoryFD) {}

std::string ScopedOutput::destinationPath() const { return path_text::append(parentPath_, finalLeaf_); }
std::string ScopedOutput::stagingPath() const {
  return path_text::append(parentPath_, stagingDirectoryLeaf_);
}
std::string ScopedOutput::writerPath() const { return path_text::append(stagingPath(), writerLeaf_); }

// Takes lock_ itself, so it is called only after the caller's own locked scope has ended.
void ScopedOutput::setLifecycle(Lifecycle lifecycle) {
  std::lock_guard guard(lock_);
  lifecycle_ = lifecycle;
}

// Claims the object for runWriter, adoptWriterOutput or neither: on success the state is
// operating, and the caller must set the next state on every path out. An adopted output is
// reported as writerPathMustBeAbsent, since the writer's turn is over.
ScopedOutput::BaseHandles ScopedOutput::takeAwaitingOperation() {
  std::lock_guard guard(lock_);
  switch (lifecycle_) {
    case Lifecycle::cleanupPending:
    case Lifecycle::released:
      throw Error::capabilityReleased();
    case Lifecycle::adopted:
      throw Error::writerPathMustBeAbsent(writerPath());
    case Lifecycle::operating:
      throw Error::operationInProgress();
    case Lifecycle::awaitingWriter:
      break;
  }
  if (!parentFD_ || !stagingDirectoryFD_) {
    lifecycle_ = Lifecycle::released;
    throw Error::capabilityReleased();
  }
  lifecycle_ = Lifecycle::operating;
  // Copies of the descriptors, still owned by the members. They stay open while the state is
  // operating, because discard and commit refuse to start then.
  return {*parentFD_, *stagingDirectoryFD_};
}

// Shows that the root, the parent and the staging folder are still the objects recorded at the
// start. It runs before each operation relies on them, and changes no state itself, so callers
// deal with lifecycle_ when it throws.
void ScopedOutput::verifyBase(const BaseHandles& handles) {
  rootAnchor_->verifyRetainedIdentity();
  struct stat status {};
  if (::fstat(handles.parentFD, &status) != 0) throw Error::systemCall("fstat output parent", errno);
  if (!S_ISDIR(status.st_mode) || !parentIdentity_.matches(status)) {
    throw Error::objectChanged(parentPath_);
  }
  if (::fstat(handles.stagingDirectoryFD, &status) != 0) {
    throw Error::systemCall("fstat staging directory", errno);
  }
  if (!activeStagingDirectoryGates(status) || !stagingDirectoryIdentity_.matches(status)) {
    throw Error::objectChanged(stagingPath());
  }
  // The open descriptor would still reach a staging folder that had been renamed away. The writer
  // works by path and clean-up by leaf, so the name must lead to the same folder as well.
  if (systemCalls_.statLeaf(handles.parentFD, stagingDirectoryLeaf_.c_str(), &status,
                            AT_SYMLINK_NOFOLLOW) != 0) {
    throw Error::systemCall("fstatat staging directory", errno);
  }
  if (!activeStagingDirectoryGates(status) || !stagingDirectoryIdentity_.matches(status)) {
    throw Error::objectChanged(stagingPath());
  }
}

// The writer gets a path, not a descriptor. Whatever it leaves there counts as unproven until
// adoptWriterOutput has checked it, and a second run is refused while the leaf exists.
void ScopedOutput::runWriter(const std::function<void(const std::string&)>& body) {
  BaseHandles handles = takeAwaitingOperation();
  // Returns the state to awaitingWriter on normal return and on any exception, including one
  // thrown by `body`; otherwise the object would stay busy for good.
  struct Restore {
    ScopedOutput* output;
    ~Restore() { output->setLifecycle(Lifecycle::awaitingWriter); }
  } restore{this};
  verifyBase(handles);
  struct stat status {};
  // Absence is the wanted result, so success of the call is the error case. Links are not
  // followed, so even a dangling link at the leaf counts as present.
  if (systemCalls_.statLeaf(handles.stagingDirectoryFD, writerLeaf_.c_str(), &status,
                            AT_SYMLINK_NOFOLLOW) == 0) {
    throw Error::writerPathMustBeAbsent(writerPath());
  }
  if (errno != ENOENT) throw Error::systemCall("fstatat writer leaf", errno);
  body(writerPath());
}

// Opens the writer's file and keeps the descriptor and identity, which commit later compares with
// what the leaf names. On failure the file stays where it is and the state returns to
// awaitingWriter, so adoption can be tried again.
ScopedFileIdentity ScopedOutput::adoptWriterOutput() {
  BaseHandles handles = takeAwaitingOperation();
  int fd = -1;
  try {
    verifyBase(handles);
    fd = ::openat(handles.stagingDirectoryFD, writerLeaf_.c_str(), kFileOpenFlags);
    if (fd < 0) {
      if (errno == ENOENT) throw Error::writerOutputMissing(writerPath());
      throw Error::systemCall("openat writer output", errno);
    }
    struct stat opened {};
    if (systemCalls_.statTemporary(fd, &opened) != 0) {
      throw Error::systemCall("fstat writer output", errno);
    }
    if (!adoptedWriterFileGates(opened)) throw Error::notRegularFile(writerPath());
    // The second look is by name. If the leaf was replaced after the open, say inode 41 opened and
    // inode 57 now named, the identities differ and adoption stops.
    struct stat looked {};
    if (systemCalls_.statLeaf(handles.stagingDirectoryFD, writerLeaf_.c_str(), &looked,
                              AT_SYMLINK_NOFOLLOW) != 0) {
      throw Error::systemCall("fstatat writer output", errno);
    }
    if (!adoptedWriterFileGates(looked) || !ScopedFileIdentity::of(opened).matches(looked)) {
      throw Error::objectChanged(writerPath());
    }
    auto identity = ScopedFileIdentity::of(opened);
    // From here the member owns the descriptor, and nothing after the assignment throws, so the
    // handler below cannot close an adopted descriptor.
    std::lock_guard guard(lock_);
    adoptedFileFD_ = fd;
    adoptedFileIdentity_ = identity;
    lifecycle_ = Lifecycle::adopted;
    return identity;
  } catch (...) {
    // The lock taken in the try block is already released when this handler runs, so setLifecycle
    // can take it.
    if (fd >= 0) ::close(fd);
    setLifecycle(Lifecycle::awaitingWriter);
    throw;
  }
}

// Does the checks and the rename, and reports failure by throwing. It leaves lifecycle_ and the
// descriptors alone; commit settles them afterwards.
void ScopedOutput::publish(const AdoptedHandles& handles,
                           const std::function<void(const ScopedFileIdentity&)>& validate) {
  const int parentFD = handles.base.parentFD;
  const int stagingFD = handles.base.stagingDirectoryFD;
  verifyBase(handles.base);

  struct stat status {};
  if (systemCalls_.statTemporary(handles.fileFD, &status) != 0) {
    throw Error::systemCall("fstat writer output", errno);
  }
  if (!adoptedWriterFileGates(status) || !handles.identity.matches(status)) {
    throw Error::objectChanged(writerPath());
  }
  if (systemCalls_.statLeaf(stagingFD, writerLeaf_.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    throw Error::systemCall("fstatat writer output", errno);
  }
  if (!adoptedWriterFileGates(status) || !handles.identity.matches(status)) {
    throw Error::objectChanged(writerPath());
  }
  // Content is flushed before the rename, so that after a crash the destination name does not
  // point to data that never reached the disk.
  if (systemCalls_.sync(handles.fileFD) != 0) throw Error::systemCall("fsync writer output", errno);

  if (policy_ == Policy::replaceExisting) {
    auto snapshot = [&]() -> ReplacementSnapshot {
      struct stat destination {};
      if (systemCalls_.statLeaf(parentFD, finalLeaf_.c_str(), &destination, AT_SYMLINK_NOFOLLOW) !=
          0) {
        // An absent destination is a valid snapshot, not an error; the rename then simply creates
        // the name.
        if (errno == ENOENT) return std::nullopt;
        throw Error::systemCall("fstatat destination", errno);
      }
      if (!S_ISREG(destination.st_mode) || !ownedByUser(destination)) {
        throw Error::destinationNotReplaceable(destinationPath());
      }
      return ScopedFileIdentity::of(destination);
    };
    // `validate` runs only when there is a file to replace, and may throw to veto it. The second
    // snapshot catches a change made meanwhile: absent before and present now, or inode 41 before
    // and 57 now, both stop the publication.
    ReplacementSnapshot before = snapshot();
    if (before && validate) validate(*before);
    if (snapshot() != before) throw Error::objectChanged(destinationPath());
    if (systemCalls_.rename(stagingFD, writerLeaf_.c_str(), parentFD, finalLeaf_.c_str(), 0) != 0) {
      throw Error::systemCall("renameat2 replace", errno);
    }
  } else {
    if (systemCalls_.rename(stagingFD, writerLeaf_.c_str(), parentFD, finalLeaf_.c_str(),
                            RENAME_NOREPLACE) != 0) {
      // RENAME_NOREPLACE makes the kernel test for an existing target and rename in one step, so
      // no separate look at the destination is needed here.
      if (errno == EEXIST) throw Error::destinationExists(destinationPath());
      throw Error::systemCall("renameat2 publish", errno);
    }
  }

  if (systemCalls_.statLeaf(parentFD, finalLeaf_.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    throw Error::systemCall("fstatat published", errno);
  }
  if (!adoptedWriterFileGates(status) || !handles.identity.matches(status)) {
    throw Error::objectChanged(destinationPath());
  }
}

// Claims the adopted file, publishes it and then cleans up whether or not that worked. After a
// failed publication the staged file is normally removed and the object released, so a retry needs
// a new output.
void ScopedOutput::commit(const std::function<void(const ScopedFileIdentity&)>& validate) {
  AdoptedHandles handles{};
  {
    std::lock_guard guard(lock_);
    switch (lifecycle_) {
      case Lifecycle::awaitingWriter:
        throw Error::writerOutputNotAdopted();
      case Lifecycle::operating:
        throw Error::operationInProgress();
      case Lifecycle::cleanupPending:
      case Lifecycle::released:
        throw Error::capabilityReleased();
      case Lifecycle::adopted:
        break;
    }
    if (!parentFD_ || !stagingDirectoryFD_ || !adoptedFileFD_ || !adoptedFileIdentity_) {
      lifecycle_ = Lifecycle::released;
      throw Error::capabilityReleased();
    }
    // Marked as operating before the lock is dropped, so a concurrent commit or discard is turned
    // away while `validate` and the file calls run.
    lifecycle_ = Lifecycle::operating;
    handles = {{*parentFD_, *stagingDirectoryFD_}, *adoptedFileFD_, *adoptedFileIdentity_};
  }
  std::exception_ptr first;
  std::string failure;
  try {
    publish(handles, validate);
  } catch (const std::exception& error) {
    // The pointer keeps the original exception and its type for the rethrow; the text is kept
    // apart because a clean-up error can carry only a string.
    first = std::current_exception();
    failure = error.what();
  } catch (...) {
    // `validate` is the caller's code and may throw something that is not a std::exception, so
    // there is no text to take from it.
    first = std::current_exception();
    failure = "destination validation failed";
  }
  if (!first) {
    // The rename is durable only once the folder holding the new entry is flushed. A failed flush
    // still comes after publication: the destination is the new file, and the error says so.
    int flushError = 0;
    // errno is saved at once because the clean-up below makes further system calls. If both the
    // flush and the clean-up fail, the clean-up error is the one thrown.
    if (systemCalls_.sync(handles.base.parentFD) != 0) flushError = errno;
    // The rename has moved the writer's leaf away, so the file step normally finds nothing and
    // goes straight on to the staging folder.
    discardAdopted(handles, std::string(Error::kPublicationSucceeded));
    if (flushError != 0) throw Error::systemCallAfterPublication("fsync output parent", flushError);
    return;
  }
  // The first failure is what the caller hears about, unless the clean-up after it fails too;
  // that error then carries the first failure's text.
  discardAdopted(handles, failure);
  std::rethrow_exception(first);
}

// Drops the output without publishing. Works while awaiting a writer, after adoption, and again
// after a clean-up that left the staging folder behind; how much is left to remove depends on
// which of these it was.
void ScopedOutput::discard() {
  enum class Phase { awaiting, adopted, cleanupPending } phase = Phase::awaiting;
  AdoptedHandles handles{};
  {
    std::lock_guard guard(lock_);
    if (!parentFD_ || !stagingDirectoryFD_) {
      lifecycle_ = Lifecycle::released;
      throw Error::capabilityReleased();
    }
    handles.base = {*parentFD_, *stagingDirectoryFD_};
    switch (lifecycle_) {
      case Lifecycle::awaitingWriter:
        phase = Phase::awaiting;
        break;
      case Lifecycle::adopted:
        if (!adoptedFileFD_ || !adoptedFileIdentity_) {
          lifecycle_ = Lifecycle::released;
          throw Error::capabilityReleased();
        }
        handles.fileFD = *adoptedFileFD_;
        handles.identity = *adoptedFileIdentity_;
        phase = Phase::adopted;
        break;
      case Lifecycle::operating:
        throw Error::operationInProgress();
      case Lifecycle::cleanupPending:
        phase = Phase::cleanupPending;
        break;
      case Lifecycle::released:
        throw Error::capabilityReleased();
    }
    // The previous state lives on in `phase`, which picks the clean-up below. Each of the three
    // paths sets a new state before it returns or throws.
    lifecycle_ = Lifecycle::operating;
  }
  switch (phase) {
    case Phase::awaiting:
      discardUnadopted(handles.base);
      return;
    case Phase::adopted:
      discardAdopted(handles, std::nullopt);
      return;
    case Phase::cleanupPending:
      // The file was dealt with in an earlier attempt, so only the folder remains.
      removeStagingDirectory(handles.base, std::nullopt);
      return;
  }
}

// The file goes first because the folder can only be removed once it is empty. `preceding` is the
// text of what happened before, and ends up in any error thrown here.
void ScopedOutput::discardAdopted(const AdoptedHandles& handles,
                                  const std::optional<std::string>& preceding) {
  auto outcome =
      cleanupFile(handles.base.stagingDirectoryFD, writerLeaf_, handles.identity, systemCalls_);
  switch (outcome.kind) {
    case CleanupOutcome::Kind::removedOrAbsent:
      removeStagingDirectory(handles.base, preceding);
      return;
    case CleanupOutcome::Kind::failed:
      // Descriptors and identity are kept, so discard can try the same removal again.
      setLifecycle(Lifecycle::adopted);
      throw Error::cleanupFailed(writerPath(), outcome.operation, outcome.code, preceding);
    case CleanupOutcome::Kind::notOwned:
      // The leaf now names something other than the adopted file. It is left in place, and so is
      // the folder that holds it; retrying would not help, so the object is released.
      releaseEverything();
      throw Error::cleanupRefused(writerPath(), preceding);
  }
}

// Last step of each clean-up. Success or refusal releases the object; a failed system call keeps
// the two folder descriptors so that discard can try once more.
void ScopedOutput::removeStagingDirectory(const BaseHandles& handles,
                                          const std::optional<std::string>& preceding) {
  auto outcome = cleanupDirectory(handles.parentFD, stagingDirectoryLeaf_,
                                  stagingDirectoryIdentity_, systemCalls_);
  switch (outcome.kind) {
    case CleanupOutcome::Kind::removedOrAbsent:
      releaseEverything();
      return;
    case CleanupOutcome::Kind::failed: {
      std::optional<int> adopted;
      {
        std::lock_guard guard(lock_);
        // The adopted descriptor has no further use once the file step is done. It is taken out
        // under the lock and closed outside it.
        adopted.swap(adoptedFileFD_);
        adoptedFileIdentity_.reset();
        lifecycle_ = Lifecycle::cleanupPending;
      }
      closeIf(adopted);
      throw Error::cleanupFailed(stagingPath(), outcome.operation, outcome.code, preceding);
    }
    case CleanupOutcome::Kind::notOwned:
      releaseEverything();
      throw Error::cleanupRefused(stagingPath(), preceding);
  }
}

// Removes the staging folder when no file was adopted. Every failure before that removal goes back
// to awaitingWriter, so the caller may still adopt the output or discard again.
void ScopedOutput::discardUnadopted(const BaseHandles& handles) {
  try {
    verifyBase(handles);
  } catch (...) {
    setLifecycle(Lifecycle::awaitingWriter);
    throw;
  }
  struct stat status {};
  if (systemCalls_.cleanupStatLeaf(handles.stagingDirectoryFD, writerLeaf_.c_str(), &status,
                                   AT_SYMLINK_NOFOLLOW) == 0) {
    // Never proven to be the writer's file, so never removed.
    setLifecycle(Lifecycle::awaitingWriter);
    throw Error::cleanupRefused(writerPath(),
                                std::string("writer output exists but has not been adopted"));
  }
  if (errno != ENOENT) {
    // Saved before setLifecycle and the building of the error, which may change errno.
    int code = errno;
    setLifecycle(Lifecycle::awaitingWriter);
    throw Error::cleanupFailed(writerPath(), "fstatat unadopted writer output", code, std::nullopt);
  }
  removeStagingDirectory(handles, std::nullopt);
}

// Swapping leaves the members empty under the lock, so a later call finds nothing to close and no
// descriptor is closed twice.
void ScopedOutput::releaseEverything() {
  std::optional<int> parent, staging, adopted;
  {
    std::lock_guard guard(lock_);
    parent.swap(parentFD_);
    staging.swap(stagingDirectoryFD_);
    adopted.swap(adoptedFileFD_);
    adoptedFileIdentity_.reset();
    lifecycle_ = Lifecycle::released;
  }
  closeIf(adopted);
  closeIf(staging);
  closeIf(parent);
}

// Last-chance clean-up for an output that was neither committed nor discarded. Empty descriptors
// mean that releaseEverything has already run. Clean-up outcomes are ignored, since a destructor
// has no caller to report to.
ScopedOutput::~ScopedOutput() {
  if (!parentFD_ || !stagingDirectoryFD_) return;
  if (!adoptedFileFD_) {
    struct stat status {};
    // An unadopted file at the writer's leaf is kept, as in discardUnadopted, and its folder with
    // it; just the descriptors are closed.
    if (systemCalls_.cleanupStatLeaf(*stagingDirectoryFD_, writerLeaf_.c_str(), &status,
                                     AT_SYMLINK_NOFOLLOW) == 0) {
      ::close(*stagingDirectoryFD_);
      ::close(*parentFD_);
      return;
    }
  } else {
    if (adoptedFileIdentity_) {
      // If this removal is refused or fails, the folder is not empty and the AT_REMOVEDIR call
      // below leaves it in place.
      cleanupFile(*stagingDirectoryFD_, writerLeaf_, *adoptedFileIdentity_, systemCalls_);
    }
    ::close(*adoptedFileFD_);
  }
  cleanupDirectory(*parentFD_, stagingDirectoryLeaf_, stagingDirectoryIdentity_, systemCalls_);
  ::close(*stagingDirectoryFD_);
  ::close(*parentFD_);
}

// Removes the leaf only while it still names the adopted file. The outcome is returned rather than
// thrown, so that the destructor can use it and the other callers can choose the next state. A
// leaf already gone counts as done, which makes a repeated call harmless.
ScopedOutput::CleanupOutcome ScopedOutput::cleanupFile(int directoryFD, const std::string& leaf,
                                                       const ScopedFileIdentity& identity,
                                                       const ScopedFileSystemCalls& systemCalls) {
  using Kind = CleanupOutcome::Kind;
  struct stat status {};
  if (systemCalls.cleanupStatLeaf(directoryFD, leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {Kind::removedOrAbsent, {}, 0};
    return {Kind::failed, "fstatat writer output", errno};
  }
  if (!adoptedWriterFileGates(status) || !identity.matches(status)) return {Kind::notOwned, {}, 0};
  if (systemCalls.unlinkLeaf(directoryFD, leaf.c_str(), 0) != 0) {
    return {Kind::failed, "unlinkat writer output", errno};
  }
  return {Kind::removedOrAbsent, {}, 0};
}

ScopedOutput::CleanupOutcome ScopedOutput::cleanupDirectory(
    int parentFD, const std::string& directoryLeaf, const ScopedFileIdentity& identity,
    const ScopedFileSystemCalls& systemCalls) {
  using Kind = CleanupOutcome::Kind;
  struct stat status {};
  if (systemCalls.cleanupStatLeaf(parentFD, directoryLeaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) !=
      0) {
    if (errno == ENOENT) return {Kind::removedOrAbsent, {}, 0};
    return {Kind::failed, "fstatat staging directory", errno};
  }
  // Uses the looser gate: a folder whose owner bits were changed, say to 0500, is still recognised
  // as this one by its identity and can be removed.
  if (!stagingDirectoryOwnershipGates(status) || !identity.matches(status)) {
    return {Kind::notOwned, {}, 0};
  }
  // AT_REMOVEDIR acts like rmdir and fails on a folder that is not empty, so unexpected content is
  // never deleted along with it.
  if (systemCalls.unlinkLeaf(parentFD, directoryLeaf.c_str(), AT_REMOVEDIR) != 0) {
    return {Kind::failed, "unlinkat staging directory", errno};
  }
  return {Kind::removedOrAbsent, {}, 0};
}

}  // namespace velka

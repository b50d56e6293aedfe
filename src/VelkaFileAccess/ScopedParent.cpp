/*
 * Holds one destination's parent folder open and creates staged outputs beside it. The destination
 * and the staging folder are looked up as single names relative to a held descriptor, so renaming
 * the parent's path does not redirect them. beginURLWriterOutput first checks everything on a
 * duplicate descriptor without changing the disk, then makes the staging folder; later failures
 * leave through removeCreatedStaging. The mutex guards descriptor_, which close() empties, after
 * which new operations report capabilityReleased.
 */
#include "VelkaFileAccess/ScopedParent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "Platform/System/UUID.h"
#include "VelkaFileAccess/NoFollowOpen.h"
#include "VelkaFileAccess/PathText.h"
#include "VelkaFileAccess/ScopedFileAccessError.h"
#include "VelkaFileAccess/ScopedReadFile.h"
#include "VelkaFileAccess/ScopedRootAnchor.h"

namespace velka {

namespace {

using Error = ScopedFileAccessError;

// The longest prefix of whole UTF-8 characters that fits in `limit` bytes.
std::string utf8Prefix(const std::string& text, long limit) {
  if (limit < 1) return {};
  std::size_t length = std::min<std::size_t>(text.size(), static_cast<std::size_t>(limit));
  // Bytes of the form 10xxxxxx continue a character, so the cut moves back until it sits before a
  // first byte. "aé" is 3 bytes; with limit 2 the cut lands inside "é" and moves back to 1, giving
  // "a".
  while (length > 0 && length < text.size() &&
         (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
    --length;
  }
  return text.substr(0, length);
}

std::string pathExtension(const std::string& leaf) {
  auto dot = leaf.find_last_of('.');
  // A leading dot or a trailing dot gives no extension: ".profile" and "clip." both return an
  // empty string.
  if (dot == std::string::npos || dot == 0 || dot + 1 == leaf.size()) return {};
  return leaf.substr(dot + 1);
}

// "o" and 32 hex digits, keeping the destination's extension so that writers which pick a
// format by extension write the right one.
std::string writerLeafFor(const std::string& destinationLeaf, long limit) {
  std::string hex;
  for (char c : platform::makeUUIDString()) {
    if (c != '-') hex.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  std::string base = utf8Prefix("o" + hex, limit);
  std::string extension = pathExtension(destinationLeaf);
  long room = limit - static_cast<long>(base.size());
  // One byte of the room goes to the dot. With a limit of 255 the 33-byte base leaves 222, so up
  // to 221 bytes of extension fit; with a limit of 34 nothing is left for it and the base stands
  // alone.
  if (!extension.empty() && room - 1 > 0) {
    std::string cut = utf8Prefix(extension, room - 1);
    if (!cut.empty()) return base + "." + cut;
  }
  return base;
}

// Removes a staging folder that beginURLWriterOutput just created, then throws `cause` — or,
// when the folder cannot be proven to be the one created, leaves it and says so.
[[noreturn]] void removeCreatedStaging(int parentFD, const std::string& leaf,
                                       const std::string& stagingPath,
                                       std::optional<ScopedFileIdentity> identity,
                                       const ScopedFileSystemCalls& calls, const Error& cause) {
  // Each way out of this function is a throw, so the destructor is what closes the parent
  // descriptor, which no ScopedOutput owns yet.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{parentFD};
  const std::string& preceding = cause.errorDescription();
  struct stat status {};
  // No identity means the first look at the new folder failed, so one is taken now. If the name is
  // already gone there is nothing to clean up and the original cause is thrown alone.
  if (!identity) {
    if (calls.cleanupStatLeaf(parentFD, leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) throw cause;
      throw Error::cleanupRefused(stagingPath, preceding);
    }
    identity = ScopedFileIdentity::of(status);
  }
  if (calls.cleanupStatLeaf(parentFD, leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) throw cause;
    throw Error::cleanupFailed(stagingPath, "fstatat staging directory", errno, preceding);
  }
  // The name must still show a folder that passes the ownership gates and has the recorded
  // identity; otherwise it stays on disk and the refusal carries the original cause's text.
  if (!ScopedOutput::stagingDirectoryOwnershipGates(status) || !identity->matches(status)) {
    throw Error::cleanupRefused(stagingPath, preceding);
  }
  // AT_REMOVEDIR removes an empty folder only, so unexpected content makes this fail and be
  // reported instead of being deleted.
  if (calls.unlinkLeaf(parentFD, leaf.c_str(), AT_REMOVEDIR) != 0) {
    throw Error::cleanupFailed(stagingPath, "unlinkat staging directory", errno, preceding);
  }
  throw cause;
}

}  // namespace

ScopedParent::ScopedParent(std::shared_ptr<ScopedRootAnchor> rootAnchor, int descriptor,
                           std::string parentPath, std::string finalLeaf,
                           ScopedFileIdentity identity)
    : identity_(identity),
      rootAnchor_(std::move(rootAnchor)),
      parentPath_(std::move(parentPath)),
      finalLeaf_(std::move(finalLeaf)),
      descriptor_(descriptor) {}

ScopedParent::~ScopedParent() { close(); }

void ScopedParent::close() {
  std::optional<int> fd;
  {
    std::lock_guard guard(lock_);
    // Swapping under the lock hands the descriptor to exactly one caller; a second close() finds
    // it empty and does nothing.
    fd.swap(descriptor_);
  }
  if (fd) ::close(*fd);
}

std::unique_ptr<ScopedReadFile> ScopedParent::openExistingDestination() {
  const std::string destinationPath = path_text::append(parentPath_, finalLeaf_);
  int fd;
  {
    std::lock_guard guard(lock_);
    if (!descriptor_) throw Error::capabilityReleased();
    // Opened while the lock is held, so a concurrent close() cannot release the descriptor number
    // between the check and its use.
    fd = ::openat(*descriptor_, finalLeaf_.c_str(), kFileOpenFlags);
  }
  if (fd < 0) {
    if (errno == ENOENT) return nullptr;
    // A no-follow open reports a link in the last position as ELOOP.
    if (errno == ELOOP) throw Error::notRegularFile(destinationPath);
    throw Error::systemCall("openat destination", errno);
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    // Saved first because close() may overwrite errno.
    const int code = errno;
    ::close(fd);
    throw Error::systemCall("fstat destination", code);
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(fd);
    throw Error::notRegularFile(destinationPath);
  }
  return std::make_unique<ScopedReadFile>(rootAnchor_, fd, ScopedFileIdentity::of(status), destinationPath);
}

std::unique_ptr<ScopedOutput> ScopedParent::beginURLWriterOutput(ScopedOutput::Policy policy,
                                                                 const std::string& prefix,
                                                                 ScopedFileSystemCalls calls) {
  // The prefix becomes part of one name: a slash would make it a path into another folder, and a
  // NUL byte would cut the name short in the system calls.
  if (prefix.empty() || prefix.find('/') != std::string::npos ||
      prefix.find('\0') != std::string::npos) {
    throw Error::invalidCapabilityAddress(
        "staging-directory prefix must be one C-string leaf fragment: " + prefix);
  }
  int parentFD;
  {
    std::lock_guard guard(lock_);
    if (!descriptor_) throw Error::capabilityReleased();
    parentFD = ::fcntl(*descriptor_, F_DUPFD_CLOEXEC, 0);
    if (parentFD < 0) throw Error::systemCall("duplicate output parent", errno);
  }
  const std::string destinationPath = path_text::append(parentPath_, finalLeaf_);
  std::string stagingLeaf;
  std::string writerLeaf;
  // mkdirat is the last step in this block, so a failure inside it leaves no folder behind and
  // only the duplicate descriptor needs closing.
  try {
    rootAnchor_->verifyRetainedIdentity();
    struct stat status {};
    if (::fstat(parentFD, &status) != 0) throw Error::systemCall("fstat output parent", errno);
    if (!S_ISDIR(status.st_mode) || !identity_.matches(status)) {
      throw Error::objectChanged(parentPath_);
    }
    // A taken name is refused before anything is created. The link itself is examined, so even a
    // dangling link counts as existing.
    if (policy == ScopedOutput::Policy::failIfExists) {
      if (calls.statLeaf(parentFD, finalLeaf_.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        throw Error::destinationExists(destinationPath);
      }
      if (errno != ENOENT) throw Error::systemCall("fstatat destination", errno);
    }
    // fpathconf returns -1 both for an error and for "no limit", and sets errno only for the
    // error, so errno has to be cleared beforehand.
    errno = 0;
    long nameMax = ::fpathconf(parentFD, _PC_NAME_MAX);
    if (nameMax == -1 && errno != 0) throw Error::systemCall("fpathconf _PC_NAME_MAX", errno);
    if (nameMax == -1) {
      throw Error::invalidCapabilityAddress("_PC_NAME_MAX is indeterminate for the output parent");
    }
    if (nameMax <= 0) {
      throw Error::invalidCapabilityAddress("_PC_NAME_MAX is not positive for the output parent");
    }
    const std::string limitText = std::to_string(nameMax) + " bytes)";
    // The UUID text takes 36 bytes, so with a limit of 255 the prefix may be at most 219 bytes
    // long.
    stagingLeaf = prefix + platform::makeUUIDString();
    if (static_cast<long>(stagingLeaf.size()) > nameMax) {
      throw Error::invalidCapabilityAddress("staging-directory leaf exceeds _PC_NAME_MAX (" +
                                            limitText);
    }
    writerLeaf = writerLeafFor(finalLeaf_, nameMax);
    if (writerLeaf.empty() || static_cast<long>(writerLeaf.size()) > nameMax) {
      throw Error::invalidCapabilityAddress("cannot derive a writer leaf within _PC_NAME_MAX (" +
                                            limitText);
    }
    if (::mkdirat(parentFD, stagingLeaf.c_str(), 0700) != 0) {
      throw Error::systemCall("mkdirat staging directory", errno);
    }
  } catch (...) {
    ::close(parentFD);
    throw;
  }

  // From here on a failure removes the folder just made before it is reported.
  const std::string stagingPath = path_text::append(parentPath_, stagingLeaf);
  const std::string writerPath = path_text::append(stagingPath, writerLeaf);
  // Never returns, since removeCreatedStaging always throws; the code after each call relies on
  // that. The cause is built by the caller, so it captures errno before the clean-up calls can
  // change it.
  auto fail = [&](std::optional<ScopedFileIdentity> identity, const Error& cause) {
    removeCreatedStaging(parentFD, stagingLeaf, stagingPath, identity, calls, cause);
  };
  struct stat created {};
  if (calls.statLeaf(parentFD, stagingLeaf.c_str(), &created, AT_SYMLINK_NOFOLLOW) != 0) {
    fail(std::nullopt, Error::systemCall("fstatat newly created staging directory", errno));
  }
  const auto stagingIdentity = ScopedFileIdentity::of(created);
  if (!ScopedOutput::stagingDirectoryOwnershipGates(created)) {
    fail(stagingIdentity, Error::objectChanged(stagingPath));
  }
  int stagingFD = ::openat(parentFD, stagingLeaf.c_str(), kDirectoryOpenFlags);
  if (stagingFD < 0) fail(stagingIdentity, Error::systemCall("openat staging directory", errno));
  auto failClosing = [&](const Error& cause) {
    ::close(stagingFD);
    fail(stagingIdentity, cause);
  };
  // The umask can strip bits from the mode given to mkdirat: a umask of 0277 would leave 0500.
  // Setting the mode through the descriptor makes it exactly 0700.
  if (::fchmod(stagingFD, 0700) != 0) {
    failClosing(Error::systemCall("fchmod staging directory", errno));
  }
  struct stat opened {};
  if (calls.statDirectory(stagingFD, &opened) != 0) {
    failClosing(Error::systemCall("fstat staging directory", errno));
  }
  // The name was examined before it was opened, so matching the two identities proves that the
  // descriptor refers to the folder seen then.
  if (!ScopedOutput::activeStagingDirectoryGates(opened) || !stagingIdentity.matches(opened)) {
    failClosing(Error::objectChanged(stagingPath));
  }
  struct stat writer {};
  // Here success is the error: ENOENT is the one acceptable answer, because the writer is promised
  // a path where nothing exists.
  if (calls.statLeaf(stagingFD, writerLeaf.c_str(), &writer, AT_SYMLINK_NOFOLLOW) == 0) {
    failClosing(Error::writerPathMustBeAbsent(writerPath));
  }
  if (errno != ENOENT) failClosing(Error::systemCall("fstatat absent writer leaf", errno));

  // Both descriptors pass to the output here and are no longer closed by this function.
  return std::make_unique<ScopedOutput>(ScopedOutput::Staging{
      policy, rootAnchor_, identity_, parentPath_, finalLeaf_, stagingLeaf, stagingIdentity,
      writerLeaf, std::move(calls), parentFD, stagingFD});
}

}  // namespace velka

/*
 * Reads whole files under a size cap and replaces files through a staging copy. A read goes from
 * openRegularFileForReading, which settles what kind of file it has, to readAll, which enforces
 * the cap. A write depends on its order: write, flush, close, rename, then flush the folder. The
 * folder helpers create what is missing, and errno is turned into a FileError where the call
 * failed.
 */
#include "Platform/System/SafeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "Platform/System/FileError.h"
#include "Platform/System/UUID.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

std::atomic<DirectorySync> directorySync{&::fsync};

FileError openError(const fs::path& path, int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return FileError(FileError::Kind::notFound, path, error);
    case EACCES:
    case EPERM: return FileError(FileError::Kind::permissionDenied, path, error);
    case ELOOP: return FileError(FileError::Kind::symbolicLink, path, error);
    default: return FileError(FileError::Kind::readFailed, path, error);
  }
}

// write() may take fewer bytes than asked: if 4 of 10 are taken, the next round offers the
// remaining 6. On false, errno is still that of the failed write, which the caller reports.
bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(wrote));
  }
  return true;
}

fs::path folderOf(const fs::path& path) {
  const auto parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

}  // namespace

FileDescriptor openRegularFileForReading(const fs::path& path, SymlinkPolicy symlinks) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (symlinks == SymlinkPolicy::refuse) flags |= O_NOFOLLOW;
  FileDescriptor fd(::open(path.c_str(), flags));
  if (!fd) throw openError(path, errno);
  struct stat info {};
  // Asked of the descriptor, not the path, so the answer is about the very file that was opened.
  if (::fstat(fd.get(), &info) != 0) throw FileError(FileError::Kind::readFailed, path, errno);
  if (!S_ISREG(info.st_mode)) throw FileError(FileError::Kind::notRegularFile, path);
  const int status = ::fcntl(fd.get(), F_GETFL);
  if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
    throw FileError(FileError::Kind::readFailed, path, errno);
  }
  return fd;
}

std::vector<std::uint8_t> readAll(int fd, std::size_t maxBytes, const fs::path& pathForErrors) {
  std::vector<std::uint8_t> bytes;
  struct stat info {};
  // The size lets an oversized file be refused before any read and spares regrowth. It can be out
  // of date, and a pipe has none, so the loop counts again.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
      throw FileError(FileError::Kind::tooLarge, pathForErrors);
    }
    bytes.reserve(static_cast<std::size_t>(info.st_size));
  }
  std::uint8_t buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) return bytes;
    if (got < 0) {
      if (errno == EINTR) continue;
      throw FileError(FileError::Kind::readFailed, pathForErrors, errno);
    }
    // Checked before the bytes are kept: with a cap of 100 and 90 held, 10 more pass and 11 throw.
    if (bytes.size() + static_cast<std::size_t>(got) > maxBytes) {
      throw FileError(FileError::Kind::tooLarge, pathForErrors);
    }
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
}

std::vector<std::uint8_t> readFile(const fs::path& path, std::size_t maxBytes, SymlinkPolicy symlinks) {
  const auto fd = openRegularFileForReading(path, symlinks);
  return readAll(fd.get(), maxBytes, path);
}

std::string readFileText(const fs::path& path, std::size_t maxBytes, SymlinkPolicy symlinks) {
  const auto bytes = readFile(path, maxBytes, symlinks);
  return std::string(bytes.begin(), bytes.end());
}

void writeFileAtomically(const fs::path& path, std::span<const std::uint8_t> bytes, mode_t mode) {
  const fs::path folder = folderOf(path);
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") {
    throw FileError(FileError::Kind::writeFailed, path, EINVAL);
  }
  // Lookup, creation, rename and clean-up all go through this one descriptor, so they stay in the
  // same folder even if its path is renamed meanwhile.
  FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) {
    const int error = errno;
    throw error == ENOENT ? FileError(FileError::Kind::notFound, folder, error)
                          : FileError(FileError::Kind::writeFailed, folder, error);
  }
  // Zeroed, so st_mode stays 0 when nothing is there, which the fchmod test below relies on. A
  // link is not followed, so its target's bits are not taken.
  struct stat existing {};
  if (::fstatat(dir.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(existing.st_mode)) {
    mode = existing.st_mode & 07777;
  }

  const std::string staging = "tmp-" + makeUUIDString();
  FileDescriptor fd(::openat(dir.get(), staging.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
  if (!fd) {
    const int error = errno;
    throw error == EACCES || error == EPERM
              ? FileError(FileError::Kind::permissionDenied, path, error)
              : FileError(FileError::Kind::writeFailed, path, error);
  }
  // Takes the error by value because closing and unlinking may change errno.
  auto fail = [&](int error) {
    fd.reset();
    ::unlinkat(dir.get(), staging.c_str(), 0);
    return FileError(FileError::Kind::writeFailed, path, error);
  };
  // A replaced file keeps its bits exactly; the umask applies only to a new file.
  if (existing.st_mode != 0 && ::fchmod(fd.get(), mode) != 0) throw fail(errno);
  if (!writeAll(fd.get(), bytes)) throw fail(errno);
  // Flushed before the rename, or a crash could leave the target's name on a file whose data never
  // reached the disk.
  if (::fsync(fd.get()) != 0) throw fail(errno);
  if (::close(fd.release()) != 0) throw fail(errno);
  if (::renameat(dir.get(), staging.c_str(), dir.get(), name.c_str()) != 0) throw fail(errno);
  // The rename is durable only once the folder itself is on disk. A failure here comes after
  // publication, and says so: the file is already the new one.
  if (directorySync.load()(dir.get()) != 0) {
    throw FileError(FileError::Kind::publishedUnflushed, path, errno);
  }
}

// A null `sync` puts the real fsync back.
DirectorySync setDirectorySyncForTesting(DirectorySync sync) {
  return directorySync.exchange(sync ? sync : &::fsync);
}

void writeFileAtomically(const fs::path& path, std::string_view bytes, mode_t mode) {
  writeFileAtomically(path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                      mode);
}

// Climbs to the first folder that exists, then creates on the way back: for a/b/c with only a
// present, b is made, then c.
void createDirectories(const fs::path& path, mode_t mode) {
  if (path.empty()) return;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (!S_ISDIR(info.st_mode)) throw FileError(FileError::Kind::notRegularFile, path, ENOTDIR);
    return;
  }
  const auto parent = path.parent_path();
  if (!parent.empty() && parent != path) createDirectories(parent, mode);
  // EEXIST is accepted because another process may have made the folder since the stat, and
  // because for "a/b/" the parent "a/b" is the same folder, just created.
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
    const int error = errno;
    throw error == EACCES || error == EPERM
              ? FileError(FileError::Kind::permissionDenied, path, error)
              : FileError(FileError::Kind::writeFailed, path, error);
  }
}

void ensurePrivateDirectory(const fs::path& path) {
  createDirectories(path.parent_path(), 0700);
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    throw FileError(FileError::Kind::writeFailed, path, errno);
  }
  // Check what is actually there through a descriptor, so the check and the fix-up act on the
  // same folder even if the name is swapped meanwhile.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // A link or a plain file at `path` passes the mkdir as EEXIST and is caught here.
  if (!fd) throw FileError(FileError::Kind::unsafeFolder, path, errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throw FileError(FileError::Kind::unsafeFolder, path, errno);
  if (info.st_uid != ::geteuid()) throw FileError(FileError::Kind::unsafeFolder, path);
  // Covers a folder that was there before, say with 0755, and one whose bits the umask cut down.
  if ((info.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0) {
    throw FileError(FileError::Kind::unsafeFolder, path, errno);
  }
}

}  // namespace platform

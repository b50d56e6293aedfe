#include "Engine/History/ProjectDocumentWriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <fstream>
#include <memory>
#include <vector>

#include "Engine/History/ProjectSaveError.h"
#include "Platform/System/FileError.h"
#include "Platform/System/SafeFile.h"
#include "Platform/System/UUID.h"
#include "VelkaFileAccess/PathScopeGuard.h"
#include "VelkaFileAccess/ScopedFileAccessError.h"
#include "VelkaFileAccess/ScopedOutputParent.h"
#include "VelkaFileAccess/ScopedParent.h"
#include "VelkaFileAccess/ScopedReadFile.h"

namespace tamrin {
namespace {

using Bytes = ProjectHistoryStore::Bytes;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The document as it is on disk, none when nothing (or a link) is at its place.
std::optional<Bytes> readReplacedDocument(const std::filesystem::path& document) {
  const int fd = ::open(document.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ELOOP) return std::nullopt;
    throw platform::FileError(platform::FileError::Kind::readFailed, document, errno);
  }
  platform::FileDescriptor owned(fd);
  struct stat status {};
  if (::fstat(fd, &status) != 0) throw platform::FileError(platform::FileError::Kind::readFailed, document, errno);
  if (!S_ISREG(status.st_mode)) return std::nullopt;
  return platform::readAll(fd, ProjectHistoryStore::kSnapshotSizeLimit, document);
}

// Keeps `replaced` in the document's history unless it equals the new bytes; the failure's text
// when that fails.
std::optional<std::string> keepReplacedVersion(const std::function<std::optional<Bytes>()>& readReplaced,
                                               const Bytes& bytes, const std::filesystem::path& document,
                                               ProjectDocumentWriter::Date now) {
  try {
    const auto replaced = readReplaced();
    if (replaced && *replaced != bytes) {
      ProjectHistoryStore::captureVersion(*replaced, document, ProjectHistoryStore::defaultCap, now);
    }
    return std::nullopt;
  } catch (const platform::FileError& error) {
    return error.errorDescription();
  } catch (const std::exception& error) {
    return std::string(error.what());
  }
}

// The staged write's failures as the person reads them.
[[noreturn]] void rethrowAsSaveError(const std::filesystem::path& document) {
  try {
    throw;
  } catch (const ProjectSaveError&) {
    throw;
  } catch (const velka::ScopedFileAccessError& error) {
    if (error.kind() == velka::ScopedFileAccessError::Kind::destinationExists) {
      throw ProjectSaveError::destinationExists(document.string());
    }
    throw ProjectSaveError::saveFailed(document.string(), error.localizedDescription());
  } catch (const velka::PathScopeGuard::Violation& violation) {
    throw ProjectSaveError::saveFailed(document.string(), violation.localizedDescription());
  }
}

// The text of the failure being handled when it came after the staged file was published: the
// destination is the new file, and only a flush or clean-up after it failed. It reads as the
// plain save's.
std::optional<std::string> publishedButUnflushed(const std::filesystem::path& document) {
  try {
    throw;
  } catch (const velka::ScopedFileAccessError& error) {
    if (error.publicationSucceeded()) {
      return platform::FileError(platform::FileError::Kind::publishedUnflushed, document, error.code())
          .errorDescription();
    }
  } catch (...) {
  }
  return std::nullopt;
}

// Exactly the name the atomic write gives its staging file.
bool isStagingFileName(std::string_view name) {
  constexpr std::string_view prefix = "tmp-";
  if (!name.starts_with(prefix)) return false;
  const auto suffix = name.substr(prefix.size());
  const auto uuid = platform::UUID::parse(suffix);
  return uuid && uuid->uuidString() == suffix;
}

void writePlainly(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw platform::FileError(platform::FileError::Kind::writeFailed, path, errno ? errno : EIO);
}

}  // namespace

ProjectDocumentWriter::Outcome ProjectDocumentWriter::writeAtomically(std::string_view bytes,
                                                                      const std::filesystem::path& document,
                                                                      Date now, Identical identical) {
  const Bytes newBytes = bytesOf(bytes);
  std::optional<Bytes> replaced;
  const auto readOnce = [&] {
    replaced = readReplacedDocument(document);
    return replaced;
  };
  Outcome outcome;
  outcome.historyFailure = keepReplacedVersion(readOnce, newBytes, document, now);
  if (identical == Identical::leave && replaced == newBytes) {
    outcome.written = false;
    return outcome;
  }
  try {
    platform::writeFileAtomically(document, bytes);
  } catch (const platform::FileError& error) {
    if (error.kind() != platform::FileError::Kind::publishedUnflushed) throw;
    outcome.flushFailure = error.errorDescription();
  }
  sweepStaleStagingFiles(document);
  return outcome;
}

int ProjectDocumentWriter::sweepStaleStagingFiles(const std::filesystem::path& document) {
  const auto folderPath = document.parent_path().empty() ? std::filesystem::path(".") : document.parent_path();
  platform::FileDescriptor folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return 0;
  // The listing reads its own descriptor; the checks and removals go through `folder`.
  const int listed = ::dup(folder.get());
  if (listed < 0) return 0;
  DIR* entries = ::fdopendir(listed);
  if (!entries) {
    ::close(listed);
    return 0;
  }
  std::vector<std::string> stale;
  const auto now = std::chrono::system_clock::now();
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view name = entry->d_name;
    if (!isStagingFileName(name)) continue;
    struct stat status {};
    if (::fstatat(folder.get(), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid() || status.st_nlink != 1) continue;
    const auto modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
    if (now - modified < kStaleStagingAge) continue;
    stale.emplace_back(name);
  }
  ::closedir(entries);
  int removed = 0;
  for (const auto& name : stale) removed += ::unlinkat(folder.get(), name.c_str(), 0) == 0;
  return removed;
}

ProjectDocumentWriter::Outcome ProjectDocumentWriter::writeScoped(std::string_view bytes,
                                                                  const std::filesystem::path& document,
                                                                  velka::ScopedParent* parent,
                                                                  velka::ScopedOutput::Policy policy,
                                                                  const IsProtected& isProtected, Date now,
                                                                  const FillStagedFile& fillStagedFile,
                                                                  velka::ScopedFileSystemCalls systemCalls) {
  std::unique_ptr<velka::ScopedParent> opened;
  if (!parent) {
    // A link at the document's place names the file to replace, as long as that stays in the
    // document's folder.
    const velka::PathScopeGuard guard(document.parent_path().string());
    opened = velka::ScopedOutputParent::open(guard.resolve(document.string()));
    parent = opened.get();
  }

  // What is at the destination now, read through the parent's descriptor.
  std::optional<velka::ScopedFileIdentity> replacedIdentity;
  std::optional<Bytes> replacedBytes;
  std::optional<std::string> readFailure;
  try {
    if (auto existing = parent->openExistingDestination()) {
      replacedIdentity = existing->identity();
      if (isProtected && isProtected(*replacedIdentity)) throw ProjectSaveError::protectedDestination(document.string());
      replacedBytes = existing->readAll(ProjectHistoryStore::kSnapshotSizeLimit);
    }
  } catch (const ProjectSaveError&) {
    throw;
  } catch (const velka::ScopedFileAccessError& error) {
    // A folder or link in the way fails the commit below; an unreadable file still may be
    // replaced, but only while it stays the file looked at.
    readFailure = error.localizedDescription();
  }

  // The file replaced is the one the parent resolved the document to; its history is that file's.
  const std::filesystem::path published = std::filesystem::path(parent->parentPath()) / parent->finalLeaf();
  const Bytes newBytes = bytesOf(bytes);
  Outcome outcome;
  outcome.historyFailure = readFailure ? readFailure
                                       : keepReplacedVersion([&] { return replacedBytes; }, newBytes, published, now);

  auto output = parent->beginURLWriterOutput(policy, std::string(kStagingPrefix), std::move(systemCalls));
  try {
    output->withAbsentFileURLForWriter([&](const std::string& path) {
      fillStagedFile ? fillStagedFile(path, bytes) : writePlainly(path, bytes);
    });
    output->adoptWriterOutput();
    output->commit([&](const velka::ScopedFileIdentity& destination) {
      if (isProtected && isProtected(destination)) throw ProjectSaveError::protectedDestination(document.string());
      // Another file took the destination's place after it was kept in history: replacing it
      // would lose it.
      if (destination != replacedIdentity) throw velka::ScopedFileAccessError::objectChanged(document.string());
    });
  } catch (...) {
    if (auto late = publishedButUnflushed(published)) {
      outcome.flushFailure = std::move(late);
      return outcome;
    }
    try {
      output->discard();
    } catch (...) {
      // The first failure is the one to report.
    }
    rethrowAsSaveError(document);
  }
  return outcome;
}

}  // namespace tamrin

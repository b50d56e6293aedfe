/*
 * Hashes a regular file and returns evidence only if the file stayed the same throughout. The
 * order matters: the status is noted from the open descriptor before the first read, exactly that
 * many bytes are hashed, one more byte is probed for, and then the status is compared again, first
 * through the descriptor and then through the path. The hashing reads and the path lookup go
 * through SystemCalls, while opening and descriptor status do not.
 */
#include "Engine/Music/SourceEvidence.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <vector>

#include "Platform/Concurrency/CancellationToken.h"
#include "Platform/Crypto/SHA256.h"
#include "Platform/System/FileError.h"
#include "Platform/System/SafeFile.h"

namespace tamrin {

namespace {

// The descriptor and live path lookups ask for the same fields, so that their FileStates can be
// compared whole.
constexpr unsigned kStatusMask = STATX_BASIC_STATS | STATX_BTIME;

SourceEvidence::FileState::Time timeOf(const struct statx_timestamp& t) {
  return {static_cast<std::int64_t>(t.tv_sec), static_cast<std::int64_t>(t.tv_nsec)};
}

std::optional<SourceEvidence::FileState> stateOfDescriptor(int fd) {
  struct statx status {};
  // Asks about the open descriptor rather than a name, so a file renamed over the path does not
  // show here; capture looks for that separately.
  if (::statx(fd, "", AT_EMPTY_PATH, kStatusMask, &status) != 0) return std::nullopt;
  return SourceEvidence::FileState::make(status);
}

}  // namespace

std::optional<SourceEvidence::FileState> SourceEvidence::FileState::make(const struct statx& status) {
  // The mask tells which fields were really filled in; a type or size that was not reported is
  // refused instead of being read as 0.
  if ((status.stx_mask & STATX_TYPE) == 0 || (status.stx_mode & S_IFMT) != S_IFREG) return std::nullopt;
  if ((status.stx_mask & STATX_SIZE) == 0 ||
      status.stx_size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  FileState state;
  state.device = static_cast<std::uint64_t>(makedev(status.stx_dev_major, status.stx_dev_minor));
  state.inode = status.stx_ino;
  state.size = static_cast<std::int64_t>(status.stx_size);
  state.modified = timeOf(status.stx_mtime);
  state.statusChanged = timeOf(status.stx_ctime);
  // Without a reported birth time, born stays 0 in each look, so the comparison still works on
  // such file systems.
  if (status.stx_mask & STATX_BTIME) state.born = timeOf(status.stx_btime);
  return state;
}

SourceEvidence::SystemCalls SourceEvidence::SystemCalls::live() {
  return {[](int fd, void* buffer, std::size_t count) { return ::read(fd, buffer, count); },
          [](const char* path, struct statx* status) { return ::statx(AT_FDCWD, path, 0, kStatusMask, status); }};
}

SourceEvidence SourceEvidence::capture(const std::filesystem::path& url, const std::function<bool()>& isCancelled,
                                       const SystemCalls& calls) {
  // An empty isCancelled means the capture cannot be cancelled.
  const auto cancelled = [&] { return isCancelled && isCancelled(); };
  if (cancelled()) throw platform::CancellationError();

  // Read-only, close-on-exec and non-blocking until the descriptor is known to be a regular file,
  // so a FIFO put where the song was is refused at once instead of waiting for a writer.
  platform::FileDescriptor fd;
  try {
    fd = platform::openRegularFileForReading(url, platform::SymlinkPolicy::follow);
  } catch (const platform::FileError&) {
    throw SourceEvidenceError::stale();
  }
  const auto opening = stateOfDescriptor(fd.get());
  if (!opening) throw SourceEvidenceError::stale();

  platform::SHA256 digest;
  std::int64_t remaining = opening->size;
  // At least one byte even for an empty file, because the probe for growth below reads one byte
  // into this buffer.
  std::vector<std::uint8_t> buffer(
      static_cast<std::size_t>(std::min<std::int64_t>(std::max<std::int64_t>(remaining, 1), maximumChunk)));
  for (;;) {
    // Asked on every pass, so a read interrupted by a signal checks for cancellation again before
    // it is retried.
    const bool stop = cancelled();
    if (remaining > 0) {
      if (stop) throw platform::CancellationError();
      const auto want = static_cast<std::size_t>(std::min<std::int64_t>(remaining, buffer.size()));
      const ssize_t got = calls.read(fd.get(), buffer.data(), want);
      if (got < 0) {
        if (errno == EINTR) continue;
        throw SourceEvidenceError::stale();
      }
      if (got == 0) throw SourceEvidenceError::stale();  // the file ended early
      digest.update(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
      // Counts what was really read, so short reads are fine: the loop goes on until the size
      // noted at opening has been hashed.
      remaining -= got;
      continue;
    }
    if (stop) throw platform::CancellationError();
    ssize_t extra;
    do {
      // Asks for one byte beyond the noted size; only end of file, a result of 0, is accepted.
      extra = calls.read(fd.get(), buffer.data(), 1);
    } while (extra < 0 && errno == EINTR);
    if (extra != 0) throw SourceEvidenceError::stale();  // a read error, or the file grew
    break;
  }

  // Catches a file rewritten in place at the same size, which shows in its modification or
  // status-change time. A failed look gives nothing, which never equals opening.
  if (stateOfDescriptor(fd.get()) != opening) throw SourceEvidenceError::stale();
  // The name is looked up again: a file renamed over it meanwhile is another file, even though
  // every byte hashed came from the one that was opened.
  struct statx byName {};
  if (calls.statPath(url.c_str(), &byName) != 0 || FileState::make(byName) != opening) {
    throw SourceEvidenceError::stale();
  }
  SourceEvidence evidence;
  evidence.sha256 = digest.finalize();
  // The modification and status-change times are left out, so evidence taken again after a mere
  // chmod still compares equal; the digest covers the content.
  evidence.identity = {opening->device,  opening->inode,          opening->generation,
                       opening->size,    opening->born.seconds,   opening->born.nanoseconds};
  return evidence;
}

}  // namespace tamrin

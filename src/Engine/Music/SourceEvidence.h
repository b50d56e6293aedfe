#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>

struct statx;

namespace tamrin {

// The music file could not be opened or verified, changed while it was hashed, or is no longer
// the file a preflight measured. It carries no text: whoever catches it chooses the words.
class SourceEvidenceError : public std::exception {
 public:
  enum class Case { stale };
  static SourceEvidenceError stale() { return SourceEvidenceError(); }
  Case kind() const { return Case::stale; }
  const char* what() const noexcept override { return "stale"; }
  bool operator==(const SourceEvidenceError&) const { return true; }  // one case, no payload
};

// Proof that a file read later is the very file that was measured, unchanged: its identity on
// disk and the SHA-256 of its whole content. A capture refuses a file that changes while it is
// hashed, so evidence that exists describes a file that stayed still from open to last byte.
struct SourceEvidence {
  struct StableIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // Linux keeps no generation number in a file's status; always 0 here.
    std::uint64_t generation = 0;
    std::int64_t size = 0;
    // 0 where the file system records no birth time.
    std::int64_t bornSeconds = 0;
    std::int64_t bornNanoseconds = 0;
    bool operator==(const StableIdentity&) const = default;
  };

  // One look at a regular file's status, compared whole while a capture runs.
  struct FileState {
    struct Time {
      std::int64_t seconds = 0;
      std::int64_t nanoseconds = 0;
      bool operator==(const Time&) const = default;
    };
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t generation = 0;
    std::int64_t size = 0;
    Time modified;
    Time statusChanged;
    Time born;
    bool operator==(const FileState&) const = default;

    // Nothing unless the status names a regular file with a size a signed 64-bit count holds.
    static std::optional<FileState> make(const struct statx& status);
  };

  using Digest = std::array<std::uint8_t, 32>;

  StableIdentity identity;
  Digest sha256{};
  bool operator==(const SourceEvidence&) const = default;

  // The calls a capture reads the file through; tests replace single entries to interrupt a read
  // or to swap the file under its name while it is hashed.
  struct SystemCalls {
    std::function<ssize_t(int fd, void* buffer, std::size_t count)> read;
    // Status by path, following links, as stat(2) looks the name up again.
    std::function<int(const char* path, struct statx* status)> statPath;
    static SystemCalls live();
  };

  // Opens the file read-only without blocking on a FIFO, refuses anything but a regular file,
  // hashes it in chunks of at most 1 MiB, and proves that neither the open file nor the name
  // changed meanwhile. Throws platform::CancellationError when `isCancelled` answers true before
  // the file is opened or before any chunk, and SourceEvidenceError otherwise.
  static SourceEvidence capture(const std::filesystem::path& url, const std::function<bool()>& isCancelled,
                                const SystemCalls& calls = SystemCalls::live());

  static constexpr std::size_t maximumChunk = 1'048'576;
};

}  // namespace tamrin

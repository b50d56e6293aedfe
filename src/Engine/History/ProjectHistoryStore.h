#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Engine/History/ProjectHistoryError.h"
#include "VelkaFileAccess/DocumentSizeLimit.h"

namespace tamrin {

// Earlier versions of a project document, kept as snapshot files in a hidden folder beside it:
// ".tamrin-history-by-filename/<file name>/<13-digit milliseconds>-<UUID>.tamrin.json" (a legacy
// "x.tamrin.json" document keeps them in ".x.tamrin-history"). The newest `defaultCap` are kept.
//
// Every folder from the document's folder down to the snapshots is opened by descriptor without
// following links, and snapshots are read and written through those descriptors, so a folder
// swapped for a link cannot send a write or a read elsewhere. Stateless; any thread.
struct ProjectHistoryStore {
  ProjectHistoryStore() = delete;

  using Path = std::filesystem::path;
  using Date = std::chrono::system_clock::time_point;
  using Bytes = std::vector<std::uint8_t>;

  static constexpr int defaultCap = 40;
  // Documents and snapshots larger than this are not read: as big as a project document may be.
  static constexpr std::uint64_t kSnapshotSizeLimit = velka::kDocumentSizeLimit;

  static Path historyDirectory(const Path& projectURL);
  // The current folder, then the legacy folder when it differs; lexically normalised.
  static std::vector<Path> historyDirectoriesForReachability(const Path& projectURL);

  // Keeps `bytes` as a new snapshot unless they are empty or equal the newest one; then prunes
  // to `cap`. Returns the new snapshot. Throws ProjectHistoryError.
  static std::optional<Path> captureVersion(const Bytes& bytes, const Path& projectURL,
                                            int cap = defaultCap,
                                            Date now = std::chrono::system_clock::now());
  // Keeps the document file as it is on disk, unless it is missing or equals `replacement`.
  static std::optional<Path> captureExistingVersion(
      const Path& projectURL, const std::optional<Bytes>& replacement, int cap = defaultCap,
      Date now = std::chrono::system_clock::now());

  // Newest first; empty when the folder is missing or unsafe. Never throws.
  static std::vector<Path> snapshots(const Path& projectURL);
  static std::optional<Date> snapshotDate(const Path& snapshot);
  static bool ownsSnapshot(const Path& snapshot, const Path& projectURL);
  // The bytes of one of this document's snapshots. Throws ProjectHistoryError.
  static Bytes readSnapshot(const Path& snapshot, const Path& projectURL);

  // Keeps the `preserving` snapshots (at most `cap` of them) and fills up to `cap` with the
  // newest others; removes the rest. Throws ProjectHistoryError for an unsafe folder only.
  static void prune(const Path& projectURL, int cap = defaultCap,
                    const std::vector<Path>& preserving = {});
};

}  // namespace tamrin

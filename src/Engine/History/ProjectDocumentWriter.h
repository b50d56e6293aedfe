#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Engine/History/ProjectHistoryStore.h"
#include "VelkaFileAccess/ScopedFileIdentity.h"
#include "VelkaFileAccess/ScopedFileSystemCalls.h"
#include "VelkaFileAccess/ScopedOutput.h"

namespace velka {
class ScopedParent;
}

namespace tamrin {

// How a project document reaches the disk. Both ways first keep the version about to be replaced
// as a history snapshot (unless it equals the new bytes), then publish the new bytes whole by
// one rename, so a reader, or a process killed at any moment, finds the old document or the new
// one and never a torn file. A failure to keep the old version is reported, not fatal.
struct ProjectDocumentWriter {
  ProjectDocumentWriter() = delete;

  using Date = std::chrono::system_clock::time_point;
  // Whether a file about to be replaced is one the project uses (a source, the music, a sticker).
  using IsProtected = std::function<bool(const velka::ScopedFileIdentity&)>;

  struct Outcome {
    // Why the replaced version is not in the history, when it is not.
    std::optional<std::string> historyFailure;
    // Why the new bytes, already in place, may not yet be safe from a power cut: the rename
    // happened but its folder could not be flushed. The save itself succeeded.
    std::optional<std::string> flushFailure;
    // False when the file already held exactly these bytes and was left alone.
    bool written = true;
    bool operator==(const Outcome&) const = default;
  };

  // An explicit save always writes; the autosave leaves a file that already holds the bytes.
  enum class Identical { rewrite, leave };

  // The editor's own saves and autosaves: a staged sibling renamed over the document. A link at
  // the document's place is replaced, not followed, and its target is not taken for the old
  // version. Throws platform::FileError when the write fails; the document is then unchanged.
  // Staging files that an earlier, killed write of ours left in the document's folder are
  // removed once they are an hour old (see `sweepStaleStagingFiles`).
  static Outcome writeAtomically(std::string_view bytes, const std::filesystem::path& document,
                                 Date now = std::chrono::system_clock::now(), Identical identical = Identical::rewrite);

  // The tool adapter's save: staged in a private folder beside the document and committed through
  // `parent` (opened here for the document's folder when null). The replaced version is read
  // through the parent's descriptor, never by a path that could have become a link; a file the
  // project uses is never replaced, nor one that appeared or changed after it was read.
  // Failures of opening the parent and of beginning the output are passed on as they are; those
  // of writing and committing become ProjectSaveError (the staged output is discarded first).
  // A failure after the staged file was published (its folder not flushed) is a write with
  // `flushFailure` set. `fillStagedFile` writes the bytes to the staged file's path (a plain
  // write by default); `systemCalls` are the staged output's.
  using FillStagedFile = std::function<void(const std::string& path, std::string_view bytes)>;
  static Outcome writeScoped(std::string_view bytes, const std::filesystem::path& document,
                             velka::ScopedParent* parent, velka::ScopedOutput::Policy policy,
                             const IsProtected& isProtected, Date now = std::chrono::system_clock::now(),
                             const FillStagedFile& fillStagedFile = {},
                             velka::ScopedFileSystemCalls systemCalls = velka::ScopedFileSystemCalls::live());

  // Removes from `document`'s folder the staging files of the atomic write (named "tmp-" and an
  // upper-case UUID) that are provably ours and abandoned: a plain file of this user with one
  // link, untouched for `kStaleStagingAge` by the system clock. Anything else stays; failures
  // are ignored. Returns how many were removed.
  static int sweepStaleStagingFiles(const std::filesystem::path& document);
  // A write in progress touches its staging file within moments; one this old was left by a
  // process that died while saving.
  static constexpr std::chrono::seconds kStaleStagingAge{3600};

  // The staging folder prefix of scoped project saves.
  static constexpr std::string_view kStagingPrefix = ".tamrin-save-";
};

}  // namespace tamrin

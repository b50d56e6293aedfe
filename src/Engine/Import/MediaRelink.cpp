/*
 * Finds files to stand in for a project's missing media and rewrites the project to use them.
 * missingReferences lists what does not resolve, scanFolder looks for files of the same names,
 * bindVerifiedReference examines a file and makes a bookmark for it, and applyReplacements swaps
 * the new references into a copy of the project. Files are examined through an open descriptor and
 * a FileSnapshot taken from it, so a change during the work shows up as a difference between
 * snapshots. The two coroutines do the blocking parts on the shared worker pool.
 */
#include "Engine/Import/MediaRelink.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

#include "Engine/Document/UnicodeText.h"
#include "Engine/Import/MediaSourceProbe.h"
#include "Engine/ManagedMedia/ManagedMediaInventory.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/Crypto/Hex.h"
#include "Platform/Crypto/SHA256.h"
#include "Platform/System/Bookmark.h"
#include "Platform/System/FileDescriptor.h"
#include "Platform/System/PathName.h"

namespace tamrin::MediaRelink {

namespace fs = std::filesystem;
using platform::FileDescriptor;

namespace {

// Upper bound of the read buffer, 4 MiB; a smaller file gets a buffer of its own size.
constexpr std::size_t kHashBuffer = 4 * 1024 * 1024;
// Deeper trees than this are not walked: a guard against pathological nesting, not a limit a
// media folder meets.
constexpr int kMaxWalkDepth = 128;

bool isASCII(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Wanted names and names found on disk must both pass through here, or equal names could miss each
// other. ASCII text has a single Unicode form and skips the conversion; its case is kept, so
// Clip.mov does not match clip.mov.
std::string nameKey(const std::string& name) { return isASCII(name) ? name : canonicalText(name); }

// Opens a path for reading without following a final link and without ever blocking (a FIFO
// or device answers at once), and keeps it only as a regular file of at least one byte.
struct OpenedFile {
  FileDescriptor fd;
  // Taken from this same descriptor, so it describes the bytes read through fd even if the path is
  // later given to another file.
  FileSnapshot snapshot;
};
std::optional<OpenedFile> openRegularNoFollow(const fs::path& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return std::nullopt;
  auto snapshot = FileSnapshot::of(fd.get());
  if (!snapshot) return std::nullopt;
  // Non-blocking mode served the open alone; now that the descriptor is known to be a regular
  // file, ordinary reads are restored.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return std::nullopt;
  return OpenedFile{std::move(fd), *snapshot};
}

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Repeats a read that a signal interrupted before it delivered data. A short read is returned as
// it is, so callers must loop until they have enough.
ssize_t readRetrying(int fd, void* buffer, std::size_t count) {
  while (true) {
    const ssize_t n = ::read(fd, buffer, count);
    if (n >= 0 || errno != EINTR) return n;
  }
}

struct Candidate {
  fs::path url;
  // 1 for a file directly in the scanned folder, one more for each folder below it.
  std::size_t depth = 0;
  std::string key;
};

// Depth first below an open folder; links are never followed and hidden entries never visited.
void walk(DIR* dir, const fs::path& at, std::size_t depth, const std::set<std::string, std::less<>>& names,
          std::vector<Candidate>& out) {
  std::vector<std::string> folders;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.') continue;
    unsigned char type = entry->d_type;
    // Some file systems leave the entry type out. It is then asked for without following links, so
    // a link to a folder is not taken for a folder.
    if (type == DT_UNKNOWN) {
      struct stat info {};
      if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : DT_REG;
    }
    if (type == DT_DIR) {
      folders.push_back(name);
      continue;
    }
    const auto key = nameKey(name);
    // A link or special file with a wanted name is listed as well; verifyCandidate turns it away
    // when it opens it.
    if (names.contains(key)) out.push_back({at / name, depth + 1, key});
  }
  // At the limit the folder's own files have been listed already; just its subfolders are left
  // out.
  if (static_cast<int>(depth) >= kMaxWalkDepth) return;
  for (const auto& folder : folders) {
    // Opened relative to the parent's descriptor and without following links, so a folder swapped
    // for a link since the listing is refused.
    const int fd = ::openat(::dirfd(dir), folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    DIR* sub = ::fdopendir(fd);
    // On success the stream owns fd and closedir releases it; on failure fd still has to be closed
    // here.
    if (!sub) {
      ::close(fd);
      continue;
    }
    walk(sub, at / folder, depth + 1, names, out);
    ::closedir(sub);
  }
}

}  // namespace

// --- Values ---------------------------------------------------------------------------------------

std::string MissingReference::searchBasename() const { return platform::lastPathComponent(reference.lastKnownPath); }

bool MissingReference::isManagedArtifact() const {
  return ManagedMediaInventory::isManagedArtifactName(searchBasename());
}

std::optional<FileSnapshot> FileSnapshot::of(int fd) {
  struct stat info {};
  // An empty file counts as no file at all, like a folder or a device.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 1) return std::nullopt;
  FileSnapshot out;
  out.device = static_cast<std::uint64_t>(info.st_dev);
  out.inode = static_cast<std::uint64_t>(info.st_ino);
  out.size = static_cast<std::int64_t>(info.st_size);
  out.modification = info.st_mtim;
  out.statusChange = info.st_ctim;
  struct statx extended {};
  // Not every file system records a creation time; without one, the field keeps its default.
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &extended) == 0 && (extended.stx_mask & STATX_BTIME) != 0) {
    out.creation = timespec{static_cast<time_t>(extended.stx_btime.tv_sec), static_cast<long>(extended.stx_btime.tv_nsec)};
  }
  return out;
}

// Device and inode reveal a replaced file, size and times an edited one. The status-change time
// also moves when an edit's modification time is set back afterwards.
bool FileSnapshot::operator==(const FileSnapshot& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         sameTime(modification, other.modification) && sameTime(statusChange, other.statusChange) &&
         sameTime(creation, other.creation);
}

// --- Listing --------------------------------------------------------------------------------------

std::vector<MediaReference> allReferences(const VideoProject& project) {
  return ManagedMediaInventory::mediaReferences(project);
}

std::vector<MissingReference> missingReferences(const VideoProject& project) {
  std::vector<MediaReference> order;
  std::unordered_map<MediaReference, std::int64_t> counts;
  for (auto& reference : allReferences(project)) {
    // Copies the reference as the key, so it can still be moved into order below. The vector keeps
    // first-seen order, which the unordered map would lose.
    const auto [at, inserted] = counts.try_emplace(reference, 0);
    ++at->second;
    if (inserted) order.push_back(std::move(reference));
  }
  std::vector<MissingReference> out;
  for (auto& reference : order) {
    if (reference.resolve()) continue;
    // Looked up before the next line moves the reference away, since the reference is the key.
    const auto count = counts.at(reference);
    out.emplace_back(std::move(reference), count);
  }
  return out;
}

// --- Scanning and verifying -------------------------------------------------------------------------

bool isUnverifiableManagedName(const std::string& name) {
  // A managed name without an embedded hash offers nothing to check the contents against, so
  // scanFolder reports it rather than matching on the name.
  return ManagedMediaInventory::isManagedArtifactName(name) && !ManagedMediaInventory::embeddedContentSHA(name);
}

ScanResult scanFolder(const fs::path& folder, const std::vector<MissingReference>& missing) {
  ScanResult result;
  // By name, in the order given; a name two references share matches neither.
  std::map<std::string, std::vector<const MissingReference*>, std::less<>> byName;
  for (const auto& m : missing) {
    const auto name = m.searchBasename();
    if (name.empty()) continue;
    // Points into missing, which must stay unchanged until the scan returns.
    byName[nameKey(name)].push_back(&m);
  }
  std::set<std::string, std::less<>> names;
  for (auto it = byName.begin(); it != byName.end();) {
    if (it->second.size() > 1) {
      // Counts references, not names: three sharing clip.mov add 3.
      result.ambiguousReferences += static_cast<std::int64_t>(it->second.size());
      it = byName.erase(it);
    } else {
      names.insert(it->first);
      ++it;
    }
  }
  if (names.empty()) return result;

  // This folder may itself be a link, unlike the folders walk opens below it.
  const int root = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return result;
  DIR* dir = ::fdopendir(root);
  if (!dir) {
    ::close(root);
    return result;
  }
  std::vector<Candidate> candidates;
  walk(dir, folder, 0, names, candidates);
  ::closedir(dir);
  // The first accepted file wins, so the order decides. Shallower files come first and ties go by
  // path, which makes the result independent of directory order: a/clip.mov is tried before
  // a/b/clip.mov.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.depth != b.depth) return a.depth < b.depth;
    return a.url.native() < b.url.native();
  });

  // Names still without an accepted file; once it is empty, the remaining candidates are not
  // opened or hashed.
  std::set<std::string, std::less<>> pending = names;
  std::set<std::string, std::less<>> unverifiable;
  for (const auto& candidate : candidates) {
    if (pending.empty()) break;
    if (!pending.contains(candidate.key)) continue;
    if (isUnverifiableManagedName(candidate.url.filename().string())) {
      unverifiable.insert(candidate.key);
      continue;
    }
    switch (verifyCandidate(candidate.url)) {
      // Neither rejection settles the name, so a later candidate with the same key can still
      // match.
      case CandidateVerdict::rejectedUnreadable: break;
      case CandidateVerdict::rejectedContentMismatch: ++result.contentMismatches; break;
      case CandidateVerdict::accepted:
        // Shared names were erased above, so the list holds exactly one reference.
        result.matches.insert_or_assign(byName.at(candidate.key).front()->reference, candidate.url);
        pending.erase(candidate.key);
        unverifiable.erase(candidate.key);
        break;
    }
  }
  // Counts names, not files: three copies under one unverifiable name add 1.
  for (const auto& name : unverifiable) {
    if (pending.contains(name)) ++result.unverifiableManaged;
  }
  return result;
}

CandidateVerdict verifyCandidate(const fs::path& url) {
  const auto opened = openRegularNoFollow(url);
  if (!opened) return CandidateVerdict::rejectedUnreadable;
  const auto expected = ManagedMediaInventory::embeddedContentSHA(url.filename().string());
  // Without a hash in the name, being a readable, non-empty regular file is enough.
  if (!expected) return CandidateVerdict::accepted;
  const auto hash = contentSHA256Hex(opened->fd.get(), opened->snapshot);
  // A file that changed while being hashed is also reported as unreadable here;
  // bindVerifiedReference tells the two apart.
  if (hash.kind != DescriptorHash::Kind::digest) return CandidateVerdict::rejectedUnreadable;
  return hash.digest == *expected ? CandidateVerdict::accepted : CandidateVerdict::rejectedContentMismatch;
}

// Hashes exactly the number of bytes the snapshot promised, then checks that the file neither grew
// nor changed meanwhile. It moves the descriptor's read position, so the descriptor should not be
// read elsewhere at the same time.
DescriptorHash contentSHA256Hex(int fd, const FileSnapshot& expected) {
  const auto unreadable = DescriptorHash{DescriptorHash::Kind::unreadable, {}};
  const auto changed = DescriptorHash{DescriptorHash::Kind::changed, {}};
  if (expected.size < 1 || ::lseek(fd, 0, SEEK_SET) != 0) return unreadable;
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  const auto total = static_cast<std::uint64_t>(expected.size);
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(total, kHashBuffer)));
  platform::SHA256 sha;
  std::uint64_t done = 0;
  while (done < total) {
    // With full reads, a 10 MiB file arrives as 4, 4 and 2 MiB.
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), total - done));
    const ssize_t n = readRetrying(fd, buffer.data(), want);
    if (n < 0) return unreadable;
    // The file ended before the promised size, so it has shrunk since the snapshot.
    if (n == 0) return changed;
    sha.update(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
    done += static_cast<std::uint64_t>(n);
  }
  // Asks for one byte past the promised size; getting it means the file has grown.
  std::uint8_t extra = 0;
  const ssize_t more = readRetrying(fd, &extra, 1);
  if (more < 0) return unreadable;
  if (more > 0) return changed;
  // Catches an edit that left the length alone, through the times in the snapshot.
  const auto after = FileSnapshot::of(fd);
  if (!after || !(*after == expected)) return changed;
  const auto digest = sha.finalize();
  return {DescriptorHash::Kind::digest, platform::hexEncode(digest)};
}

// --- Binding ----------------------------------------------------------------------------------------

const ReferenceBindingHooks& ReferenceBindingHooks::none() {
  // One shared set without callbacks, alive until the program ends, so the returned reference
  // stays valid.
  static const ReferenceBindingHooks hooks;
  return hooks;
}

// Keeps the examined file open from the first check to the last, so the closing comparison is with
// that very file and not with whatever the path names by then.
ReferenceBindingResult bindVerifiedReference(const fs::path& url, const ReferenceBindingHooks& hooks) {
  using Kind = ReferenceBindingResult::Kind;
  const auto opened = openRegularNoFollow(url);
  if (!opened) return ReferenceBindingResult::of(Kind::rejectedUnreadable);
  if (const auto expected = ManagedMediaInventory::embeddedContentSHA(url.filename().string())) {
    if (hooks.didBeginContentHash) hooks.didBeginContentHash();
    const auto hash = contentSHA256Hex(opened->fd.get(), opened->snapshot);
    if (hash.kind == DescriptorHash::Kind::unreadable) return ReferenceBindingResult::of(Kind::rejectedUnreadable);
    if (hash.kind == DescriptorHash::Kind::changed) return ReferenceBindingResult::of(Kind::changedDuringBinding);
    if (hash.digest != *expected) return ReferenceBindingResult::of(Kind::rejectedContentMismatch);
  }
  if (hooks.afterValidationBeforeBookmark) hooks.afterValidationBeforeBookmark();
  // The bookmark is made from the path, not from the open descriptor, so it could already lead to
  // another file; resolving it and comparing snapshots settles that.
  MediaReference candidate(platform::Bookmark::makeData(url), url.string(), std::nullopt);
  // What the project will store must lead back to the unchanged file that was examined.
  const auto resolved = candidate.resolve();
  if (!resolved) return ReferenceBindingResult::of(Kind::changedDuringBinding);
  const FileDescriptor again(::open(resolved->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!again) return ReferenceBindingResult::of(Kind::changedDuringBinding);
  // The first snapshot shows whether the examined file was altered, the second whether the
  // bookmark leads to the same one. Both are held against the snapshot from before hashing.
  const auto first = FileSnapshot::of(opened->fd.get());
  const auto second = FileSnapshot::of(again.get());
  if (!first || !second || !(*first == opened->snapshot) || !(*second == opened->snapshot)) {
    return ReferenceBindingResult::of(Kind::changedDuringBinding);
  }
  return ReferenceBindingResult::accepted(std::move(candidate));
}

ReferenceMap bindVerifiedReplacements(const URLMap& replacements) {
  ReferenceMap out;
  for (const auto& [old, url] : replacements) {
    const auto bound = bindVerifiedReference(url);
    // A refused file is left out of the map, so its old reference stays as it was in the project.
    if (bound.kind != ReferenceBindingResult::Kind::accepted) continue;
    // Built from the old reference; the bound one supplies just its bookmark.
    out.insert_or_assign(old, old.relinkingPlayableURL(url, bound.reference->bookmark));
  }
  return out;
}

platform::Task<BindAndMeasureResult> bindAndMeasure(fs::path url, MediaReference replacing) {
  co_await platform::continueOn(platform::WorkerPool::shared());
  BindAndMeasureResult out;
  out.binding = bindVerifiedReference(url);
  // Measured whatever the binding's verdict, so sizes can hold an entry beside a rejection. The
  // key is the rewritten reference, not the one in binding.
  const auto measured = replacing.rewritingPlayableURL(url);
  if (const auto size = MediaSourceProbe::naturalSize(measured)) out.sizes.insert_or_assign(measured, *size);
  co_return out;
}

platform::Task<BoundReplacements> bindAndMeasureReplacements(URLMap replacements) {
  co_await platform::continueOn(platform::WorkerPool::shared());
  BoundReplacements out;
  out.replacements = bindVerifiedReplacements(replacements);
  for (const auto& [old, bound] : out.replacements) {
    // Several old references can lead to an equal new one, whose size is then taken from the first
    // measurement.
    if (out.sizes.contains(bound)) continue;
    if (const auto size = MediaSourceProbe::naturalSize(bound)) out.sizes.insert_or_assign(bound, *size);
  }
  co_return out;
}

// --- Rewriting ----------------------------------------------------------------------------------------

RewriteResult applyReplacements(const ReferenceMap& replacements, const VideoProject& project,
                                const SizeMap& replacementNaturalSizes, bool preservesGeometry) {
  // All edits go into this copy; the caller's project is left alone.
  RewriteResult out{project, 0};
  if (replacements.empty()) return out;
  for (auto& track : out.project.tracks) {
    for (std::size_t i = 0; i < track.clips.size(); ++i) {
      // Looked up through const access; a mutable clip is taken only once a replacement is found.
      const auto found = replacements.find(std::as_const(track.clips)[i].source);
      if (found == replacements.end()) continue;
      VideoClip& clip = track.clips[i];
      clip.source = found->second;
      // Counts places, not files: one source used by three clips and the music adds 4.
      ++out.rewrittenSlots;
      if (preservesGeometry || track.kind == VideoTrack::Kind::audio) continue;
      const auto size = replacementNaturalSizes.find(found->second);
      // An unknown size clears the old one, which described the replaced file.
      clip.sourceNaturalSize = size == replacementNaturalSizes.end()
                                   ? std::nullopt
                                   : std::optional<CodableCGSize>(CodableCGSize(size->second));
      // Runs after the size is replaced, so that displaySize() is asked about the new media.
      clip.reconformCrop(clip.displaySize());
    }
  }
  if (out.project.music) {
    const auto found = replacements.find(out.project.music->source);
    if (found != replacements.end()) {
      out.project.music->source = found->second;
      ++out.rewrittenSlots;
    }
  }
  for (std::size_t i = 0; i < out.project.stickers.size(); ++i) {
    const auto found = replacements.find(std::as_const(out.project.stickers)[i].source);
    if (found == replacements.end()) continue;
    out.project.stickers[i].source = found->second;
    ++out.rewrittenSlots;
  }
  return out;
}

RewriteResult applying(const URLMap& replacements, const VideoProject& project) {
  if (replacements.empty()) return {project, 0};
  ReferenceMap rewritten;
  for (const auto& [old, url] : replacements) rewritten.insert_or_assign(old, old.rewritingPlayableURL(url));
  // Keeping the geometry is what makes the empty size map harmless: with false, each rewritten
  // clip outside the audio tracks would lose its natural size.
  return applyReplacements(rewritten, project, {}, true);
}

}  // namespace tamrin::MediaRelink

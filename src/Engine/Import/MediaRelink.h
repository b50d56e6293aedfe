#pragma once

// Finding media again: every reference a project uses, the missing ones with their use counts,
// a folder scan for files that stand in for them, and the binding that confirms a found file is
// the very file that was examined before a project stores it; then the rewrite of every slot
// that used the old references. Pure apart from the file system; no call throws. Scans, binding
// and hashing read files synchronously: callers run them off the main actor.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Engine/Document/MediaReference.h"
#include "Engine/Document/VideoProject.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/Geometry/CGSize.h"

namespace tamrin::MediaRelink {

using ReferenceMap = std::unordered_map<MediaReference, MediaReference>;
using URLMap = std::unordered_map<MediaReference, std::filesystem::path>;
using SizeMap = std::unordered_map<MediaReference, platform::CGSize>;

struct MissingReference {
  MediaReference reference;
  std::int64_t occurrences = 0;

  MissingReference(MediaReference reference, std::int64_t occurrences)
      : reference(std::move(reference)), occurrences(occurrences) {}
  // The last path component of the last known path; empty for an empty path.
  std::string searchBasename() const;
  bool isManagedArtifact() const;
  bool operator==(const MissingReference&) const = default;
};

struct ScanResult {
  URLMap matches;
  std::int64_t contentMismatches = 0;    // candidate files whose content differs from the digest in their name
  std::int64_t ambiguousReferences = 0;  // missing references sharing their file name with another one
  std::int64_t unverifiableManaged = 0;  // unmatched names met only as artefact names without a digest
  bool operator==(const ScanResult&) const = default;
};

enum class CandidateVerdict { accepted, rejectedContentMismatch, rejectedUnreadable };

// The identity and change markers of an open regular file of at least one byte. The access
// time is left out, so reading the file does not change its snapshot.
struct FileSnapshot {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  timespec modification{};
  timespec statusChange{};
  timespec creation{};  // zero where the file system keeps none

  static std::optional<FileSnapshot> of(int fd);
  bool operator==(const FileSnapshot& other) const;
};

struct DescriptorHash {
  enum class Kind { digest, changed, unreadable };
  Kind kind = Kind::unreadable;
  std::string digest;  // 64 lower-case hex digits, for `digest`
  bool operator==(const DescriptorHash&) const = default;
};

// One slot per clip source (tracks in order), the music bed, then each sticker; duplicates kept.
std::vector<MediaReference> allReferences(const VideoProject& project);
// One per distinct reference that does not resolve, in order of first appearance.
std::vector<MissingReference> missingReferences(const VideoProject& project);
// Walks `folder` (hidden entries skipped, links never followed, nothing outside it) for files
// named like the missing references; the shallowest acceptable file wins.
ScanResult scanFolder(const std::filesystem::path& folder, const std::vector<MissingReference>& missing);
CandidateVerdict verifyCandidate(const std::filesystem::path& url);
bool isUnverifiableManagedName(const std::string& name);
// SHA-256 of exactly `expected.size` bytes from offset 0, then checks that the file neither grew
// nor changed meanwhile.
DescriptorHash contentSHA256Hex(int fd, const FileSnapshot& expected);

// --- Binding and rewriting ----------------------------------------------------------------------

// Callbacks at the two critical moments of a binding, for a harness that interleaves with it.
struct ReferenceBindingHooks {
  std::function<void()> didBeginContentHash = [] {};
  std::function<void()> afterValidationBeforeBookmark = [] {};
  static const ReferenceBindingHooks& none();
};

struct ReferenceBindingResult {
  enum class Kind { accepted, rejectedUnreadable, rejectedContentMismatch, changedDuringBinding };
  Kind kind = Kind::rejectedUnreadable;
  std::optional<MediaReference> reference;  // accepted: a fresh reference (new bookmark, the path, no name)

  static ReferenceBindingResult accepted(MediaReference reference) { return {Kind::accepted, std::move(reference)}; }
  static ReferenceBindingResult of(Kind kind) { return {kind, std::nullopt}; }
  bool operator==(const ReferenceBindingResult&) const = default;
};

ReferenceBindingResult bindVerifiedReference(const std::filesystem::path& url,
                                             const ReferenceBindingHooks& hooks = ReferenceBindingHooks::none());
ReferenceMap bindVerifiedReplacements(const URLMap& replacements);

struct BindAndMeasureResult {
  ReferenceBindingResult binding;
  SizeMap sizes;
};
struct BoundReplacements {
  ReferenceMap replacements;
  SizeMap sizes;
};
// Both run on the shared pool and resume the awaiting task there, never on its actor; the work
// always runs to completion.
platform::Task<BindAndMeasureResult> bindAndMeasure(std::filesystem::path url, MediaReference replacing);
platform::Task<BoundReplacements> bindAndMeasureReplacements(URLMap replacements);

struct RewriteResult {
  VideoProject project;
  std::int64_t rewrittenSlots = 0;
};
RewriteResult applyReplacements(const ReferenceMap& replacements, const VideoProject& project,
                                const SizeMap& replacementNaturalSizes, bool preservesGeometry);
// After consolidation: the same content elsewhere, so geometry is kept.
RewriteResult applying(const URLMap& replacements, const VideoProject& project);

}  // namespace tamrin::MediaRelink

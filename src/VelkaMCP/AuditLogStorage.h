#pragma once

#include "VelkaMCP/AuditEntry.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velka {

// The file layer of the persistent audit log: an active JSON-lines segment, numbered archives
// (1 newest), an owner lock that admits one writer per chain, crash-safe rewrites through a
// private temporary and a rename, and repair of damage found when opening. Every file is a
// private regular file of the user (0600, one link, no symbolic link in its path).
class AuditLogStorage {
 public:
  struct Opened;
  static Opened open(const std::string& basePath, const AuditRetentionPolicy& retention);

  // Nullopt after a plain append; the complete retained list after a rotation or replacement.
  std::optional<std::vector<AuditEntry>> append(const AuditEntry& entry);

  bool isReservedExportDestination(const std::string& destination) const;
  static void writePrivateExport(const std::string& bytes, const std::string& destination);

  const std::string& basePath() const { return basePath_; }
  long long currentEntryCount() const { return currentEntryCount_; }
  long long currentByteCount() const { return currentByteCount_; }

  // A rewrite temporary of the base leaf or of one of its archives (".<leaf>[.<k>].<UUID>.tmp").
  static bool isRewriteTemporaryLeaf(const std::string& leaf, const std::string& baseLeaf, bool caseSensitive);

 private:
  class Ownership;
  AuditLogStorage(std::string basePath, AuditRetentionPolicy retention, std::shared_ptr<Ownership> ownership)
      : basePath_(std::move(basePath)), retention_(retention), ownership_(std::move(ownership)) {}
  void rotate();
  std::vector<AuditEntry> retainedEntries() const;

  std::string basePath_;
  AuditRetentionPolicy retention_;
  std::shared_ptr<Ownership> ownership_;
  long long currentEntryCount_ = 0;
  long long currentByteCount_ = 0;
  // What the files hold, as read and repaired at opening and written since: the archives oldest
  // first, then the active segment. The one writer of the chain knows it without reading it back.
  std::vector<std::vector<AuditEntry>> archives_;
  std::vector<AuditEntry> active_;
};

struct AuditLogStorage::Opened {
  AuditLogStorage storage;
  std::vector<AuditEntry> entries;
};

}  // namespace velka

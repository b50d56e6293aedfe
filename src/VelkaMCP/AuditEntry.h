#pragma once

#include "Platform/MCP/MCPValue.h"
#include "VelkaMCP/ToolTier.h"

#include <compare>
#include <optional>
#include <stdexcept>
#include <string>

namespace velka {

// An instant as seconds since 2001-01-01 00:00:00 UTC, the reference date of the audit files.
struct AuditDate {
  double secondsSinceReferenceDate = 0;

  static constexpr double kUnixOfReferenceDate = 978307200.0;
  static AuditDate now();
  static AuditDate fromUnixSeconds(double seconds) { return {seconds - kUnixOfReferenceDate}; }
  double unixSeconds() const { return secondsSinceReferenceDate + kUnixOfReferenceDate; }
  bool operator==(const AuditDate&) const = default;
};

enum class AuditPhase { requested, allowed, denied, started, skipped, completed, failed };
std::string rawValue(AuditPhase phase);
std::optional<AuditPhase> auditPhaseFromRawValue(std::string_view raw);

// One audit record. Built normalised: a finite instant, tool and detail as bounded audit text,
// reason absent or a valid code ("unspecified" otherwise).
class AuditEntry {
 public:
  using Phase = AuditPhase;

  AuditEntry(AuditDate at, const std::string& tool, ToolTier tier, AuditPhase phase, const std::string& detail,
             const std::optional<std::string>& reason = std::nullopt);

  AuditDate at() const { return at_; }
  const std::string& tool() const { return tool_; }
  ToolTier tier() const { return tier_; }
  AuditPhase phase() const { return phase_; }
  const std::string& detail() const { return detail_; }
  const std::optional<std::string>& reason() const { return reason_; }

  platform::MCPValue toJSON() const;
  // Nullopt when a required member is missing or the tier or phase is unknown.
  static std::optional<AuditEntry> fromJSON(const platform::MCPValue& json);
  // The compact JSON line with its line feed.
  std::string encodedLine() const;

  bool operator==(const AuditEntry&) const = default;

 private:
  AuditDate at_;
  std::string tool_;
  ToolTier tier_;
  AuditPhase phase_;
  std::string detail_;
  std::optional<std::string> reason_;
};

enum class AuditSystemEvent {
  consentEnabled,
  consentDisabled,
  connectionOpened,
  connectionClosed,
  authenticationTokenMismatch,
  authenticationTimeout,
  authenticationMalformed,
  // A peer whose SO_PEERCRED uid is not ours; refused before its token is read.
  authenticationPeerMismatch,
};
std::string rawValue(AuditSystemEvent event);
AuditEntry auditEntryFor(AuditSystemEvent event, AuditDate at);

// How much the persistent log keeps; clamped at construction.
class AuditRetentionPolicy {
 public:
  AuditRetentionPolicy(long long maximumEntriesPerFile, long long maximumFileBytes, long long rotatedFileCount);

  long long maximumEntriesPerFile() const { return maximumEntriesPerFile_; }
  long long maximumFileBytes() const { return maximumFileBytes_; }
  int rotatedFileCount() const { return rotatedFileCount_; }
  // Entries per file × (archives + 1), saturating.
  long long maximumRetainedEntries() const;
  bool operator==(const AuditRetentionPolicy&) const = default;

 private:
  long long maximumEntriesPerFile_;
  long long maximumFileBytes_;
  int rotatedFileCount_;
};

class AuditPersistenceError : public std::runtime_error {
 public:
  enum class Case { unsafeStorage, storageInUse, ioFailure, entryTooLarge, exportFailed };
  explicit AuditPersistenceError(Case c);
  Case errorCase() const { return case_; }
  std::string errorDescription() const { return what(); }
  bool operator==(const AuditPersistenceError& other) const { return case_ == other.case_; }

 private:
  Case case_;
};

}  // namespace velka

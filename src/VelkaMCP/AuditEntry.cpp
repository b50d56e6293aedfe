/*
 * Turns audit events into normalised entries, and entries into JSON lines and back. The AuditEntry
 * constructor does the normalising, and fromJSON ends in that same constructor, so an entry read
 * from disk meets the same rules as a new one. System events reach it through auditEntryFor, with
 * the event's raw value as the reason code. The raw strings are the stored form of phases and
 * events, so changing one affects lines already written. Retention limits are clamped here too.
 */
#include "VelkaMCP/AuditEntry.h"

#include "VelkaMCP/MCPAuditText.h"

#include <chrono>
#include <climits>
#include <cmath>

namespace velka {

namespace {

// Accepts 1 to 128 bytes that start with a lowercase letter or digit: "consent:enabled" passes,
// "Consent" and ":enabled" do not.
bool isValidReasonCode(const std::string& code) {
  if (code.empty() || code.size() > 128) return false;
  auto lowerOrDigit = [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (!lowerOrDigit(static_cast<unsigned char>(code[0]))) return false;
  for (unsigned char c : code)
    if (!lowerOrDigit(c) && c != '.' && c != '_' && c != ':' && c != '-') return false;
  return true;
}

const char* messageFor(AuditPersistenceError::Case c) {
  using C = AuditPersistenceError::Case;
  switch (c) {
    case C::unsafeStorage: return "The audit storage location is unsafe.";
    case C::storageInUse: return "The audit storage location already has an active owner.";
    case C::ioFailure: return "The audit entry could not be persisted.";
    case C::entryTooLarge: return "The normalized audit entry exceeds the retention limit.";
    case C::exportFailed: return "The audit export could not be written.";
  }
  return "";
}

}  // namespace

AuditDate AuditDate::now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  // The Unix time of the reference date is subtracted, so Unix second 978307201 becomes 1.
  return fromUnixSeconds(std::chrono::duration<double>(since).count());
}

std::string rawValue(AuditPhase phase) {
  switch (phase) {
    case AuditPhase::requested: return "requested";
    case AuditPhase::allowed: return "allowed";
    case AuditPhase::denied: return "denied";
    case AuditPhase::started: return "started";
    case AuditPhase::skipped: return "skipped";
    case AuditPhase::completed: return "completed";
    case AuditPhase::failed: return "failed";
  }
  return "requested";
}

std::optional<AuditPhase> auditPhaseFromRawValue(std::string_view raw) {
  using P = AuditPhase;
  // A phase missing from this list would read back as nullopt, and the repair that runs when the
  // storage is opened would then drop its lines.
  for (P p : {P::requested, P::allowed, P::denied, P::started, P::skipped, P::completed, P::failed})
    if (rawValue(p) == raw) return p;
  return std::nullopt;
}

// A NaN or infinite instant becomes the Unix epoch, stored as -978307200. A bad instant or reason
// code is replaced rather than rejected, so the record itself is kept.
AuditEntry::AuditEntry(AuditDate at, const std::string& tool, ToolTier tier, AuditPhase phase, const std::string& detail,
                       const std::optional<std::string>& reason)
    : at_(std::isfinite(at.secondsSinceReferenceDate) ? at : AuditDate::fromUnixSeconds(0)),
      tool_(MCPAuditText::normalized(tool, 512, "unavailable")),
      tier_(tier),
      phase_(phase),
      detail_(MCPAuditText::normalized(detail, 512, "")),
      reason_(reason ? std::optional<std::string>(isValidReasonCode(*reason) ? *reason : "unspecified") : std::nullopt) {}

platform::MCPValue AuditEntry::toJSON() const {
  platform::MCPValue json = {{"at", at_.secondsSinceReferenceDate},
                             {"tool", tool_},
                             {"tier", rawValue(tier_)},
                             {"phase", rawValue(phase_)},
                             {"detail", detail_}};
  // The member is left out when there is no reason; fromJSON takes a missing or null reason as
  // absent.
  if (reason_) json["reason"] = *reason_;
  return json;
}

std::optional<AuditEntry> AuditEntry::fromJSON(const platform::MCPValue& json) {
  if (!json.is_object()) return std::nullopt;
  auto at = json.find("at");
  auto tool = json.find("tool");
  auto tier = json.find("tier");
  auto phase = json.find("phase");
  auto detail = json.find("detail");
  if (at == json.end() || !at->is_number() || tool == json.end() || !tool->is_string() || tier == json.end() ||
      !tier->is_string() || phase == json.end() || !phase->is_string() || detail == json.end() || !detail->is_string())
    return std::nullopt;
  auto parsedTier = toolTierFromRawValue(tier->get<std::string>());
  auto parsedPhase = auditPhaseFromRawValue(phase->get<std::string>());
  if (!parsedTier || !parsedPhase) return std::nullopt;
  std::optional<std::string> reason;
  if (auto r = json.find("reason"); r != json.end() && !r->is_null()) {
    // A reason of another type rejects the whole entry instead of just being dropped.
    if (!r->is_string()) return std::nullopt;
    reason = r->get<std::string>();
  }
  // The stored number already counts from the reference date, so it goes in without conversion.
  return AuditEntry(AuditDate{at->get<double>()}, tool->get<std::string>(), *parsedTier, *parsedPhase,
                    detail->get<std::string>(), reason);
}

std::string AuditEntry::encodedLine() const { return platform::mcpEncode(toJSON()) + "\n"; }

// These strings satisfy isValidReasonCode. One with an uppercase letter or a space would be
// recorded as "unspecified".
std::string rawValue(AuditSystemEvent event) {
  switch (event) {
    case AuditSystemEvent::consentEnabled: return "consent:enabled";
    case AuditSystemEvent::consentDisabled: return "consent:disabled";
    case AuditSystemEvent::connectionOpened: return "connection:opened";
    case AuditSystemEvent::connectionClosed: return "connection:closed";
    case AuditSystemEvent::authenticationTokenMismatch: return "authentication:token-mismatch";
    case AuditSystemEvent::authenticationTimeout: return "authentication:timeout";
    case AuditSystemEvent::authenticationMalformed: return "authentication:malformed";
    case AuditSystemEvent::authenticationPeerMismatch: return "authentication:peer-mismatch";
  }
  return "unspecified";
}

AuditEntry auditEntryFor(AuditSystemEvent event, AuditDate at) {
  using E = AuditSystemEvent;
  switch (event) {
    case E::consentEnabled: return {at, "service", ToolTier::read, AuditPhase::allowed, "MCP service enabled.", rawValue(event)};
    case E::consentDisabled: return {at, "service", ToolTier::read, AuditPhase::denied, "MCP service disabled.", rawValue(event)};
    case E::connectionOpened:
      return {at, "connection", ToolTier::read, AuditPhase::allowed, "Agent connection opened.", rawValue(event)};
    case E::connectionClosed:
      return {at, "connection", ToolTier::read, AuditPhase::completed, "Agent connection closed.", rawValue(event)};
    // Covers the four authentication events. They share tool, phase and detail, so the reason code
    // is what tells them apart.
    default:
      return {at, "connection", ToolTier::read, AuditPhase::denied, "Agent authentication failed.", rawValue(event)};
  }
}

// A limit of 1000 bytes becomes 16384, 20 archives become 16, and zero entries become 1. The bound
// of 16 has to agree with kMaximumArchives in the storage code.
AuditRetentionPolicy::AuditRetentionPolicy(long long entries, long long bytes, long long rotated)
    : maximumEntriesPerFile_(std::max(1LL, entries)),
      maximumFileBytes_(std::max(16384LL, bytes)),
      rotatedFileCount_(static_cast<int>(std::clamp(rotated, 0LL, 16LL))) {}

long long AuditRetentionPolicy::maximumRetainedEntries() const {
  long long result;
  // 1000 entries per file with 2 archives give 3000. retainedEntries reads LLONG_MAX as "no
  // limit".
  if (__builtin_mul_overflow(maximumEntriesPerFile_, static_cast<long long>(rotatedFileCount_) + 1, &result))
    return LLONG_MAX;
  return result;
}

AuditPersistenceError::AuditPersistenceError(Case c) : std::runtime_error(messageFor(c)), case_(c) {}

}  // namespace velka

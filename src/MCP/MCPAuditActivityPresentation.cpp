/*
 * Turns one agent audit entry into display text: a fixed English key is chosen from the phase or
 * the reason code, then looked up through L10n for the requested locale. The two key helpers
 * return views of string literals, so a key stays valid whatever happens to the entry. The spoken
 * label is built from the other two functions and passes them no locale.
 */
#include "MCP/MCPAuditActivityPresentation.h"

#include "Localization/L10n.h"

namespace tamrin::MCPAuditActivityPresentation {
namespace {

std::optional<std::string_view> systemDetailKey(const std::optional<std::string>& reason) {
  if (!reason) return std::nullopt;
  if (*reason == "consent:enabled") return "MCP service enabled.";
  if (*reason == "consent:disabled") return "MCP service disabled.";
  if (*reason == "connection:opened") return "Agent connection opened.";
  if (*reason == "connection:closed") return "Agent connection closed.";
  // Three causes share one sentence, so the shown text does not tell a timeout from a wrong token.
  if (*reason == "authentication:token-mismatch" || *reason == "authentication:timeout" ||
      *reason == "authentication:malformed")
    return "Agent authentication failed.";
  return std::nullopt;
}

std::string_view phaseKey(velka::AuditPhase phase) {
  switch (phase) {
    case velka::AuditPhase::requested: return "Requested";
    case velka::AuditPhase::allowed: return "Allowed";
    case velka::AuditPhase::denied: return "Denied";
    case velka::AuditPhase::started: return "Started";
    case velka::AuditPhase::skipped: return "Skipped";
    case velka::AuditPhase::completed: return "Completed";
    case velka::AuditPhase::failed: return "Failed";
  }
  return {};
}

}  // namespace

std::string phase(velka::AuditPhase value, std::optional<std::string_view> localeID) {
  return L10n::tr(L10n::DynamicKey(phaseKey(value)), localeID, std::nullopt, "MCP audit phase");
}

std::string detail(const velka::AuditEntry& entry, std::optional<std::string_view> localeID) {
  // An absent or unlisted reason gives no key, and the entry's stored detail is then returned
  // without a lookup.
  if (const auto key = systemDetailKey(entry.reason()))
    return L10n::tr(L10n::DynamicKey(*key), localeID, std::nullopt, "MCP audit system event");
  return entry.detail();
}

std::string accessibilityLabel(const velka::AuditEntry& entry) {
  std::string out;
  for (const auto& part : {entry.tool(), phase(entry.phase()), detail(entry)}) {
    if (part.empty()) continue;
    if (!out.empty()) out += ", ";
    out += part;
  }
  return out;
}

}  // namespace tamrin::MCPAuditActivityPresentation

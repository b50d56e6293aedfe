#pragma once

#include "VelkaMCP/AuditEntry.h"

#include <optional>
#include <string>
#include <string_view>

namespace tamrin {

// The words the settings pane shows and speaks for one agent audit entry.
namespace MCPAuditActivityPresentation {

std::string phase(velka::AuditPhase phase, std::optional<std::string_view> localeID = std::nullopt);
// A system event's sentence when its reason is one of the event codes, else the stored detail.
std::string detail(const velka::AuditEntry& entry, std::optional<std::string_view> localeID = std::nullopt);
// Tool, phase word and detail, the empty ones left out, joined with ", ".
std::string accessibilityLabel(const velka::AuditEntry& entry);

}  // namespace MCPAuditActivityPresentation

}  // namespace tamrin

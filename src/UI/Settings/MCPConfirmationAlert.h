#pragma once

#include "MCP/TamrinMCPService.h"

#include <optional>

class QMessageBox;

namespace tamrin {

// The destructive-call confirmation: a parentless application-modal alert with the tool's
// title, the call's summary as written (plain text, never markup) and Allow / Deny, Escape
// denying. Answers the index of the button that ended it, or none.
namespace MCPConfirmationAlert {

std::optional<std::size_t> run(const TamrinMCPService::ConfirmationAlert& alert);
// The alert run shows while it is up (tests reach the box through it).
QMessageBox* presented();
// Ends the alert that is up, if any, as a denial.
void dismiss();

}  // namespace MCPConfirmationAlert

}  // namespace tamrin

#pragma once

// The words of an export summary: one text per row value, the warnings, and the review text the
// movie export's confirmation shows. The popover's rows and the alert's lines use the same ones.

#include <string>

#include "Engine/Export/ExportPreflightSummary.h"

namespace tamrin::ExportPreflightPresentation {

// "⚠︎ ": the warning sign in its text form and a space, before each warning line.
inline constexpr const char* warningPrefix = "\u26A0\uFE0E ";

std::string target(const ExportPreflightSummary& summary);
std::string container(ExportPreflightSummary::Container container);
std::string codec(const ExportPreflightSummary::Codec& codec);
std::string resolution(const ExportPreflightSummary& summary);
std::string frameRate(const ExportPreflightSummary& summary);
std::string estimatedSize(const ExportPreflightSummary& summary);
std::string warning(ExportPreflightSummary::Warning warning);
// Seven lines of values, then one line per warning; no line feed after the last.
std::string confirmationText(const ExportPreflightSummary& summary);

}  // namespace tamrin::ExportPreflightPresentation

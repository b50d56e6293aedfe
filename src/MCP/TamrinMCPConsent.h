#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamrin {

// The texts of the two permission switches and of the destructive-call confirmation, built from
// the tool catalogue so the user reads exactly what each switch allows.
namespace TamrinMCPConsent {

inline constexpr std::string_view writeFormatKey = "Let it edit the timeline (%@)";
inline constexpr std::string_view destructiveFormatKey = "Let it run big actions (%@)";
inline constexpr std::string_view confirmationFormatKey = "Allow the AI agent to run \u201C%@\u201D?";

std::vector<std::string> writeVerbs();
std::vector<std::string> destructiveVerbs();
std::vector<std::string> writePhrases();
std::vector<std::string> destructivePhrases();

std::string writeLabel(std::optional<std::string_view> localeID = std::nullopt);
std::string destructiveLabel(std::optional<std::string_view> localeID = std::nullopt);
// The tool's consent phrase (or its name when it has none) in the confirmation format.
std::string confirmationTitle(const std::string& tool, std::optional<std::string_view> localeID = std::nullopt);

}  // namespace TamrinMCPConsent

}  // namespace tamrin

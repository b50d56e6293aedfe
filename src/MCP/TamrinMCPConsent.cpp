/*
 * Builds the wording of the permission switches and of the confirmation question from the tool
 * catalogue. The tier handed to the catalogue decides which tools a switch lists; their phrases
 * are localized one by one, joined, and placed in a localized format.
 */
#include "MCP/TamrinMCPConsent.h"

#include "Localization/L10n.h"
#include "MCP/TamrinMCPToolCatalog.h"

namespace tamrin::TamrinMCPConsent {
namespace {

// Each phrase is looked up on its own before joining, so translations are keyed by single phrases
// and not by the whole list. Phrases "a" and "b" fill the format's placeholder with "a, b".
std::string label(std::string_view formatKey, const std::vector<std::string>& phrases,
                  std::optional<std::string_view> localeID) {
  std::string joined;
  for (const auto& phrase : phrases) {
    if (!joined.empty()) joined += ", ";
    joined += L10n::tr(L10n::DynamicKey(phrase), localeID, std::nullopt, "MCP consent phrase");
  }
  return L10n::trf(formatKey, localeID, {joined}, "MCP settings toggle");
}

}  // namespace

std::vector<std::string> writeVerbs() { return TamrinMCPToolCatalog::names(velka::ToolTier::write); }
std::vector<std::string> destructiveVerbs() { return TamrinMCPToolCatalog::names(velka::ToolTier::destructive); }
std::vector<std::string> writePhrases() { return TamrinMCPToolCatalog::consentPhrases(velka::ToolTier::write); }
std::vector<std::string> destructivePhrases() {
  return TamrinMCPToolCatalog::consentPhrases(velka::ToolTier::destructive);
}

std::string writeLabel(std::optional<std::string_view> localeID) {
  return label(writeFormatKey, writePhrases(), localeID);
}

std::string destructiveLabel(std::optional<std::string_view> localeID) {
  return label(destructiveFormatKey, destructivePhrases(), localeID);
}

std::string confirmationTitle(const std::string& tool, std::optional<std::string_view> localeID) {
  // Starting from the raw name means that a tool missing from the catalogue, or one without a
  // title, still gets a readable question.
  std::string phrase = tool;
  for (const auto& descriptor : TamrinMCPToolCatalog::all()) {
    if (descriptor.tool().name != tool) continue;
    if (descriptor.tool().annotations.title) phrase = *descriptor.tool().annotations.title;
    break;
  }
  const auto localized = L10n::tr(L10n::DynamicKey(phrase), localeID, std::nullopt, "MCP consent phrase");
  return L10n::trf(confirmationFormatKey, localeID, {localized}, "MCP destructive-action confirmation");
}

}  // namespace tamrin::TamrinMCPConsent

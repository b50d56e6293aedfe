/*
 * Builds tool call outcomes and converts their status to and from text. The factories that take a
 * reason send it through one normalizer, so a stored reason is a short ASCII code whatever text
 * came in. Parsing a status compares against the output of rawValue, so both directions share one
 * spelling.
 */
#include "VelkaMCP/MCPToolCallOutcome.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace velka {

MCPToolCallOutcome MCPToolCallOutcome::success(std::vector<platform::MCPContent> content) {
  return {Status::success, std::move(content), std::nullopt};
}

// An absent reason stays absent, while an empty one becomes "unspecified".
MCPToolCallOutcome MCPToolCallOutcome::started(std::vector<platform::MCPContent> content,
                                               const std::optional<std::string>& reason) {
  return {Status::started, std::move(content),
          reason ? std::optional<std::string>(normalizedReasonCode(*reason)) : std::nullopt};
}

MCPToolCallOutcome MCPToolCallOutcome::skipped(const std::string& reason, std::vector<platform::MCPContent> content) {
  return {Status::skipped, std::move(content), normalizedReasonCode(reason)};
}

MCPToolCallOutcome MCPToolCallOutcome::failed(const std::string& reason, std::vector<platform::MCPContent> content) {
  return {Status::failed, std::move(content), normalizedReasonCode(reason)};
}

std::string MCPToolCallOutcome::normalizedReasonCode(std::string_view text) {
  icu::UnicodeString lowered =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale keeps the result independent of the machine's language: "Disk Full!" becomes
  // "disk-full-" everywhere.
  lowered.toLower(icu::Locale::getRoot());
  std::string code;
  // Each code point adds exactly one byte, so the size test caps the code at 64 characters. A code
  // point stored as a surrogate pair advances i by two but still yields a single "-".
  for (int32_t i = 0; i < lowered.length() && code.size() < 64;) {
    UChar32 c = lowered.char32At(i);
    i += U16_LENGTH(c);
    bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    code.push_back(allowed ? static_cast<char>(c) : '-');
  }
  return code.empty() ? "unspecified" : code;
}

std::string rawValue(MCPToolCallOutcome::Status status) {
  switch (status) {
    case MCPToolCallOutcome::Status::success: return "success";
    case MCPToolCallOutcome::Status::started: return "started";
    case MCPToolCallOutcome::Status::skipped: return "skipped";
    case MCPToolCallOutcome::Status::failed: return "failed";
  }
  return "success";
}

std::optional<MCPToolCallOutcome::Status> outcomeStatusFromRawValue(std::string_view raw) {
  using S = MCPToolCallOutcome::Status;
  for (S s : {S::success, S::started, S::skipped, S::failed})
    if (rawValue(s) == raw) return s;
  return std::nullopt;
}

}  // namespace velka

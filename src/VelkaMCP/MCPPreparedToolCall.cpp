/*
 * Turns what an adapter answers during preparation into values the host can log and return: a
 * prepared call carries a normalised summary, and a refusal carries a short reason code.
 */
#include "VelkaMCP/MCPPreparedToolCall.h"

#include "Platform/System/BundleIdentifier.h"
#include "VelkaMCP/MCPAuditText.h"

namespace velka {

namespace {

bool isASCIIAlnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// A code has 1 to 64 characters, starts with an ASCII letter or digit and otherwise adds only "-",
// "." and "_". "Quota.Full" becomes "quota.full"; "disk full" has a space, so the whole text is
// dropped, not trimmed.
std::string preflightCode(const std::string& text) {
  if (text.empty() || text.size() > 64) return "unspecified";
  if (!isASCIIAlnum(static_cast<unsigned char>(text[0]))) return "unspecified";
  std::string code;
  for (unsigned char c : text) {
    if (!isASCIIAlnum(c) && c != '-' && c != '.' && c != '_') return "unspecified";
    code.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  }
  return code;
}

}  // namespace

const std::string MCPPreflightRejection::reasonMetadataKey = std::string(platform::kBundleIdentifier) + "/preflightReason";

MCPPreparedToolCall::MCPPreparedToolCall(platform::MCPValue arguments, const std::string& summary,
                                         std::optional<platform::MCPValue> context)
    : arguments_(std::move(arguments)),
      summary_(MCPAuditText::normalized(summary, 512, "Summary unavailable.")),
      context_(std::move(context)) {}

bool MCPPreparedToolCall::operator==(const MCPPreparedToolCall& other) const {
  if (!platform::mcpExactlyEqual(arguments_, other.arguments_) || summary_ != other.summary_) return false;
  if (context_.has_value() != other.context_.has_value()) return false;
  // Both sides agree on having a context by now, so testing one is enough before both are
  // dereferenced.
  return !context_ || platform::mcpExactlyEqual(*context_, *other.context_);
}

MCPPreflightRejection::MCPPreflightRejection(const std::string& reason)
    : std::runtime_error("preflight rejection"), reason_(preflightCode(reason)) {}

}  // namespace velka

#pragma once

#include "Platform/MCP/MCPValue.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace velka {

class MCPPreparedToolCallError : public std::runtime_error {
 public:
  enum class Case { unhandledContext };
  explicit MCPPreparedToolCallError(Case c)
      : std::runtime_error("The adapter did not revalidate the prepared app state."), case_(c) {}
  Case errorCase() const { return case_; }
  std::string errorDescription() const { return what(); }

 private:
  Case case_;
};

// The adapter's answer to a request to prepare a call: the arguments execution will use, a
// one-line summary (normalised, at most 512 scalars) and app state execution must re-check.
class MCPPreparedToolCall {
 public:
  MCPPreparedToolCall(platform::MCPValue arguments, const std::string& summary,
                      std::optional<platform::MCPValue> context = std::nullopt);

  const platform::MCPValue& arguments() const { return arguments_; }
  const std::string& summary() const { return summary_; }
  const std::optional<platform::MCPValue>& context() const { return context_; }
  bool operator==(const MCPPreparedToolCall& other) const;

 private:
  platform::MCPValue arguments_;
  std::string summary_;
  std::optional<platform::MCPValue> context_;
};

// Thrown by an adapter's preparation to refuse a call for a business reason. The reason code is
// kept whole (lower-cased) or replaced by "unspecified".
class MCPPreflightRejection : public std::runtime_error {
 public:
  explicit MCPPreflightRejection(const std::string& reason);
  static const std::string reasonMetadataKey;

  const std::string& reason() const { return reason_; }
  bool operator==(const MCPPreflightRejection& other) const { return reason_ == other.reason_; }

 private:
  std::string reason_;
};

}  // namespace velka

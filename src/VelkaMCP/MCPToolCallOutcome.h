/*
 * Carries the result of a tool call as a status, its content and an optional reason. The
 * constructor is private, so the four static functions decide when a reason exists: never for
 * success, optionally for started, always for skipped and failed. The two free functions turn a
 * status into text and back.
 */
#pragma once

#include "Platform/MCP/MCPTypes.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velka {

// The adapter's answer to executing a prepared call. Made only through the four constructors.
class MCPToolCallOutcome {
 public:
  enum class Status { success, started, skipped, failed };

  static MCPToolCallOutcome success(std::vector<platform::MCPContent> content);
  static MCPToolCallOutcome started(std::vector<platform::MCPContent> content,
                                    const std::optional<std::string>& reason = std::nullopt);
  static MCPToolCallOutcome skipped(const std::string& reason, std::vector<platform::MCPContent> content);
  static MCPToolCallOutcome failed(const std::string& reason, std::vector<platform::MCPContent> content);

  // Lower-cased, every scalar outside a-z 0-9 - . _ replaced by "-", at most 64; "unspecified"
  // when empty.
  static std::string normalizedReasonCode(std::string_view text);

  Status status() const { return status_; }
  const std::vector<platform::MCPContent>& content() const { return content_; }
  // When present it is already normalized, so it is never empty and holds at most 64 ASCII
  // characters.
  const std::optional<std::string>& reason() const { return reason_; }
  bool operator==(const MCPToolCallOutcome&) const = default;

 private:
  MCPToolCallOutcome(Status status, std::vector<platform::MCPContent> content, std::optional<std::string> reason)
      : status_(status), content_(std::move(content)), reason_(std::move(reason)) {}

  Status status_;
  std::vector<platform::MCPContent> content_;
  std::optional<std::string> reason_;
};

std::string rawValue(MCPToolCallOutcome::Status status);
// The match is exact and case-sensitive: "failed" is found, "Failed" gives nullopt.
std::optional<MCPToolCallOutcome::Status> outcomeStatusFromRawValue(std::string_view raw);

}  // namespace velka

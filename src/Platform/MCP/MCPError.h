/*
 * Defines an exception that doubles as a JSON-RPC error object, so code can throw it and a handler
 * can send its toJSON result to the peer.
 */
#pragma once

#include "Platform/MCP/MCPValue.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace platform {

// A JSON-RPC error answered to the peer: code, message and optional data.
class MCPError : public std::runtime_error {
 public:
  // These codes are reserved by JSON-RPC 2.0 and must keep their values.
  static constexpr int parseError = -32700;
  static constexpr int invalidRequest = -32600;
  static constexpr int methodNotFound = -32601;
  static constexpr int invalidParams = -32602;
  static constexpr int internalError = -32603;

  MCPError(int code, std::string message, std::optional<MCPValue> data = std::nullopt);

  int code() const { return code_; }
  const std::string& message() const { return message_; }
  const std::optional<MCPValue>& data() const { return data_; }
  MCPValue toJSON() const;

  // Compares code and message only; errors that differ just in data are equal.
  bool operator==(const MCPError& other) const {
    return code_ == other.code_ && message_ == other.message_;
  }

 private:
  int code_;
  std::string message_;
  std::optional<MCPValue> data_;
};

}  // namespace platform

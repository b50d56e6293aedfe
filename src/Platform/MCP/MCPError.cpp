/*
 * Builds the error and its JSON object form, where "data" appears only if it was supplied.
 */
#include "Platform/MCP/MCPError.h"

namespace platform {

// The base class is initialised first and copies the message before it is moved.
MCPError::MCPError(int code, std::string message, std::optional<MCPValue> data)
    : std::runtime_error(message), code_(code), message_(std::move(message)), data_(std::move(data)) {}

MCPValue MCPError::toJSON() const {
  MCPValue error = {{"code", code_}, {"message", message_}};
  if (data_) error["data"] = *data_;
  return error;
}

}  // namespace platform

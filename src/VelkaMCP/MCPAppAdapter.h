#pragma once

#include "Platform/MCP/MCPTypes.h"
#include "VelkaMCP/MCPPreparedToolCall.h"
#include "VelkaMCP/MCPToolCallOutcome.h"
#include "VelkaMCP/MCPToolDescriptor.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace velka {

// Thrown by readResource for a URI the adapter does not serve.
class MCPResourceReadError : public std::runtime_error {
 public:
  enum class Case { unknownResource };
  explicit MCPResourceReadError(Case c = Case::unknownResource) : std::runtime_error("unknown resource"), case_(c) {}
  Case errorCase() const { return case_; }
  std::string errorDescription() const { return what(); }

 private:
  Case case_;
};

// The one interface through which the host reaches the application. The host calls these from
// its own threads; an adapter moves to wherever its state lives. Preparation and execution may
// block and may throw.
class MCPAppAdapter {
 public:
  virtual ~MCPAppAdapter() = default;

  virtual std::vector<MCPToolDescriptor> tools() = 0;
  virtual std::vector<MCPResourceDescriptor> resources() = 0;

  // Default: arguments unchanged, summary "args:<count>", no context.
  virtual MCPPreparedToolCall prepareToolCall(const std::string& name, const platform::MCPValue& arguments);
  // Default: success with executePreparedContent's items.
  virtual MCPToolCallOutcome executePreparedToolCall(const std::string& name, const MCPPreparedToolCall& prepared);
  // Default: refuses a prepared call that carries a context; otherwise callTool.
  virtual std::vector<platform::MCPContent> executePreparedContent(const std::string& name,
                                                                   const MCPPreparedToolCall& prepared);
  virtual std::vector<platform::MCPContent> callTool(const std::string& name, const platform::MCPValue& arguments) = 0;
  virtual std::vector<platform::MCPResourceContents> readResource(const std::string& uri) = 0;
};

}  // namespace velka

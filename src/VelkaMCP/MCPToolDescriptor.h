#pragma once

#include "Platform/MCP/MCPTypes.h"
#include "VelkaMCP/ToolTier.h"

#include <optional>
#include <string>

namespace velka {

// One published tool: the definition tools/list shows (input schema already closed) and its tier.
// The hints follow from the tier; the title goes into annotations.title.
class MCPToolDescriptor {
 public:
  MCPToolDescriptor(const std::string& name, const std::string& description, const platform::MCPValue& inputSchema,
                    ToolTier tier, std::optional<std::string> title = std::nullopt,
                    std::optional<bool> idempotentHint = std::nullopt, std::optional<bool> destructiveHint = std::nullopt,
                    std::optional<bool> openWorldHint = std::nullopt);

  const platform::MCPTool& tool() const { return tool_; }
  ToolTier tier() const { return tier_; }

 private:
  platform::MCPTool tool_;
  ToolTier tier_;
};

// One published resource.
class MCPResourceDescriptor {
 public:
  MCPResourceDescriptor(const std::string& uri, const std::string& name,
                        std::optional<std::string> description = std::nullopt,
                        std::optional<std::string> mimeType = std::nullopt);

  const platform::MCPResource& resource() const { return resource_; }

 private:
  platform::MCPResource resource_;
};

}  // namespace velka

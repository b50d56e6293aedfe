#pragma once

#include "Platform/MCP/MCPValue.h"
#include "VelkaMCP/MCPToolDescriptor.h"
#include "VelkaMCP/ToolTier.h"

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tamrin {

class MCPCatalogPublicationError : public std::runtime_error {
 public:
  enum class Case { missingDescription };
  static MCPCatalogPublicationError missingDescription(const std::string& tool) {
    return MCPCatalogPublicationError(tool);
  }
  Case errorCase() const { return Case::missingDescription; }
  const std::string& tool() const { return tool_; }
  std::string errorDescription() const { return what(); }

 private:
  explicit MCPCatalogPublicationError(const std::string& tool)
      : std::runtime_error("MCP tool " + tool + " has no description, so it cannot be published"), tool_(tool) {}
  std::string tool_;
};

// The one list of the tools agents may call: 36 tools, 8 read, 19 write, 9 destructive. Write and
// destructive tools carry a short lower-case title that is also their consent phrase.
namespace TamrinMCPToolCatalog {

// Built once, on first use from any thread.
const std::vector<velka::MCPToolDescriptor>& all();

platform::MCPValue prop(const std::string& type, const std::optional<std::string>& description = std::nullopt);
platform::MCPValue objectSchema(const std::map<std::string, platform::MCPValue>& properties,
                                const std::vector<std::string>& required);

// The trimmed, non-empty titles of the tier's tools in catalogue order.
std::vector<std::string> consentPhrases(velka::ToolTier tier);
// The names of the tier's tools in catalogue order.
std::vector<std::string> names(velka::ToolTier tier);

// The stand-alone document of name, tier and description per tool: pretty-printed, keys sorted,
// "/" unescaped, ending with a line feed. Throws MCPCatalogPublicationError.
std::string publishedCatalogJSON(const std::vector<velka::MCPToolDescriptor>& tools);

}  // namespace TamrinMCPToolCatalog

}  // namespace tamrin

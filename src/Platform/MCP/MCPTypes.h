#pragma once

#include "Platform/MCP/MCPValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Content items (text, image, audio, embedded resource, resource link) and resource contents
// (uri, mimeType, text or blob) travel as their protocol JSON objects.
using MCPContent = MCPValue;
using MCPResourceContents = MCPValue;

MCPContent mcpTextContent(const std::string& text);
MCPResourceContents mcpTextResourceContents(const std::string& uri,
                                            const std::optional<std::string>& mimeType,
                                            const std::string& text);

struct MCPToolAnnotations {
  std::optional<std::string> title;
  std::optional<bool> readOnlyHint;
  std::optional<bool> destructiveHint;
  std::optional<bool> idempotentHint;
  std::optional<bool> openWorldHint;
  bool operator==(const MCPToolAnnotations&) const = default;
};

// One entry of a tools/list result. Absent optionals are left out of the JSON.
struct MCPTool {
  std::string name;
  std::optional<std::string> title;
  std::optional<std::string> description;
  MCPValue inputSchema = MCPValue::object();
  std::optional<MCPValue> outputSchema;
  MCPToolAnnotations annotations;
  std::optional<MCPValue> icons;
  std::optional<MCPValue> meta;

  MCPValue toJSON() const;
  bool operator==(const MCPTool&) const = default;
};

// One entry of a resources/list result.
struct MCPResource {
  std::string name;
  std::optional<std::string> title;
  std::string uri;
  std::optional<std::string> description;
  std::optional<std::string> mimeType;
  std::optional<std::int64_t> size;
  std::optional<MCPValue> annotations;
  std::optional<MCPValue> icons;
  std::optional<MCPValue> meta;

  MCPValue toJSON() const;
  bool operator==(const MCPResource&) const = default;
};

// The result of tools/call.
struct MCPCallToolResult {
  std::vector<MCPContent> content;
  std::optional<MCPValue> structuredContent;
  bool isError = false;
  std::optional<MCPValue> meta;

  MCPValue toJSON() const;
  bool operator==(const MCPCallToolResult&) const = default;
};

MCPValue mcpListToolsResult(const std::vector<MCPTool>& tools);
MCPValue mcpListResourcesResult(const std::vector<MCPResource>& resources);
MCPValue mcpReadResourceResult(const std::vector<MCPResourceContents>& contents);

}  // namespace platform

/*
 * Turns the plain protocol structs into their JSON form and wraps lists of them as results.
 * Required fields are written directly, and optional ones go through putIf(), so an unset field
 * leaves no key behind.
 */
#include "Platform/MCP/MCPTypes.h"

namespace platform {

namespace {

// Presence decides, not the value: false, 0 or an empty string that was set is still written.
template <typename T>
void putIf(MCPValue& object, const char* key, const std::optional<T>& value) {
  if (value) object[key] = *value;
}

}  // namespace

MCPContent mcpTextContent(const std::string& text) { return {{"type", "text"}, {"text", text}}; }

MCPResourceContents mcpTextResourceContents(const std::string& uri,
                                            const std::optional<std::string>& mimeType,
                                            const std::string& text) {
  MCPValue contents = {{"uri", uri}, {"text", text}};
  putIf(contents, "mimeType", mimeType);
  return contents;
}

MCPValue MCPTool::toJSON() const {
  MCPValue tool = {{"name", name}, {"inputSchema", inputSchema}};
  putIf(tool, "title", title);
  putIf(tool, "description", description);
  putIf(tool, "outputSchema", outputSchema);
  // Collected apart so that a tool without hints gets no annotations key. The title in here is
  // separate from the tool's own title, and both may appear.
  MCPValue hints = MCPValue::object();
  putIf(hints, "title", annotations.title);
  putIf(hints, "readOnlyHint", annotations.readOnlyHint);
  putIf(hints, "destructiveHint", annotations.destructiveHint);
  putIf(hints, "idempotentHint", annotations.idempotentHint);
  putIf(hints, "openWorldHint", annotations.openWorldHint);
  if (!hints.empty()) tool["annotations"] = hints;
  putIf(tool, "icons", icons);
  putIf(tool, "_meta", meta);
  return tool;
}

MCPValue MCPResource::toJSON() const {
  MCPValue resource = {{"name", name}, {"uri", uri}};
  putIf(resource, "title", title);
  putIf(resource, "description", description);
  putIf(resource, "mimeType", mimeType);
  putIf(resource, "size", size);
  // Unlike a tool's hints, these annotations are ready JSON and are copied as given, even if
  // empty.
  putIf(resource, "annotations", annotations);
  putIf(resource, "icons", icons);
  putIf(resource, "_meta", meta);
  return resource;
}

MCPValue MCPCallToolResult::toJSON() const {
  // content and isError are present in every result; without items, content is an empty array.
  MCPValue result = {{"content", MCPValue::array()}, {"isError", isError}};
  for (const auto& item : content) result["content"].push_back(item);
  putIf(result, "structuredContent", structuredContent);
  putIf(result, "_meta", meta);
  return result;
}

MCPValue mcpListToolsResult(const std::vector<MCPTool>& tools) {
  // Starting from an array makes an empty list come out as [] and not null; the two functions
  // below do the same.
  MCPValue list = MCPValue::array();
  for (const auto& tool : tools) list.push_back(tool.toJSON());
  return {{"tools", list}};
}

MCPValue mcpListResourcesResult(const std::vector<MCPResource>& resources) {
  MCPValue list = MCPValue::array();
  for (const auto& resource : resources) list.push_back(resource.toJSON());
  return {{"resources", list}};
}

MCPValue mcpReadResourceResult(const std::vector<MCPResourceContents>& contents) {
  MCPValue list = MCPValue::array();
  // Resource contents are JSON already, so they are appended unchanged.
  for (const auto& item : contents) list.push_back(item);
  return {{"contents", list}};
}

}  // namespace platform

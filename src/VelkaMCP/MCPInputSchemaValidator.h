#pragma once

#include "Platform/MCP/MCPValue.h"

#include <optional>
#include <string>

namespace velka {

// The small part of JSON Schema the tool server enforces on tool arguments: "type", "enum",
// "minimum", "maximum", "required", "properties" and "additionalProperties". Unreadable schema
// parts are ignored, never reported. Messages name where a violation sits and the kind of the
// value, never the value itself or a member name that is not a plain identifier.
namespace MCPInputSchemaValidator {

// Closes every object schema reachable through "properties" (and the root) with
// "additionalProperties": false.
platform::MCPValue closingPublishedObjectSchemas(const platform::MCPValue& schema);

// The first violation of the arguments (checked as an object at the path "arguments"), or none.
std::optional<std::string> violation(const platform::MCPValue& arguments, const platform::MCPValue& schema);

}  // namespace MCPInputSchemaValidator

}  // namespace velka

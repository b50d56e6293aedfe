#pragma once

#include "Platform/MCP/MCPTypes.h"
#include "VelkaMCP/MCPToolDescriptor.h"

#include <string>
#include <vector>

namespace tamrin {

class TamrinMCPAdapter;

// The six read-only "tamrin://" resources: the read tools' views plus the beat grid.
namespace TamrinMCPResources {

std::vector<velka::MCPResourceDescriptor> descriptors();
// One JSON text item for the URI as requested; AdapterError::unknownResource for any other.
std::vector<platform::MCPResourceContents> read(const TamrinMCPAdapter& adapter, const std::string& uri);

}  // namespace TamrinMCPResources

}  // namespace tamrin

#pragma once

#include "VelkaMCP/MCPToolDescriptor.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velka {

// The tools an adapter publishes, in its order; lookups by exact name, first of a name wins.
class ToolRegistry {
 public:
  ToolRegistry() = default;
  explicit ToolRegistry(std::vector<MCPToolDescriptor> descriptors);

  const std::vector<MCPToolDescriptor>& descriptors() const { return descriptors_; }
  std::vector<platform::MCPTool> tools() const;
  const MCPToolDescriptor* descriptor(const std::string& name) const;
  std::optional<ToolTier> tier(const std::string& name) const;
  bool contains(const std::string& name) const { return descriptor(name) != nullptr; }

 private:
  std::vector<MCPToolDescriptor> descriptors_;
  std::map<std::string, std::size_t> byName_;
};

// The resources an adapter publishes, in its order; URIs compared as whole strings.
class ResourceRegistry {
 public:
  ResourceRegistry() = default;
  explicit ResourceRegistry(std::vector<MCPResourceDescriptor> descriptors);

  const std::vector<MCPResourceDescriptor>& descriptors() const { return descriptors_; }
  std::vector<platform::MCPResource> resources() const;
  const std::set<std::string>& uris() const { return uris_; }
  bool contains(const std::string& uri) const;

 private:
  std::vector<MCPResourceDescriptor> descriptors_;
  std::set<std::string> uris_;
};

}  // namespace velka

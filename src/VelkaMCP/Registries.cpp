/*
 * Keeps the published tools and resources in their given order and answers lookups by name or URI.
 * Keys are normalized when a registry is built and again on each lookup, so both sides must go
 * through composed() to meet. The listing functions return the entries with their original
 * spelling.
 */
#include "VelkaMCP/Registries.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace velka {

namespace {

// Names and URIs are compared in their composed form, so canonically equivalent spellings are one
// entry; nothing else (case, trailing slashes) is folded.
std::string composed(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  // If ICU fails, the raw text becomes the key and the comparison is byte for byte.
  if (U_FAILURE(status)) return text;
  icu::UnicodeString normalized = nfc->normalize(icu::UnicodeString::fromUTF8(text), status);
  if (U_FAILURE(status)) return text;
  std::string out;
  normalized.toUTF8String(out);
  return out;
}

}  // namespace

ToolRegistry::ToolRegistry(std::vector<MCPToolDescriptor> descriptors) : descriptors_(std::move(descriptors)) {
  // emplace leaves an existing key alone, so of two tools with the same name the first is found,
  // though tools() lists both. Indexes, unlike pointers, stay valid when the registry is copied.
  for (std::size_t i = 0; i < descriptors_.size(); ++i) byName_.emplace(composed(descriptors_[i].tool().name), i);
}

std::vector<platform::MCPTool> ToolRegistry::tools() const {
  std::vector<platform::MCPTool> tools;
  for (const auto& d : descriptors_) tools.push_back(d.tool());
  return tools;
}

const MCPToolDescriptor* ToolRegistry::descriptor(const std::string& name) const {
  auto it = byName_.find(composed(name));
  // The pointer refers into descriptors_, so it must not outlive this registry or its
  // reassignment.
  return it == byName_.end() ? nullptr : &descriptors_[it->second];
}

std::optional<ToolTier> ToolRegistry::tier(const std::string& name) const {
  const auto* d = descriptor(name);
  return d ? std::optional<ToolTier>(d->tier()) : std::nullopt;
}

ResourceRegistry::ResourceRegistry(std::vector<MCPResourceDescriptor> descriptors)
    : descriptors_(std::move(descriptors)) {
  for (const auto& d : descriptors_) uris_.insert(composed(d.resource().uri));
}

std::vector<platform::MCPResource> ResourceRegistry::resources() const {
  std::vector<platform::MCPResource> resources;
  for (const auto& d : descriptors_) resources.push_back(d.resource());
  return resources;
}

bool ResourceRegistry::contains(const std::string& uri) const { return uris_.count(composed(uri)) > 0; }

}  // namespace velka

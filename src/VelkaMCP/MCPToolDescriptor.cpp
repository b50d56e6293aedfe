/*
 * Turns descriptions of tools and resources into the protocol objects that get published. For a
 * tool, the tier fixes the read-only hint and limits what the optional hint arguments can change;
 * a resource is copied field by field.
 */
#include "VelkaMCP/MCPToolDescriptor.h"

#include "VelkaMCP/MCPInputSchemaValidator.h"

namespace velka {

MCPToolDescriptor::MCPToolDescriptor(const std::string& name, const std::string& description,
                                     const platform::MCPValue& inputSchema, ToolTier tier,
                                     std::optional<std::string> title, std::optional<bool> idempotentHint,
                                     std::optional<bool> destructiveHint, std::optional<bool> openWorldHint)
    : tier_(tier) {
  tool_.name = name;
  tool_.description = description;
  tool_.inputSchema = MCPInputSchemaValidator::closingPublishedObjectSchemas(inputSchema);
  auto& hints = tool_.annotations;
  hints.title = std::move(title);
  hints.openWorldHint = openWorldHint.value_or(false);
  switch (tier) {
    case ToolTier::read:
      // For a read tool the destructiveHint and idempotentHint arguments are ignored.
      hints.readOnlyHint = true;
      hints.destructiveHint = false;
      break;
    case ToolTier::write:
      hints.readOnlyHint = false;
      // A write tool may announce itself as destructive. That changes only the published hint:
      // tier() still answers write.
      hints.destructiveHint = destructiveHint.value_or(false);
      hints.idempotentHint = idempotentHint;
      break;
    case ToolTier::destructive:
      hints.readOnlyHint = false;
      // An argument of false has no effect here, so a destructive tool cannot be published as
      // harmless.
      hints.destructiveHint = true;
      hints.idempotentHint = idempotentHint;
      break;
  }
}

MCPResourceDescriptor::MCPResourceDescriptor(const std::string& uri, const std::string& name,
                                             std::optional<std::string> description,
                                             std::optional<std::string> mimeType) {
  resource_.uri = uri;
  resource_.name = name;
  resource_.description = std::move(description);
  resource_.mimeType = std::move(mimeType);
}

}  // namespace velka

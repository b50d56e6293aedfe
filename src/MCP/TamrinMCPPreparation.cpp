/*
 * Turns a tool name and its raw arguments into a prepared call that can be shown and confirmed
 * before it runs. prepareToolCall asks one preparer after another; an empty optional passes the
 * name on, and a name nobody takes throws unknownTool. Calls that replace the project also carry
 * the current project context, which is compared again at execution.
 */
#include "Editor/ViziState.h"
#include "Localization/L10n.h"
#include "MCP/TamrinMCPAdapter.h"
#include "MCP/TamrinMCPToolCatalog.h"

namespace tamrin {

namespace {

// Without values the key goes through the plain lookup, not the formatter.
std::string summary(std::string_view formatKey, std::optional<std::string_view> localeID,
                    const std::vector<FormatArg>& values = {}) {
  if (values.empty()) return L10n::tr(L10n::DynamicKey(formatKey), localeID);
  return L10n::trf(formatKey, localeID, values);
}

}  // namespace

velka::MCPPreparedToolCall TamrinMCPAdapter::prepareToolCall(const std::string& name,
                                                             const platform::MCPValue& arguments,
                                                             std::optional<std::string_view> localeID) {
  if (auto p = prepareWriteTool(name, arguments)) return *p;
  if (auto prepared = prepareDocumentTool(name, arguments, localeID)) return *prepared;
  // The caller's arguments are replaced by an empty object, as none are used. The context still
  // ties the confirmation to the timeline that would be discarded.
  if (name == "new_project") {
    return velka::MCPPreparedToolCall(platform::MCPValue::object(),
                                      summary("Start a new empty project and discard the current timeline", localeID),
                                      currentProjectContext(false).value);
  }
  if (name == "open_project") return prepareOpenProject(arguments, localeID);
  if (auto read = prepareReadTool(name, arguments)) return *read;
  // Not a tool of the catalogue.
  throw AdapterError::unknownTool(name);
}

// Requires the read tier as well as the name, so a catalogued tool of another tier that no
// preparer handled ends in unknownTool instead of passing through with unchecked arguments. Read
// calls keep their arguments as given, use the tool name as summary and carry no context.
std::optional<velka::MCPPreparedToolCall> TamrinMCPAdapter::prepareReadTool(const std::string& name,
                                                                            const platform::MCPValue& arguments) {
  for (const auto& tool : TamrinMCPToolCatalog::all()) {
    if (tool.tool().name == name && tool.tier() == velka::ToolTier::read)
      return velka::MCPPreparedToolCall(arguments, name);
  }
  return std::nullopt;
}

// The resolved path appears in the summary and is stored as the argument, so the file that is
// confirmed is the one executePrepared revalidates.
velka::MCPPreparedToolCall TamrinMCPAdapter::prepareOpenProject(const platform::MCPValue& arguments,
                                                                std::optional<std::string_view> localeID) {
  const auto context = currentProjectContext(true);
  const auto path = requirePreflightString(arguments, "path", TamrinPreflightReason::invalidPath);
  const auto resolved = preflightScopedURL(path, *context.root);
  return velka::MCPPreparedToolCall(
      platform::MCPValue{{"path", resolved.string()}},
      summary("Open project %@ and replace the current timeline", localeID, {resolved.string()}), context.value);
}

}  // namespace tamrin

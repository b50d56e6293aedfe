/*
 * Supplies the default call path, in which preparation passes the arguments through and execution
 * ends in callTool().
 */
#include "VelkaMCP/MCPAppAdapter.h"

namespace velka {

MCPPreparedToolCall MCPAppAdapter::prepareToolCall(const std::string&, const platform::MCPValue& arguments) {
  // An object with two members gives "args:2"; a value that is not an object gives "args:0".
  return MCPPreparedToolCall(arguments, "args:" + std::to_string(arguments.is_object() ? arguments.size() : 0));
}

MCPToolCallOutcome MCPAppAdapter::executePreparedToolCall(const std::string& name, const MCPPreparedToolCall& prepared) {
  return MCPToolCallOutcome::success(executePreparedContent(name, prepared));
}

std::vector<platform::MCPContent> MCPAppAdapter::executePreparedContent(const std::string& name,
                                                                        const MCPPreparedToolCall& prepared) {
  // callTool() receives only the name and arguments, so going on would silently lose the context.
  if (prepared.context()) throw MCPPreparedToolCallError(MCPPreparedToolCallError::Case::unhandledContext);
  return callTool(name, prepared.arguments());
}

}  // namespace velka

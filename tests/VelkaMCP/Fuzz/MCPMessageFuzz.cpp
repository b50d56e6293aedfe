// Any bytes as one inbound protocol line: the server answers with a well-formed JSON-RPC reply or
// nothing, tool arguments go through the input-schema check, and the same bytes as audit text
// come out bounded.
#include "Platform/MCP/MCPServer.h"
#include "VelkaMCP/MCPAuditText.h"
#include "VelkaMCP/MCPInputSchemaValidator.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

platform::MCPServer& server() {
  static platform::MCPServer instance = [] {
    platform::MCPServerCapabilities capabilities;
    capabilities.tools = platform::MCPServerCapabilities::Tools{};
    return platform::MCPServer("fuzz", "1", std::nullopt, std::nullopt, capabilities);
  }();
  static bool registered = [] {
    static const platform::MCPValue schema = velka::MCPInputSchemaValidator::closingPublishedObjectSchemas(
        platform::MCPValue::parse(R"({"type":"object","required":["a"],"properties":{"a":{"type":["integer","null"],
        "minimum":-1.5,"maximum":9},"b":{"enum":[1,"x",[2]]},"c":{"properties":{"d":{"type":"string"}}}}})"));
    instance.setRequestHandler("tools/call", [](const platform::MCPValue& params) {
      auto message = velka::MCPInputSchemaValidator::violation(params.value("arguments", platform::MCPValue::object()), schema);
      return platform::MCPValue{{"violation", message.value_or("")}};
    });
    return true;
  }();
  (void)registered;
  return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  auto reply = server().handleMessage(bytes);
  if (reply && (!reply->is_object() || (*reply)["jsonrpc"] != "2.0" || !reply->contains("id"))) std::abort();
  auto text = velka::MCPAuditText::normalized(bytes, 64, "none");
  if (velka::MCPAuditText::normalized(text, 64, "none") != text) std::abort();
  return 0;
}

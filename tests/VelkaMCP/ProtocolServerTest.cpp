/*
 * Sends raw JSON-RPC texts to one server and checks the error code or the result of each reply.
 * The same server object takes them in turn, so a correct later reply also shows that the earlier
 * failures left it serving.
 */
#include "Platform/MCP/MCPServer.h"

#include <gtest/gtest.h>

using platform::MCPServer;
using platform::MCPValue;

TEST(MCPServer, EveryBadMessageGetsItsErrorAndServingGoesOn) {
  MCPServer server("app.tamrin.test", "1", std::nullopt, std::nullopt, {});
  // An int is no std::exception, so the -32603 reply needs the server to catch thrown values of
  // other types too.
  server.setRequestHandler("boom", [](const MCPValue&) -> MCPValue { throw 42; });
  server.setRequestHandler("echo", [](const MCPValue& params) { return params; });
  struct Case {
    std::string message;
    std::optional<int> code;  // nullopt: a result is expected
  };
  const std::vector<Case> cases = {
      {"{not json", -32700},
      {"[1,2]", -32600},
      {R"({"jsonrpc":"2.0","id":1,"method":"nope"})", -32601},
      {R"({"jsonrpc":"2.0","id":2,"method":"boom"})", -32603},
      {R"({"jsonrpc":"2.0","id":3,"method":"echo","params":{"a":1}})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto reply = server.handleMessage(c.message);
    ASSERT_TRUE(reply.has_value());
    if (c.code) EXPECT_EQ((*reply)["error"]["code"], *c.code);
    else EXPECT_EQ((*reply)["result"], (MCPValue{{"a", 1}}));
  }
  // Without an id this is a notification, which gets no reply, not even an unknown-method error.
  EXPECT_FALSE(server.handleMessage(R"({"jsonrpc":"2.0","method":"notifications/whatever"})").has_value());
}

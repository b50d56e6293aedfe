// The per-message work of the tool server: parsing a line with its depth check, framing a large
// message out of 16 KiB reads, and bounding audit text.
#include "Platform/MCP/MCPValue.h"
#include "VelkaMCP/MCPAuditText.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

static void BM_ParseBoundedMessage(benchmark::State& state) {
  std::string message = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"t","arguments":{"items":[)";
  for (int i = 0; i < state.range(0); ++i) message += (i ? "," : "") + std::string(R"({"id":"clip-)") + std::to_string(i) + R"(","start":1.5})";
  message += "]}}}";
  for (auto _ : state) benchmark::DoNotOptimize(platform::mcpParseBounded(message));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * message.size()));
}
BENCHMARK(BM_ParseBoundedMessage)->Arg(10)->Arg(10000);

// The reader's framing: 16 KiB chunks appended, newline searched only in the new bytes.
static void BM_FrameLargeLine(benchmark::State& state) {
  const std::string line = std::string(static_cast<std::size_t>(state.range(0)), 'x') + "\n";
  for (auto _ : state) {
    std::string pending;
    std::size_t scanFrom = 0, messages = 0;
    for (std::size_t offset = 0; offset < line.size(); offset += 16384) {
      pending.append(line, offset, std::min<std::size_t>(16384, line.size() - offset));
      auto newline = pending.find('\n', scanFrom);
      if (newline != std::string::npos) {
        ++messages;
        pending.erase(0, newline + 1);
      }
      scanFrom = pending.size();
    }
    benchmark::DoNotOptimize(messages);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_FrameLargeLine)->Arg(8 << 20);

static void BM_AuditTextNormalised(benchmark::State& state) {
  std::string text;
  while (text.size() < static_cast<std::size_t>(state.range(0))) text += "Trim clip \u201cBeach\u201d\t at 00:01:02\n ";
  for (auto _ : state) benchmark::DoNotOptimize(velka::MCPAuditText::normalized(text, 512, ""));
}
BENCHMARK(BM_AuditTextNormalised)->Arg(200)->Arg(1 << 20);
BENCHMARK_MAIN();

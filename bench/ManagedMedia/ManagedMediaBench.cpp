// The managed media store against the tools doing the same work, in one run. "vs_command" is our
// time over the command's. Targets: consolidating a 1 GiB file at most 1.2 x `cp` of it plus
// `sha256sum` of the copy; a sweep over 10,000 artefacts and 50 registered documents of 40
// snapshots each, nothing due, at most 2 x `cat` of those files plus `ls -l` of the store.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>

#include "Engine/History/ProjectHistoryStore.h"
#include "Engine/ManagedMedia/ManagedMediaConsolidator.h"
#include "Engine/ManagedMedia/ManagedMediaGC.h"
#include "Engine/ManagedMedia/ManagedMediaProjectRegister.h"
#include "Engine/Remux/ImportRemuxService.h"
#include "../Support/VersusCommand.h"

namespace {

using namespace tamrin;
namespace fs = std::filesystem;

void consolidateVersusCopyAndHash(benchmark::State& state) {
  tamrin::bench::BenchFolder folder;
  const fs::path source = folder / "source.mov";
  const fs::path store = folder / "RemuxedMedia";
  tamrin::bench::run("head -c 1073741824 /dev/urandom > '" + source.string() + "'");
  const ManagedMediaConsolidator consolidator(store);
  tamrin::bench::versusCommand(
      state,
      [&] {
        const auto outcome = consolidator.consolidate(source);
        fs::remove(outcome.artifactURL);
      },
      "cp '" + source.string() + "' '" + (folder / "copy.mov").string() + "' && sha256sum '" +
          (folder / "copy.mov").string() + "' > /dev/null && rm '" + (folder / "copy.mov").string() + "'");
}
BENCHMARK(consolidateVersusCopyAndHash)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void sweepVersusCatAndList(benchmark::State& state) {
  tamrin::bench::BenchFolder folder;
  const fs::path store = folder / "RemuxedMedia";
  fs::create_directories(store);
  std::vector<std::string> names;
  for (int i = 0; i < 10000; ++i) {
    char digest[65];
    std::snprintf(digest, sizeof digest, "%064x", i);
    names.push_back(std::string(digest) + "-c1.mov");
    std::ofstream(store / names.back()) << "artifact " << i;
  }
  const ManagedMediaProjectRegister projects(store);
  const auto now = std::chrono::system_clock::now();
  for (int d = 0; d < 50; ++d) {
    const fs::path document = folder / ("doc" + std::to_string(d) + ".velka");
    std::string body = "{\"clips\": [";
    for (int c = 0; c < 200; ++c) body += (c ? ", \"" : "\"") + (store / names[(d * 200 + c) % names.size()]).string() + "\"";
    body += "]}";
    std::ofstream(document) << body;
    const auto history = ProjectHistoryStore::historyDirectory(document);
    fs::create_directories(history);
    for (int s = 0; s < 40; ++s) {
      const fs::path snapshot = history / ("snap" + std::to_string(s) + ".json");
      std::ofstream(snapshot) << body;
    }
    projects.registerProject(document, now);
  }
  ImportRemuxService service(store);
  auto gc = std::make_shared<ManagedMediaGC>(store);
  // Every artefact is referenced, so nothing is due and nothing is written.
  tamrin::bench::versusCommand(
      state,
      [&] {
        ManagedMediaGC::SweepInputs inputs;
        inputs.now = now;
        const auto summary = platform::syncWait(ManagedMediaGC::runSweep(gc, service, inputs));
        if (!summary || summary->scanned != 10000) state.SkipWithError("the sweep did not scan the store");
      },
      "cat '" + (folder / "").string() + "'*.velka '" +
          ProjectHistoryStore::historyDirectory(folder / "doc0.velka").parent_path().string() +
          "'/*/*.json > /dev/null && ls -l '" + store.string() + "' > /dev/null");
}
BENCHMARK(sweepVersusCatAndList)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

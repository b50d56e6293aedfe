// Relinking against the tools doing the same work, in one run. "vs_command" is our time over
// the command's. Targets: the folder scan of 20,000 files in 2,000 folders for 10 names at most
// 1.5 x `find` for those names; binding a 1 GiB consolidated artefact (its full content check)
// at most 1.2 x `sha256sum` of it.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "Engine/Import/MediaRelink.h"
#include "Platform/Crypto/SHA256.h"
#include "../Support/VersusCommand.h"

namespace {

using namespace tamrin;
namespace fs = std::filesystem;

void scanVersusFind(benchmark::State& state) {
  tamrin::bench::BenchFolder folder;
  const fs::path root = folder / "media";
  for (int d = 0; d < 2000; ++d) {
    const fs::path sub = root / ("day" + std::to_string(d / 100)) / ("shoot" + std::to_string(d));
    fs::create_directories(sub);
    for (int f = 0; f < 10; ++f) std::ofstream(sub / ("clip" + std::to_string(d * 10 + f) + ".mov")) << "x";
  }
  std::vector<MediaRelink::MissingReference> missing;
  std::string names;
  for (int i = 0; i < 10; ++i) {
    const std::string name = "clip" + std::to_string(i * 1999) + ".mov";
    missing.emplace_back(MediaReference(std::nullopt, "/gone/" + name), 1);
    names += (i ? " -o -name " : " -name ") + name;
  }
  tamrin::bench::versusCommand(
      state, [&] { benchmark::DoNotOptimize(MediaRelink::scanFolder(root, missing)); },
      "find '" + root.string() + "' \\(" + names + " \\) > /dev/null");
}
BENCHMARK(scanVersusFind)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void bindVersusSha256sum(benchmark::State& state) {
  tamrin::bench::BenchFolder folder;
  const fs::path piece = folder / "piece";
  tamrin::bench::run("head -c 1073741824 /dev/urandom > '" + piece.string() + "'");
  const int fd = ::open(piece.c_str(), O_RDONLY | O_CLOEXEC);
  const std::string digest = platform::sha256HexOfDescriptor(fd);
  ::close(fd);
  const fs::path artefact = folder / (digest + "-c1.mov");
  fs::rename(piece, artefact);
  tamrin::bench::versusCommand(
      state,
      [&] {
        if (MediaRelink::bindVerifiedReference(artefact).kind != MediaRelink::ReferenceBindingResult::Kind::accepted) {
          state.SkipWithError("the artefact was not accepted");
        }
      },
      "sha256sum '" + artefact.string() + "' > /dev/null");
}
BENCHMARK(bindVersusSha256sum)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// A process that works the managed media store until it is killed or done, for the tests that
// kill it part-way or run two of it on one store.
//   tamrin-store-driver churn <store> <work-folder> <seed>
//     Forever: consolidates a kept and a dropped file, saves and registers a document naming the
//     kept one, and sweeps a day later each time.
//   tamrin-store-driver share <store> <work-folder> <id> <peer-id> <count>
//     Once the peer has started: registers <count> documents with a sweep after each, then waits
//     for the peer to finish too.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>

#include "Engine/ManagedMedia/ManagedMediaConsolidator.h"
#include "Engine/ManagedMedia/ManagedMediaGC.h"
#include "Engine/ManagedMedia/ManagedMediaProjectRegister.h"
#include "Engine/Remux/ImportRemuxService.h"
#include "Platform/System/SafeFile.h"

namespace fs = std::filesystem;
using namespace tamrin;

namespace {

void writeRandom(const fs::path& file, std::mt19937_64& random, std::size_t size) {
  std::string bytes(size, '\0');
  for (auto& b : bytes) b = static_cast<char>(random());
  std::ofstream(file, std::ios::binary) << bytes;
}

void sweep(const std::shared_ptr<ManagedMediaGC>& gc, const ImportRemuxService& service,
           std::chrono::system_clock::time_point now) {
  ManagedMediaGC::SweepInputs inputs;
  inputs.now = now;
  platform::syncWait(ManagedMediaGC::runSweep(gc, service, inputs));
}

void waitFor(const fs::path& file) {
  while (!fs::exists(file)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  const std::string mode = argv[1];
  const fs::path store = argv[2], work = argv[3];
  fs::create_directories(work);
  ImportRemuxService service(store);
  // Two days a sweep: artefacts go to the trash and out of the store within a few rounds.
  const ManagedMediaGCPolicy quick{86400, 2 * 86400, 2 * 86400};
  auto gc = std::make_shared<ManagedMediaGC>(store, quick);
  const ManagedMediaConsolidator consolidator(store);
  const ManagedMediaProjectRegister projects(managedStoreRoot(store));
  auto now = std::chrono::system_clock::now() + std::chrono::hours(48);

  if (mode == "churn") {
    std::mt19937_64 random(std::stoull(argv[4]));
    for (std::uint64_t round = 0;; ++round) {
      const auto kept = work / ("kept-" + std::to_string(round) + ".mov");
      const auto dropped = work / ("dropped-" + std::to_string(round) + ".mov");
      writeRandom(kept, random, 1 + random() % (3 << 20));
      writeRandom(dropped, random, 1 + random() % (3 << 20));
      try {
        const auto outcome = consolidator.consolidate(kept);
        consolidator.consolidate(dropped);
        const auto document = work / ("doc-" + std::to_string(random()) + ".velka");
        platform::writeFileAtomically(document, "{\"clip\": \"" + outcome.artifactURL.string() + "\"}");
        projects.registerProject(document, now);
      } catch (const ManagedMediaConsolidator::ConsolidateError&) {
        return 3;
      }
      fs::remove(kept);
      fs::remove(dropped);
      sweep(gc, service, now);
      now += std::chrono::hours(24);
    }
  }
  if (mode == "share" && argc >= 7) {
    const std::string id = argv[4], peer = argv[5];
    const int count = std::stoi(argv[6]);
    std::ofstream(work / ("started-" + id)) << id;
    waitFor(work / ("started-" + peer));
    for (int i = 0; i < count; ++i) {
      const auto document = work / (id + "-" + std::to_string(i) + ".velka");
      std::ofstream(document) << "{}";
      if (!projects.registerProject(document, now)) return 4;
      sweep(gc, service, now);
    }
    std::ofstream(work / ("done-" + id)) << id;
    waitFor(work / ("done-" + peer));
    return 0;
  }
  return 2;
}

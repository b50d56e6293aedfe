#include <map>
#include <utility>
#include <vector>

#include "Engine/Composition/CompositionBuilder+Pipeline.h"
#include "Engine/Composition/SourceWidePathProbe.h"
#include "Platform/Concurrency/SharedTask.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/AssetTrack.h"

namespace tamrin {

namespace {

using Placement = CompositionPlan::Placement;
using ProbedFile = std::vector<std::pair<const Placement*, CompositionBuilder::ProbedVideoSource>>;

// The placements of one file, one after the other under the file's lease, on a worker of their own.
platform::Task<ProbedFile> probeFile(SourceReaderLeasing& leases, std::filesystem::path url,
                                     std::vector<const Placement*> placements,
                                     CompositionBuilder::WidePathSwitches switches) {
  co_await platform::resumeOn(platform::WorkerPool::shared());
  auto probing = CompositionBuilder::underLease(leases, url, "composition-source-probe", [&] {
    ProbedFile probed;
    // One opened asset serves every placement of the file: opening is most of a probe's cost.
    std::shared_ptr<platform::Asset> asset;
    std::vector<std::shared_ptr<platform::AssetTrack>> tracks;
    try {
      asset = platform::Asset::make(url);
      tracks = asset->loadTracks(platform::kCMMediaType_Video);
    } catch (const std::exception&) {
      return probed;  // each placement opens the source again and fails in its turn
    }
    if (tracks.empty()) return probed;
    for (const auto* placement : placements) {
      try {
        CompositionBuilder::ProbedVideoSource source{asset, switches};
        const auto decision =
            SourceWidePathProbe::decide(source.asset, tracks.front(), placement->sourceRange,
                                        placement->source.lastKnownPath, switches.needsTransferDecision,
                                        switches.needsDeepProbe);
        source.carriesHDR = decision.carriesHDR;
        source.carriesDeepSDR = decision.carriesDeepSDR;
        probed.emplace_back(placement, std::move(source));
      } catch (const std::exception&) {
        // Left to the placement, which opens the source again and fails in its turn.
      }
    }
    return probed;
  });
  co_return co_await std::move(probing);
}

}  // namespace

platform::Task<void> CompositionBuilder::probeVideoSources(BuildContext& build) {
  std::map<std::filesystem::path, std::vector<const Placement*>> byFile;
  for (const auto& placement : build.plan.placements)
    if (const auto url = placement.source.resolve()) byFile[*url].push_back(&placement);
  if (byFile.size() < 2) co_return;
  const auto switches = wideSwitches(build.project.deliveryTarget, {});
  std::vector<platform::SharedTask<ProbedFile>> running;
  for (auto& [url, placements] : byFile)
    running.push_back(platform::SharedTask<ProbedFile>::start(probeFile(build.readerLeases, url, placements, switches)));
  for (const auto& task : running) {
    auto waiting = task.wait(platform::WorkerPool::shared());
    auto probed = co_await std::move(waiting);
    for (auto& [placement, source] : probed) build.placement.probedSources.emplace(placement, std::move(source));
  }
}

}  // namespace tamrin

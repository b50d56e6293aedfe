#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Engine/Composition/CompositionBuilder.h"

namespace tamrin::CompositionBuilder {

// What the stages of one build share. Touched by one stage at a time, from the build's task.
struct BuildContext {
  const VideoProject& project;
  const CompositionPlan& plan;
  const CancellationTest& isCancelled;
  SourceReaderLeasing& readerLeases;
  // The composition, its video tracks, pin sizes and the audio tables.
  VideoPlacementContext& placement;
  // Every asset a stage opened, kept alive until the build returns.
  std::vector<std::shared_ptr<platform::Asset>>& openedAssets;
  // How the music bed is checked; a build that names none evaluates the bed on the spot.
  MusicBedPreflightMode musicBedPreflightMode = MusicBedPreflightMode::autonomous();
};

// Runs `body()` (plain, blocking work) as the operation of a reader lease on `url`.
template <class Body>
auto underLease(SourceReaderLeasing& leases, const std::filesystem::path& url, std::string purpose, Body body)
    -> platform::Task<std::invoke_result_t<Body&>> {
  using Result = std::invoke_result_t<Body&>;
  auto operation = [](Body work) -> platform::Task<Result> { co_return work(); }(std::move(body));
  // Named, so no awaited temporary is destroyed twice by g++ 12.
  auto leased = leases.withLease<Result>(url, std::move(purpose), std::move(operation));
  co_return co_await std::move(leased);
}

// Before the video placements: every placement's source opened and classified (under the
// switches of a build that has seen no source yet), each file under its own lease
// "composition-source-probe" and the files at the same time. A probe that fails is dropped, so
// the placement meets the error itself, in its turn. Nothing to overlap with fewer than two files.
platform::Task<void> probeVideoSources(BuildContext& build);

// The music bed, between the video and the audio placements: the bed file is read under the
// lease "composition-music-bed", its asset joins the opened assets, and its mix parameters go into
// the input-parameter table under musicBedParametersKey, so ducking sees every audio clip of the
// plan and the mix lists the bed after the clips' own audio.
platform::Task<void> placeMusicBedStage(BuildContext& build);

}  // namespace tamrin::CompositionBuilder

/*
 * Runs the music bed step of a build: without a choice it ends at once, else it places the bed
 * under a reader lease, awaits that and adds the opened asset to the build's list.
 */
#include "Engine/Composition/CompositionBuilder+Pipeline.h"

namespace tamrin {

platform::Task<void> CompositionBuilder::placeMusicBedStage(BuildContext& build) {
  const auto& music = build.project.music;
  const auto choice = chooseMusicBed(build.musicBedPreflightMode, music, build.plan.duration, build.isCancelled);
  if (!choice) co_return;
  auto& placement = build.placement;
  auto placing = underLease(build.readerLeases, choice->url, "composition-music-bed", [&] {
    return placeMusicBed(*choice, *music, build.plan, *placement.composition, build.isCancelled, placement.audio);
  });
  build.openedAssets.push_back(co_await std::move(placing));
}

}  // namespace tamrin

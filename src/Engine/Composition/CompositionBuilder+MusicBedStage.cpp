#include "Engine/Composition/CompositionBuilder+Pipeline.h"

namespace tamrin {

// The bed's preflight and its placement come with the music-bed operation; until then a build
// lays no bed, and a project's bed is simply absent from its mix.
platform::Task<void> CompositionBuilder::placeMusicBedStage(BuildContext& build) {
  (void)build;
  co_return;
}

}  // namespace tamrin

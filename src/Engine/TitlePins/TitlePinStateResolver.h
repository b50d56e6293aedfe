#pragma once

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "Engine/CompositionPlan/CompositionPlan.h"
#include "Engine/Compositor/PinnedBaseLayerRef.h"
#include "Engine/Compositor/TitleTrackingContext.h"
#include "Engine/Document/TitlePin.h"
#include "Engine/Document/VideoProject.h"
#include "Engine/TitlePins/TitlePinIneligibility.h"
#include "Platform/Geometry/CGSize.h"

namespace tamrin {

// The render state of a pin against the current timeline, the pinned titles a plan renders as
// tracking titles, and what the compositor needs to move each of them inside one instruction.
// Pure; the composition builder calls it off the main actor, the presentation on it.
namespace TitlePinStateResolver {

// A pinned title that will be rendered as a tracking title.
struct Candidate {
  TitlePin pin;
  PinnedBaseLayerRef base;
  std::optional<TrackingSourceIdentity> identity;  // the live identity it was judged fresh with

  bool operator==(const Candidate&) const = default;
};

using LiveIdentity = std::function<std::optional<TrackingSourceIdentity>(const TitlePin&)>;
// The identity recorded in the pin itself: what the rebuild of the video composition alone uses.
std::optional<TrackingSourceIdentity> recordedIdentity(const TitlePin& pin);

TitlePinRenderState globalState(const TitlePin& pin, const VideoProject& renderProject,
                                const VideoProject& validationProject,
                                const std::vector<CompositionPlan::Placement>& placements,
                                const std::optional<TrackingSourceIdentity>& liveIdentity,
                                const std::optional<platform::CGSize>& loadedRawSize);

// Title id → candidate, for exactly the pinned titles whose global state is renderable. Without a
// validation project the render project is judged; sizes are looked up by the pin's clip id.
std::map<platform::UUID, Candidate> pinCandidates(const VideoProject& renderProject, const CompositionPlan& plan,
                                                  const VideoProject* validationProject = nullptr,
                                                  const LiveIdentity& liveIdentity = recordedIdentity,
                                                  const std::map<platform::UUID, platform::CGSize>& loadedRawSizes = {});

// Nothing without a candidate; active exactly when the instruction's planned base is the
// candidate's.
std::optional<TitleTrackingContext> trackingContext(const Candidate* candidate,
                                                    const CompositionPlan::Instruction& instruction);

// True when the instruction shows another title, or none.
bool isDormant(const platform::UUID& titleID, const CompositionPlan::Instruction& instruction);

// The first clip of that id on a video track, with its track; clips on audio tracks are never found.
// Both point into `project`.
struct LocatedClip {
  const VideoTrack* track = nullptr;
  const VideoClip* clip = nullptr;
};
std::optional<LocatedClip> videoTrackAndClip(const platform::UUID& clipID, const VideoProject& project);

}  // namespace TitlePinStateResolver

}  // namespace tamrin

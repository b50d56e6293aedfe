/*
 * Decides whether a pin can render and builds the data for those that can. judge() holds the
 * rules; globalState() exposes only its verdict, while pinCandidates() runs it for every pinned
 * title and relies on a renderable verdict to read the clip, speed map and placement without
 * further checks. trackingContext() then combines a candidate with one instruction. Clips are
 * found by id in the projects passed in, and located results point into those projects, so they
 * must stay alive and unchanged during the call.
 */
#include "Engine/TitlePins/TitlePinStateResolver.h"

#include <algorithm>

#include "Engine/TitlePins/TitlePinAcquisition.h"

namespace tamrin::TitlePinStateResolver {

namespace {

// renderClip is empty only when the clip is missing from one of the projects; otherwise it points
// into the render project, even for a stale or ineligible pin.
struct Judged {
  TitlePinRenderState state;
  std::optional<LocatedClip> renderClip;
};

// The first failing check gives the reason, so the order decides what is reported: a stale pin on
// a hidden track is reported as stale. A renderable verdict promises a located clip, a valid speed
// map and at least one placement, and pinCandidates() dereferences all three, so none of these
// checks can be dropped on its own.
Judged judge(const TitlePin& pin, const VideoProject& renderProject, const VideoProject& validationProject,
             const std::vector<CompositionPlan::Placement>& placements,
             const std::optional<TrackingSourceIdentity>& liveIdentity,
             const std::optional<platform::CGSize>& loadedRawSize) {
  using I = TitlePinIneligibility;
  // The clip must exist in both projects. The validation copy is used to judge freshness, the
  // render copy for the track, clip and effect checks that follow.
  const auto validated = videoTrackAndClip(pin.clipID(), validationProject);
  if (!validated) return {TitlePinRenderState::ineligible(I::clipMissing), std::nullopt};
  const auto rendered = videoTrackAndClip(pin.clipID(), renderProject);
  if (!rendered) return {TitlePinRenderState::ineligible(I::clipMissing), std::nullopt};
  if (const auto stale = TitlePinFreshness::staleness(pin, *validated->clip, liveIdentity,
                                                      TitlePinFreshness::currentAnalyzerVersion, loadedRawSize))
    return {TitlePinRenderState::needsAnalysis(*stale), rendered};
  const VideoTrack& track = *rendered->track;
  const VideoClip& clip = *rendered->clip;
  if (track.isHidden) return {TitlePinRenderState::ineligible(I::trackHidden), rendered};
  if (track.isOverlay) return {TitlePinRenderState::ineligible(I::trackIsOverlay), rendered};
  if (!clip.isEnabled) return {TitlePinRenderState::ineligible(I::clipDisabled), rendered};
  if (hasSpatialEffect(clip.effects())) return {TitlePinRenderState::ineligible(I::spatialEffect), rendered};
  if (!clip.speedMap()) return {TitlePinRenderState::ineligible(I::invalidRetime), rendered};
  // An enabled clip on a visible track can still be absent from the plan, and pinCandidates()
  // needs a placement to build the base.
  const bool placed = std::any_of(placements.begin(), placements.end(),
                                  [&](const auto& p) { return p.clipID == pin.clipID(); });
  if (!placed) return {TitlePinRenderState::ineligible(I::noPlacement), rendered};
  return {TitlePinRenderState::renderable(), rendered};
}

}  // namespace

std::optional<TrackingSourceIdentity> recordedIdentity(const TitlePin& pin) { return pin.fingerprint().sourceIdentity; }

// Scans tracks and clips in project order, so a duplicate id resolves to the earlier one. The
// pointers dangle once the project is destroyed or its track or clip lists are changed.
std::optional<LocatedClip> videoTrackAndClip(const platform::UUID& clipID, const VideoProject& project) {
  for (const VideoTrack& track : project.tracks) {
    if (track.kind != VideoTrack::Kind::video) continue;
    for (const VideoClip& clip : track.clips)
      if (clip.id == clipID) return LocatedClip{&track, &clip};
  }
  return std::nullopt;
}

TitlePinRenderState globalState(const TitlePin& pin, const VideoProject& renderProject,
                                const VideoProject& validationProject,
                                const std::vector<CompositionPlan::Placement>& placements,
                                const std::optional<TrackingSourceIdentity>& liveIdentity,
                                const std::optional<platform::CGSize>& loadedRawSize) {
  // Dropping the located clip leaves a result that holds no pointers into either project.
  return judge(pin, renderProject, validationProject, placements, liveIdentity, loadedRawSize).state;
}

std::map<platform::UUID, Candidate> pinCandidates(const VideoProject& renderProject, const CompositionPlan& plan,
                                                  const VideoProject* validationProject,
                                                  const LiveIdentity& liveIdentity,
                                                  const std::map<platform::UUID, platform::CGSize>& loadedRawSizes) {
  // Judging and rendering then look at the same clip.
  const VideoProject& validation = validationProject ? *validationProject : renderProject;
  std::map<platform::UUID, Candidate> candidates;
  for (const Title& title : renderProject.titles) {
    if (!title.pin) continue;
    const TitlePin& pin = *title.pin;
    // Calling an empty std::function throws, so a caller that passes none gets an unknown identity
    // instead.
    const std::optional<TrackingSourceIdentity> identity = liveIdentity ? liveIdentity(pin) : std::nullopt;
    std::optional<platform::CGSize> size;
    // A clip with no entry is judged without a loaded size.
    if (const auto found = loadedRawSizes.find(pin.clipID()); found != loadedRawSizes.end()) size = found->second;
    const Judged judged = judge(pin, renderProject, validation, plan.placements, identity, size);
    // The dereferences below depend on this check: judge() has already found the clip, its speed
    // map and a placement with this clip id.
    if (!judged.state.isRenderable()) continue;
    const auto placement = std::find_if(plan.placements.begin(), plan.placements.end(),
                                        [&](const auto& p) { return p.clipID == pin.clipID(); });
    const VideoClip& clip = *judged.renderClip->clip;
    // If two titles share an id, the later one replaces the earlier. The candidate holds its own
    // pin and the identity used in the judgement, so both can be read after the call.
    candidates.insert_or_assign(title.id, Candidate{pin, pinnedBase(clip, *clip.speedMap(), *placement), identity});
  }
  return candidates;
}

// A context is returned for any candidate, even where the instruction has no planned base or a
// different one; only the last field then turns false. The comparison covers the whole base, not
// just the clip.
std::optional<TitleTrackingContext> trackingContext(const Candidate* candidate,
                                                    const CompositionPlan::Instruction& instruction) {
  if (!candidate) return std::nullopt;
  const TitlePin& pin = candidate->pin;
  const TrackingFingerprint& fingerprint = pin.fingerprint();
  // The raw size comes from the pin's fingerprint, the record that belongs to its path and region,
  // and not from a currently loaded frame.
  return TitleTrackingContext{pin.path(),
                              pin.roi(),
                              pin.anchorSourcePTS().cmTime(),
                              platform::CGSize{static_cast<double>(fingerprint.rawWidth),
                                               static_cast<double>(fingerprint.rawHeight)},
                              candidate->base,
                              instruction.titlePinBase.has_value() && *instruction.titlePinBase == candidate->base};
}

// The empty id is tested first because it must not be dereferenced. A caller that needs to tell
// "no title" from "another title" has to check titleID itself, as phase() in the presentation
// does.
bool isDormant(const platform::UUID& titleID, const CompositionPlan::Instruction& instruction) {
  return !instruction.titleID || *instruction.titleID != titleID;
}

}  // namespace tamrin::TitlePinStateResolver

/*
 * Lays a project's clips out on composition tracks and cuts the timeline into instructions, each
 * saying what is shown over one stretch. make turns each visible video track into placements and
 * regions, adds placements for audio clips, and settles the duration before any cutting.
 * combineOwned then splits the time at each start and end, probes the middle of each stretch and
 * joins equal neighbours. Its pending stretches only point into the region lists, so those lists
 * must stay unchanged until materialize moves the layers out. combine works on copies of its
 * lists, and coalesce applies the same merge rule to finished instructions.
 */
#include <algorithm>
#include <iterator>
#include <memory>
#include <unordered_map>

#include "Engine/CompositionPlan/CompositionPlan.h"
#include "Engine/Compositor/TitlePinPlanEligibility.h"
#include "Engine/Document/VideoProject.h"

namespace tamrin {

namespace {

using platform::CMTime;
using platform::CMTimeRange;
using platform::kCMTimeZero;
using Region = CompositionPlan::Region;
using Instruction = CompositionPlan::Instruction;

// An empty list of speed keys counts the same as no keys.
bool isIdentitySpeed(const SpeedSpec& speed) {
  return speed.rate == 1.0 && (!speed.keyframes || speed.keyframes->isEmpty());
}

// What every placement of a clip, video or audio, takes from it.
struct ClipRules {
  // Empty when the clip's speed did not validate; retimeSegments is then empty too.
  std::optional<SpeedMap> speedMap;
  // Invalid when the speed is not plain and gave no map, so users must check it before comparing
  // ends.
  CMTime sourceDuration;
  std::vector<SpeedMap::Segment> retimeSegments;
  bool requiresSpectralRetime = false;
  CompositionPlan::Fades fades;

  explicit ClipRules(const VideoClip& clip) {
    // A speed that does not validate must not stop the layout: the clip keeps its place on the
    // timeline and goes on without a map.
    try {
      speedMap = clip.validatedSpeedMap();
    } catch (...) {
      speedMap.reset();
    }
    const bool identity = isIdentitySpeed(clip.speed);
    if (speedMap) {
      sourceDuration = speedMap->sourceDuration();
      retimeSegments = speedMap->segments();
    } else {
      // At plain speed a clip uses as much source as it fills on the timeline; at another speed
      // the amount can't be known without the map.
      sourceDuration = identity ? clip.duration.cmTime() : platform::kCMTimeInvalid;
    }
    // Follows the speed setting and not the map, so it is set even where validation failed.
    requiresSpectralRetime = !identity;
    fades = CompositionPlan::clampFades(clip.audioMix.fadeIn.cmTime(), clip.audioMix.fadeOut.cmTime(),
                                        clip.duration.cmTime());
  }

  CMTimeRange sourceRange(const VideoClip& clip) const {
    return platform::CMTimeRangeMake(clip.sourceStart.cmTime(), sourceDuration);
  }
};

// Tracks of both kinds count, so soloing an audio track also silences the sound of video tracks
// that are not soloed.
bool anyTrackSoloed(const VideoProject& project) {
  return std::any_of(project.tracks.begin(), project.tracks.end(), [](const VideoTrack& t) { return t.isSoloed; });
}

// composedStart is the clip's start after transitions have pulled it earlier, not its stored
// timelineStart. The layer's clipTimeRange covers the whole clip from there, even when the region
// holding the layer shows only part of it.
CompositionLayer layerOf(const VideoClip& clip, std::int32_t trackID, const CMTime& composedStart,
                         const std::optional<SpeedMap>& speedMap) {
  CompositionLayer layer;
  layer.trackID = trackID;
  const auto& compositor = clip.compositor;
  layer.color = compositor.color;
  layer.transform = compositor.transform;
  layer.transformEnd = compositor.transformEnd;
  layer.transformKeyframes = compositor.transformKeyframes;
  layer.effects = compositor.effects;
  layer.opacity = compositor.opacity;
  layer.opacityKeyframes = compositor.opacityKeyframes;
  layer.blendMode = compositor.blendMode;
  layer.frameFill = compositor.frameFill;
  layer.stabilization = compositor.stabilization;
  layer.clipTimeRange = platform::CMTimeRangeMake(composedStart, clip.duration.cmTime());
  layer.sourceTransform = clip.sourceTransform ? clip.sourceTransform->affine()
                                               : platform::CGAffineTransform::identity();
  layer.sourceStart = clip.sourceStart.cmTime();
  layer.speedMap = speedMap;
  layer.sourceClipID = clip.id;
  return layer;
}

// The stored alignment applies only while it still describes this cut.
std::optional<ClipTransitionAlignment> currentAlignment(const VideoClip& clip, const CMTimeRange& sourceRange,
                                                        const VideoClip& next) {
  const auto& alignment = clip.transitionAlignment;
  // An alignment made for another following clip is dropped, for example after the clips were
  // reordered.
  if (!alignment || !alignment->successorID || *alignment->successorID != next.id) return std::nullopt;
  // The outgoing side must still end where it did: an alignment stored for a source out at 5 s is
  // dropped once the clip is trimmed to end at 4 s. A source range of unknown length can't be
  // checked, so it counts as changed.
  if (!alignment->outgoingSourceOut || !sourceRange.duration.isValid() ||
      alignment->outgoingSourceOut->cmTime() != sourceRange.end()) {
    return std::nullopt;
  }
  if (!alignment->incomingSourceIn || alignment->incomingSourceIn->cmTime() != next.sourceStart.cmTime()) {
    return std::nullopt;
  }
  return alignment;
}

// The outgoing clip carries the settings of the transition; the next clip serves only to check the
// stored alignment.
TransitionRenderParams transitionOf(const VideoClip& clip, const CMTimeRange& sourceRange, const VideoClip& next) {
  TransitionRenderParams params;
  params.kind = clip.transitionKind;
  params.alignment = currentAlignment(clip, sourceRange, next);
  params.punchAnchor = clip.zoomPunchAnchor;
  params.softness = clip.transitionSoftness;
  params.lumaDirection = clip.lumaCutDirection;
  params.mask = clip.transitionMask;
  return params;
}

CMTimeRange rangeOf(const CodableCMTime& start, const CodableCMTime& duration) {
  return platform::CMTimeRangeMake(start.cmTime(), duration.cmTime());
}

CMTimeRange spanOf(const Caption& caption) {
  // A caption without words gets an empty range at zero, which contains no probe, so it is never
  // shown and adds no cut of its own beyond the one at zero.
  if (caption.words.empty()) return platform::CMTimeRangeMake(kCMTimeZero, kCMTimeZero);
  // The span runs from the first listed word to the end of the last listed one, pauses between
  // words included; it relies on the words being listed in time order.
  const CMTime start = caption.words.front().start.cmTime();
  const CMTime end = caption.words.back().start.cmTime() + caption.words.back().duration.cmTime();
  return platform::CMTimeRangeMake(start, end - start);
}

// A range with its end worked out once, for the boundaries and the cursors.
struct Span {
  CMTimeRange range;
  CMTime start;
  CMTime end;

  explicit Span(const CMTimeRange& timeRange) : range(timeRange), start(timeRange.start), end(timeRange.end()) {}
  // The start is inside and the end is not, so of two spans that touch, only the later one
  // contains the shared instant.
  bool contains(const CMTime& time) const { return range.containsTime(time); }
};

// Finds, for rising probe times, the first region of one track's list that contains the probe.
// A track's regions normally follow each other without overlap; then one cursor walks the list
// once for all probes. Overlapping or unordered lists (clips overlapping on one track) are
// searched from the front, so the first listed region that contains the probe wins.
class RegionCursor {
 public:
  // Holds a reference to the list and hands out pointers into it, so the list must outlive the
  // cursor and must not grow or shrink meanwhile.
  explicit RegionCursor(std::vector<Region>& regions) : regions_(regions), ordered_(isOrdered(regions)) {
    spans_.reserve(regions.size());
    for (const auto& region : regions) spans_.emplace_back(region.timeRange);
  }

  // On an ordered list the probes must never go back, since regions already passed are not looked
  // at again. With regions 0–4 and 6–9, probe 2 finds the first, probe 5 moves on to the second
  // but returns null as it lies in the gap, and probe 7 finds the second.
  Region* find(const CMTime& probe) {
    if (!ordered_) {
      for (std::size_t i = 0; i < regions_.size(); ++i) {
        if (spans_[i].contains(probe)) return &regions_[i];
      }
      return nullptr;
    }
    while (next_ < regions_.size() && spans_[next_].end <= probe) ++next_;
    if (next_ < regions_.size() && spans_[next_].contains(probe)) return &regions_[next_];
    return nullptr;
  }

 private:
  static bool isOrdered(const std::vector<Region>& regions) {
    for (std::size_t i = 0; i < regions.size(); ++i) {
      const auto& range = regions[i].timeRange;
      // An empty or invalid range sends the whole list to the search from the front, because the
      // walk relies on ends that rise.
      if (!platform::CMTimeRangeIsValid(range) || platform::CMTimeRangeIsEmpty(range)) return false;
      // Gaps and touching regions are fine; only an overlap or a step back in time breaks the
      // order.
      if (i > 0 && regions[i - 1].timeRange.end() > range.start) return false;
    }
    return true;
  }
  std::vector<Region>& regions_;
  bool ordered_;
  std::vector<Span> spans_;
  std::size_t next_ = 0;
};


bool sameSourceClips(const std::vector<CompositionLayer>& a, const std::vector<CompositionLayer>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const CompositionLayer& x, const CompositionLayer& y) { return x.sourceClipID == y.sourceClipID; });
}

// One shared empty list, so that layersOf can return a reference where there is no region.
const std::vector<CompositionLayer>& noLayers() {
  static const std::vector<CompositionLayer> none;
  return none;
}

const std::vector<CompositionLayer>& layersOf(const Region* region) { return region ? region->layers : noLayers(); }

// Two runs of layers, each the concatenation of some regions' layers, compared element by element.
bool sameLayerRuns(const std::vector<Region*>& a, const std::vector<Region*>& b) {
  // The same regions in the same order have the same layers, which spares comparing them one by
  // one.
  if (a == b) return true;
  // Flattening first makes the split into regions irrelevant: one region with layers A and B
  // equals two regions with A and B in turn.
  std::vector<const CompositionLayer*> left, right;
  for (const auto* region : a) {
    for (const auto& layer : region->layers) left.push_back(&layer);
  }
  for (const auto* region : b) {
    for (const auto& layer : region->layers) right.push_back(&layer);
  }
  return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                    [](const CompositionLayer* x, const CompositionLayer* y) { return *x == *y; });
}

// One instruction while the layout is being cut: its layers are still those of its regions, so
// that merging neighbours compares them in place and each region's layers are copied (or moved)
// only into the instructions that remain.
struct Pending {
  CMTimeRange timeRange;
  // Points into the caller's region lists and owns nothing; null where no base track shows
  // anything, in which case the transition is the default one.
  Region* base = nullptr;
  std::vector<Region*> overlays;
  std::optional<platform::UUID> titleID;
  std::vector<platform::UUID> stickerIDs;
  std::optional<platform::UUID> captionID;
  std::unique_ptr<PinnedBaseLayerRef> titlePinBase;  // out of line: most stretches have none

  const TransitionRenderParams& transition() const {
    static const TransitionRenderParams none = CompositionPlan::defaultTransition();
    return base ? base->transition : none;
  }
};

// The parts of the merge rule that a stretch being cut (layers still in its regions) and a made
// instruction hold differently.
bool sameLayers(const std::vector<CompositionLayer>& left, const std::vector<CompositionLayer>& right,
                bool preservingClipBoundaries) {
  // With clip boundaries preserved, the clip IDs are compared on their own, so the boundary does
  // not rest on what the equality of layers covers.
  return (!preservingClipBoundaries || sameSourceClips(left, right)) && left == right;
}
bool sameBaseLayers(const Pending& a, const Pending& b, bool preservingClipBoundaries) {
  // Two stretches of one region, or two without a base, match at once without comparing layers.
  return a.base == b.base || sameLayers(layersOf(a.base), layersOf(b.base), preservingClipBoundaries);
}
bool sameBaseLayers(const Instruction& a, const Instruction& b, bool preservingClipBoundaries) {
  return sameLayers(a.layers, b.layers, preservingClipBoundaries);
}
bool sameOverlayLayers(const Pending& a, const Pending& b) { return sameLayerRuns(a.overlays, b.overlays); }
bool sameOverlayLayers(const Instruction& a, const Instruction& b) { return a.overlayLayers == b.overlayLayers; }
// The paired overloads here let the one merge template below serve both stretches and finished
// instructions.
const TransitionRenderParams& transitionOf(const Pending& item) { return item.transition(); }
const TransitionRenderParams& transitionOf(const Instruction& item) { return item.transition; }
bool samePin(const Pending& a, const Pending& b) {
  // Pins are compared by value, since each stretch has its own allocation; a stretch with a pin
  // never matches one without.
  return a.titlePinBase && b.titlePinBase ? *a.titlePinBase == *b.titlePinBase : !a.titlePinBase && !b.titlePinBase;
}
bool samePin(const Instruction& a, const Instruction& b) { return a.titlePinBase == b.titlePinBase; }

// Neighbours merge when they show the same layers, overlays, transition and pin and the first
// ends where the second starts; while clip boundaries are preserved, layers of other clips never
// merge.
template <class Item>
bool mergesInto(const Item& last, const Item& current, bool preservingClipBoundaries) {
  // The last condition keeps a gap in time from being swallowed, as extend would stretch the first
  // item across it.
  return sameBaseLayers(last, current, preservingClipBoundaries) && sameOverlayLayers(last, current) &&
         last.titleID == current.titleID && last.stickerIDs == current.stickerIDs &&
         transitionOf(last) == transitionOf(current) && last.captionID == current.captionID &&
         samePin(last, current) && last.timeRange.end() == current.timeRange.start;
}

template <class Item>
void extend(Item& last, const CMTimeRange& range) {
  // Moves only the end: 0–2 s extended by 2–5 s becomes 0–5 s.
  last.timeRange = platform::CMTimeRangeMake(last.timeRange.start, range.end() - last.timeRange.start);
}

// The regions' layers go into the instructions that use them; the last user of a region takes
// its layers, since nothing reads the region afterwards.
std::vector<Instruction> materialize(std::vector<Pending>& pending) {
  // The uses must all be counted before any layers are taken; otherwise an early stretch could
  // empty a region that a later one still needs.
  std::unordered_map<Region*, std::size_t> uses;
  for (const auto& item : pending) {
    if (item.base) ++uses[item.base];
    for (auto* region : item.overlays) ++uses[region];
  }
  const auto take = [&](Region* region, std::vector<CompositionLayer>& into) {
    auto& layers = region->layers;
    // For a region used by two instructions, the first use brings the count from 2 to 1 and
    // copies, the second brings it to 0 and moves.
    if (--uses[region] == 0) {
      if (into.empty()) {
        into = std::move(layers);
      } else {
        // Several overlay regions may go into one instruction, so later ones are appended behind
        // the layers already there, keeping the track order.
        std::move(layers.begin(), layers.end(), std::back_inserter(into));
      }
    } else {
      into.insert(into.end(), layers.begin(), layers.end());
    }
  };
  std::vector<Instruction> instructions;
  instructions.reserve(pending.size());
  for (auto& item : pending) {
    Instruction instruction;
    instruction.timeRange = item.timeRange;
    // Read from the base region, whose transition stays in place when its layers are moved out.
    instruction.transition = item.transition();
    if (item.base) take(item.base, instruction.layers);
    for (auto* region : item.overlays) take(region, instruction.overlayLayers);
    instruction.titleID = item.titleID;
    instruction.stickerIDs = std::move(item.stickerIDs);
    instruction.captionID = item.captionID;
    if (item.titlePinBase) instruction.titlePinBase = std::move(*item.titlePinBase);
    instructions.push_back(std::move(instruction));
  }
  return instructions;
}

// combine on region lists that the call may consume.
std::vector<Instruction> combineOwned(std::vector<std::vector<Region>>& baseRegions,
                                      std::vector<std::vector<Region>>& overlayRegions, const std::vector<Title>& titles,
                                      const std::vector<Sticker>& stickers, const std::vector<Caption>& captions,
                                      const CMTime& duration, bool preservingClipBoundaries);

}  // namespace

// Places one track's clips on two composition tracks, baseID and baseID + 1, so that clips
// overlapping in a transition never share one. Three 5 s clips stored at 0, 5 and 10 s, with
// transitions of 1 s and then none, start at 0, 4 and 9 s in slots 0, 1 and 1, and the track ends
// at 14 s.
CompositionPlan::TrackLayout CompositionPlan::layout(const VideoTrack& track, std::int32_t baseID, bool trackMuted) {
  TrackLayout result;
  const std::size_t n = track.clips.size();
  if (n == 0) return result;
  const auto transitions = effectiveTransitions(track.clips);
  std::vector<CMTime> starts(n);
  std::vector<std::int32_t> slots(n, 0);
  CMTime shift = kCMTimeZero;
  // Each transition pulls all later clips earlier by its length, so the shift adds up along the
  // track. The slot changes only across a transition; clips joined by a plain cut stay on the same
  // composition track.
  for (std::size_t k = 0; k < n; ++k) {
    starts[k] = track.clips[k].timelineStart.cmTime() - shift;
    shift = shift + transitions[k];
    if (k > 0) slots[k] = transitions[k - 1] > kCMTimeZero ? 1 - slots[k - 1] : slots[k - 1];
  }
  result.placements.reserve(n);
  // The incoming layer of a transition needs the next clip's rules: keep them for its own turn.
  std::optional<ClipRules> carried;
  std::size_t carriedIndex = n;
  for (std::size_t k = 0; k < n; ++k) {
    const auto& clip = track.clips[k];
    // A disabled clip gives no placement and no region of its own, but its time was counted in the
    // starts above, so the clips after it do not move up.
    if (!clip.isEnabled) continue;
    if (carriedIndex != k) carried.emplace(clip);
    // Moved out of carried, because a transition further down fills carried again with the next
    // clip's rules while these are still in use.
    const ClipRules clipRules = std::move(*carried);
    carriedIndex = n;
    // The transition into this clip is stored with the clip before it.
    const CMTime in = k == 0 ? kCMTimeZero : transitions[k - 1];
    const CMTime out = k + 1 < n ? transitions[k] : kCMTimeZero;
    const CMTime duration = clip.duration.cmTime();
    const CMTime end = starts[k] + duration;
    const auto sourceRange = clipRules.sourceRange(clip);

    Placement placement;
    placement.clipID = clip.id;
    placement.source = clip.source;
    placement.compVideoTrackID = baseID + slots[k];
    placement.sourceRange = sourceRange;
    placement.at = starts[k];
    placement.timelineDuration = duration;
    placement.retimeSegments = clipRules.retimeSegments;
    placement.requiresSpectralRetime = clipRules.requiresSpectralRetime;
    placement.audioVolume = clip.audioMix.audioVolume;
    placement.isMuted = trackMuted || clip.audioMix.isMuted;
    placement.transitionIn = in;
    placement.transitionOut = out;
    placement.fadeIn = clipRules.fades.fadeIn;
    placement.fadeOut = clipRules.fades.fadeOut;
    placement.volumeKeyframes = clip.audioMix.volumeKeyframes;
    result.placements.push_back(std::move(placement));

    auto layer = layerOf(clip, baseID + slots[k], starts[k], clipRules.speedMap);
    // The clip shows alone between its two transitions: at 4–9 s with 1 s on either side, that is
    // 5–8 s. Where the transitions use up the whole clip there is no such region.
    const bool hasSolo = starts[k] + in < end - out;
    // With no transition to follow, this is the layer's last use and it can be moved; otherwise it
    // is copied, as the transition region below needs it too.
    if (hasSolo && !(out > kCMTimeZero)) {
      result.regions.push_back(Region{platform::CMTimeRangeMake(starts[k] + in, (end - out) - (starts[k] + in)),
                                      {std::move(layer)}, defaultTransition()});
    } else if (hasSolo) {
      result.regions.push_back(
          Region{platform::CMTimeRangeMake(starts[k] + in, (end - out) - (starts[k] + in)), {layer}, defaultTransition()});
    }
    // The overlap is listed once, by the outgoing clip; the incoming clip's own turn starts its
    // solo region after it. The outgoing layer comes first in the pair.
    if (out > kCMTimeZero) {
      const auto& next = track.clips[k + 1];
      carried.emplace(next);
      carriedIndex = k + 1;
      auto incoming = layerOf(next, baseID + slots[k + 1], starts[k + 1], carried->speedMap);
      std::vector<CompositionLayer> both;
      both.reserve(2);
      both.push_back(std::move(layer));
      both.push_back(std::move(incoming));
      result.regions.push_back(
          Region{platform::CMTimeRangeMake(end - out, out), std::move(both), transitionOf(clip, sourceRange, next)});
    }
  }
  // Taken from the last listed clip, whether enabled or not.
  result.end = starts[n - 1] + track.clips[n - 1].duration.cmTime();
  return result;
}

CompositionPlan CompositionPlan::make(const VideoProject& project, bool preservingClipBoundaries) {
  CompositionPlan plan;
  const bool soloing = anyTrackSoloed(project);
  // Each end offered can only lengthen the plan, so the order of the offers does not matter.
  const auto offer = [&](const CMTime& end) {
    if (end > plan.duration) plan.duration = end;
  };
  std::vector<std::vector<Region>> baseRegions;
  std::vector<std::vector<Region>> overlayRegions;
  for (std::size_t i = 0; i < project.tracks.size(); ++i) {
    const auto& track = project.tracks[i];
    if (track.kind != VideoTrack::Kind::video || track.isHidden) continue;
    // Muting and soloing touch the sound alone; a silenced track still gives its regions and is
    // seen.
    const bool muted = track.isMuted || (soloing && !track.isSoloed);
    // Each track owns the two IDs its layout uses: index 0 has 1 and 2, index 2 has 5 and 6.
    // Hidden and audio tracks count in the index, so hiding a track leaves the IDs of the others
    // as they were.
    auto trackLayout = layout(track, static_cast<std::int32_t>(2 * i + 1), muted);
    plan.placements.insert(plan.placements.end(), std::make_move_iterator(trackLayout.placements.begin()),
                           std::make_move_iterator(trackLayout.placements.end()));
    (track.isOverlay ? overlayRegions : baseRegions).push_back(std::move(trackLayout.regions));
    offer(trackLayout.end);
  }
  for (std::size_t i = 0; i < project.tracks.size(); ++i) {
    const auto& track = project.tracks[i];
    if (track.kind != VideoTrack::Kind::audio || track.isHidden) continue;
    const bool trackMuted = track.isMuted || (soloing && !track.isSoloed);
    for (const auto& clip : track.clips) {
      if (!clip.isEnabled || !(clip.duration.cmTime() > kCMTimeZero)) continue;
      const ClipRules rules(clip);
      AudioPlacement placement;
      placement.clipID = clip.id;
      placement.source = clip.source;
      placement.trackIndex = static_cast<std::int64_t>(i);
      placement.sourceRange = rules.sourceRange(clip);
      // Audio clips stay at their stored start; the shift that transitions cause on a video track
      // is not applied here.
      placement.at = clip.timelineStart.cmTime();
      placement.timelineDuration = clip.duration.cmTime();
      placement.retimeSegments = rules.retimeSegments;
      placement.requiresSpectralRetime = rules.requiresSpectralRetime;
      placement.audioVolume = clip.audioMix.audioVolume;
      placement.isMuted = clip.audioMix.isMuted || trackMuted;
      placement.fadeIn = rules.fades.fadeIn;
      placement.fadeOut = rules.fades.fadeOut;
      placement.volumeKeyframes = clip.audioMix.volumeKeyframes;
      offer(placement.at + placement.timelineDuration);
      plan.audioPlacements.push_back(std::move(placement));
    }
  }
  // These ends must be offered before the cutting, which drops every boundary past the duration
  // and would cut off whatever runs on longer than the clips.
  for (const auto& end : overlayEnds(project)) offer(end);
  // This empties the layers of the region lists, which are not read again afterwards.
  plan.instructions = combineOwned(baseRegions, overlayRegions, project.titles, project.stickers, project.captions,
                                   plan.duration, preservingClipBoundaries);
  return plan;
}

std::vector<Instruction> CompositionPlan::combine(const std::vector<std::vector<Region>>& baseRegions,
                                                  const std::vector<std::vector<Region>>& overlayRegions,
                                                  const std::vector<Title>& titles,
                                                  const std::vector<Sticker>& stickers,
                                                  const std::vector<Caption>& captions, const CMTime& duration,
                                                  bool preservingClipBoundaries) {
  // The cutting moves layers out of the regions it is given, so the caller's lists are copied
  // first.
  auto base = baseRegions;
  auto overlay = overlayRegions;
  return combineOwned(base, overlay, titles, stickers, captions, duration, preservingClipBoundaries);
}

namespace {

std::vector<Instruction> combineOwned(std::vector<std::vector<Region>>& baseRegions,
                                      std::vector<std::vector<Region>>& overlayRegions, const std::vector<Title>& titles,
                                      const std::vector<Sticker>& stickers, const std::vector<Caption>& captions,
                                      const CMTime& duration, bool preservingClipBoundaries) {
  if (!(duration > kCMTimeZero)) return {};
  // With both ends always present, the stretches cover the whole timeline; a gap between clips
  // becomes a stretch without layers.
  std::vector<CMTime> boundaries = {kCMTimeZero, duration};
  for (const auto* lists : {&baseRegions, &overlayRegions}) {
    for (const auto& list : *lists) {
      for (const auto& region : list) {
        boundaries.push_back(region.timeRange.start);
        boundaries.push_back(region.timeRange.end());
      }
    }
  }
  std::vector<Span> titleRanges, stickerRanges, captionSpans;
  for (const auto& title : titles) titleRanges.emplace_back(rangeOf(title.start, title.duration));
  for (const auto& sticker : stickers) stickerRanges.emplace_back(rangeOf(sticker.start, sticker.duration));
  for (const auto& caption : captions) captionSpans.emplace_back(spanOf(caption));
  for (const auto* spans : {&titleRanges, &stickerRanges, &captionSpans}) {
    for (const auto& span : *spans) {
      boundaries.push_back(span.start);
      boundaries.push_back(span.end);
    }
  }
  std::stable_sort(boundaries.begin(), boundaries.end(), [](const CMTime& a, const CMTime& b) { return a < b; });
  std::vector<CMTime> kept;
  kept.reserve(boundaries.size());
  for (const auto& time : boundaries) {
    // A range that starts before zero or runs past the duration is still found by the probes; it
    // is merely cut at the timeline's ends.
    if (time < kCMTimeZero || time > duration) continue;
    // Equal times are adjacent after the sort; keeping one of them leaves no stretch of zero
    // length.
    if (kept.empty() || kept.back() != time) kept.push_back(time);
  }

  // One cursor for each track, as each walks its own list at its own pace.
  std::vector<RegionCursor> baseCursors, overlayCursors;
  for (auto& list : baseRegions) baseCursors.emplace_back(list);
  for (auto& list : overlayRegions) overlayCursors.emplace_back(list);
  std::vector<Pending> pending;
  for (std::size_t i = 0; i + 1 < kept.size(); ++i) {
    const CMTime& a = kept[i];
    const CMTime& b = kept[i + 1];
    // Nothing starts or ends inside a stretch, so its middle speaks for all of it. A clip over
    // 0–10 s with a title over 2–5 s gives stretches 0–2, 2–5 and 5–10 s, probed at 1, 3.5 and 7.5
    // s.
    const CMTime probe = a + platform::CMTimeMultiplyByRatio(b - a, 1, 2);
    Pending stretch;
    stretch.timeRange = platform::CMTimeRangeMake(a, b - a);
    for (auto& cursor : baseCursors) {
      // The first base track with a region here wins and the later ones are not shown. Their
      // cursors skip this probe and catch up on the next one they get.
      if ((stretch.base = cursor.find(probe))) break;
    }
    for (auto& cursor : overlayCursors) {
      // Every overlay track may add its region, in the order of the tracks.
      if (auto* region = cursor.find(probe)) stretch.overlays.push_back(region);
    }
    const Title* shownTitle = nullptr;
    for (std::size_t t = 0; t < titles.size(); ++t) {
      if (titleRanges[t].contains(probe)) {
        shownTitle = &titles[t];
        stretch.titleID = titles[t].id;
        // One title at a time: where titles overlap, the first listed is shown. Captions below
        // follow the same rule, while all stickers that contain the probe are kept.
        break;
      }
    }
    for (std::size_t s = 0; s < stickers.size(); ++s) {
      if (stickerRanges[s].contains(probe)) stretch.stickerIDs.push_back(stickers[s].id);
    }
    for (std::size_t c = 0; c < captions.size(); ++c) {
      if (captionSpans[c].contains(probe)) {
        stretch.captionID = captions[c].id;
        break;
      }
    }
    // Decided for each stretch before merging, from the title shown and the base layers alone, so
    // a change of pin keeps two neighbours apart.
    if (auto pin = TitlePinPlanEligibility::pinnedBase(shownTitle, layersOf(stretch.base))) {
      stretch.titlePinBase = std::make_unique<PinnedBaseLayerRef>(std::move(*pin));
    }
    // Comparing with the last stretch is enough, as stretches are made in time order and only
    // neighbours may merge.
    if (!pending.empty() && mergesInto(pending.back(), stretch, preservingClipBoundaries)) {
      extend(pending.back(), stretch.timeRange);
    } else {
      pending.push_back(std::move(stretch));
    }
  }
  return materialize(pending);
}

}  // namespace

// Expects instructions in time order, since each is compared only with the last one kept. The list
// is taken by value, so the instructions that stay are moved and not copied.
std::vector<Instruction> CompositionPlan::coalesce(std::vector<Instruction> instructions, bool preservingClipBoundaries) {
  std::vector<Instruction> result;
  result.reserve(instructions.size());
  for (auto& current : instructions) {
    if (!result.empty() && mergesInto(result.back(), current, preservingClipBoundaries)) {
      extend(result.back(), current.timeRange);
      continue;
    }
    result.push_back(std::move(current));
  }
  return result;
}

}  // namespace tamrin

#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Engine/Compositor/CompositionLayer.h"
#include "Engine/Compositor/PinnedBaseLayerRef.h"
#include "Engine/Document/KeyframeTrack.h"
#include "Engine/Document/MediaReference.h"
#include "Engine/Document/SharedValueList.h"
#include "Engine/Document/SpeedMap.h"
#include "Engine/Document/TransitionRenderParams.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/CoreMedia/CMTimeRange.h"
#include "Platform/System/UUID.h"

namespace tamrin {

class VideoProject;
struct VideoTrack;
struct VideoClip;
struct Title;
struct Sticker;
struct Caption;

// The pure layout of one project: which enabled video clip lands where on which composition
// video track, where each audio clip lands, which layers the compositor draws in every stretch of
// the output, and how long the output is. Plain values only, so a plan can be made on any thread,
// compared, cached and made again cheaply.
//
// Two timelines: the document keeps each clip at its editing position; on the composed timeline
// (played and exported) a clip that follows a transition starts earlier by that transition, so
// the two clips overlap for exactly its length, and every later clip of that track moves earlier
// by all earlier transitions. Audio tracks, titles, stickers and captions are never shifted.
// Every time in a plan is a composed time.
//
// The visible video track at index i of the track list owns the composition track identifiers
// 2i+1 and 2i+2; each transition moves the incoming clip to the other one of the pair.
struct CompositionPlan {
  using CMTime = platform::CMTime;
  using CMTimeRange = platform::CMTimeRange;

  struct Placement {
    platform::UUID clipID;
    MediaReference source;
    std::int32_t compVideoTrackID = 0;
    CMTimeRange sourceRange;  // duration invalid when a non-identity speed map does not validate
    CMTime at;
    CMTime timelineDuration = platform::kCMTimeZero;
    std::vector<SpeedMap::Segment> retimeSegments;
    bool requiresSpectralRetime = false;
    double audioVolume = 1;
    bool isMuted = false;
    CMTime transitionIn = platform::kCMTimeZero;
    CMTime transitionOut = platform::kCMTimeZero;
    CMTime fadeIn = platform::kCMTimeZero;
    CMTime fadeOut = platform::kCMTimeZero;
    std::optional<KeyframeTrack<double>> volumeKeyframes;
    bool operator==(const Placement&) const = default;
  };

  struct AudioPlacement {
    platform::UUID clipID;
    MediaReference source;
    std::int64_t trackIndex = 0;  // in the project's list of tracks of both kinds
    CMTimeRange sourceRange;
    CMTime at;  // the clip's timeline start: audio is never shifted
    CMTime timelineDuration = platform::kCMTimeZero;
    std::vector<SpeedMap::Segment> retimeSegments;
    bool requiresSpectralRetime = false;
    double audioVolume = 1;
    bool isMuted = false;
    CMTime fadeIn = platform::kCMTimeZero;
    CMTime fadeOut = platform::kCMTimeZero;
    std::optional<KeyframeTrack<double>> volumeKeyframes;
    bool operator==(const AudioPlacement&) const = default;
  };

  // One linear gain change of the audio mix.
  struct VolumeRamp {
    float from = 1;
    float to = 1;
    CMTimeRange timeRange;
    bool operator==(const VolumeRamp&) const = default;
  };

  // A dissolve with nothing else set.
  static TransitionRenderParams defaultTransition() { return TransitionRenderParams{}; }

  // One stretch of the composed picture; the builder turns each into one compositor instruction.
  struct Instruction {
    CMTimeRange timeRange;
    std::vector<CompositionLayer> layers;  // none in a gap, two in a transition (outgoing first)
    std::vector<CompositionLayer> overlayLayers;
    std::optional<platform::UUID> titleID;
    std::vector<platform::UUID> stickerIDs;
    TransitionRenderParams transition = defaultTransition();
    std::optional<platform::UUID> captionID;
    std::optional<PinnedBaseLayerRef> titlePinBase;
    bool operator==(const Instruction&) const = default;
  };

  // One stretch of one video track, inside the layout only.
  struct Region {
    CMTimeRange timeRange;
    std::vector<CompositionLayer> layers;
    TransitionRenderParams transition = defaultTransition();
    bool operator==(const Region&) const = default;
  };

  // The few values that decide the composed duration, so callers compare keys instead of plans.
  struct DurationKey {
    struct VideoClipExtent {
      CMTime timelineStart;
      CMTime duration;
      bool isEnabled = true;
      std::optional<CMTime> transitionToNext;
      VideoClipExtent() = default;
      explicit VideoClipExtent(const VideoClip& clip);
      bool operator==(const VideoClipExtent&) const = default;
    };
    struct VideoTrackExtent {
      std::vector<VideoClipExtent> clips;
      bool operator==(const VideoTrackExtent&) const = default;
    };
    struct AudioClipExtent {
      CMTime timelineStart;
      CMTime duration;
      bool isEnabled = true;
      bool operator==(const AudioClipExtent&) const = default;
    };
    std::vector<VideoTrackExtent> videoTracks;  // visible video tracks, overlays included
    std::vector<AudioClipExtent> audioClips;    // every clip of every visible audio track
    std::vector<CMTime> overlayEnds;            // titles, then stickers, then captions

    DurationKey() = default;
    explicit DurationKey(const VideoProject& project);
    bool operator==(const DurationKey&) const = default;
  };

  struct PlacedSpan {
    platform::UUID clipID;
    bool isEnabled = true;
    CMTimeRange span;                 // the clip's composed range
    std::optional<CMTimeRange> solo;  // the part outside its transitions, when there is one
    bool operator==(const PlacedSpan&) const = default;
  };

  struct TrackLayout {
    std::vector<Placement> placements;
    std::vector<Region> regions;
    CMTime end = platform::kCMTimeZero;
  };

  struct Fades {
    CMTime fadeIn;
    CMTime fadeOut;
    bool operator==(const Fades&) const = default;
  };

  std::vector<Placement> placements;
  std::vector<AudioPlacement> audioPlacements;
  std::vector<Instruction> instructions;
  CMTime duration = platform::kCMTimeZero;

  bool operator==(const CompositionPlan&) const = default;

  // The only producer of a whole plan. Pure, deterministic, never fails. With preserved clip
  // boundaries, neighbouring stretches of different clips never merge (crop editing needs to
  // know which clip is shown).
  static CompositionPlan make(const VideoProject& project, bool preservingClipBoundaries);

  // Layout stages, exposed for their tests.
  static TrackLayout layout(const VideoTrack& track, std::int32_t baseID, bool trackMuted);
  static std::vector<Instruction> combine(const std::vector<std::vector<Region>>& baseRegions,
                                          const std::vector<std::vector<Region>>& overlayRegions,
                                          const std::vector<Title>& titles, const std::vector<Sticker>& stickers,
                                          const std::vector<Caption>& captions, const CMTime& duration,
                                          bool preservingClipBoundaries);
  static std::vector<Instruction> coalesce(std::vector<Instruction> instructions, bool preservingClipBoundaries);

  // Timing queries: the same rules as the layout, without building a plan; linear in clips.
  // Entry k is the real length of the transition from clip k into clip k+1; the last is zero.
  static std::vector<CMTime> effectiveTransitions(const SharedValueList<VideoClip>& clips);
  static std::vector<CMTime> effectiveTransitions(const std::vector<DurationKey::VideoClipExtent>& clips);
  static CMTime composedDuration(const DurationKey& key);
  static CMTime composedDuration(const VideoProject& project);
  // The ends of the stickers that can set the composed length, in order: every sticker but the
  // progress bar, which is stretched over that length and so must never decide it.
  static std::vector<CMTime> stickerEnds(const std::vector<Sticker>& stickers);
  // The ends of the titles, those stickers and the captions, in that order, each on the nearest
  // frame: frames are what is shown, so an overlay a fraction of a frame past the picture (one
  // placed at a playhead between frames) adds no frame of its own over black.
  static std::vector<CMTime> overlayEnds(const VideoProject& project);
  // Searches video tracks (hidden and overlay ones included); absent for other ids.
  static std::optional<CMTimeRange> composedSpan(const platform::UUID& clipID, const VideoProject& project);
  // The composed span, or the clip's editing range when it is on no video track.
  static CMTimeRange placedSpan(const VideoClip& clip, const VideoProject& project);
  static std::vector<PlacedSpan> placedSpans(const VideoTrack& track);
  // The one clip on screen at a composed time, absent in a transition, a gap, or under an overlay.
  static std::optional<platform::UUID> soleVisibleClip(const CMTime& time, const VideoProject& project);
  // The clip-relative time of a composed time inside the clip's span (its end included).
  static std::optional<CMTime> relativeTime(const CMTime& time, const VideoClip& clip, const VideoProject& project);
  static CMTime clampedRelativeTime(const CMTime& time, const CMTimeRange& over, const CMTime& duration);
  static std::vector<CMTime> uniqueSortedTimes(std::vector<CMTime> times);

  // A clip's volume keyframes as linear ramps from `at`, with the crossfades of its transitions
  // folded in; segments inside a transition window, or between non-linear keys, are followed by
  // `steps` pieces.
  static std::vector<VolumeRamp> volumeRamps(const KeyframeTrack<double>& keyframes, const CMTime& at,
                                             const CMTime& duration, bool muted, const CMTime& transitionIn,
                                             const CMTime& transitionOut, std::int64_t steps);
  // Each fade limited to 0…duration; two that together exceed the duration scaled to fit it.
  static Fades clampFades(const CMTime& fadeIn, const CMTime& fadeOut, const CMTime& duration);
};

}  // namespace tamrin

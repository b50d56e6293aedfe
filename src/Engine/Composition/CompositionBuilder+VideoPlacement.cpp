/*
 * Places a plan's video clips on the composition's tracks segment by segment, and supplies filler
 * video from a single stretched frame. Each clip segment is checked against its source track,
 * inserted at source length and then scaled to its planned timeline length. The clip's audio
 * follows from the same opened asset once its video is in. Tracks, earlier probes and pin sizes
 * come through a shared context, whose composition tracks must exist before a clip is placed.
 */
#include <cmath>

#include "Engine/Composition/BlackBackingSource.h"
#include "Engine/Composition/CompositionBuilder+ClipAudio.h"
#include "Engine/Composition/CompositionBuilder.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/MutableComposition.h"

namespace tamrin {

using platform::CMTime;
using platform::CMTimeRange;

// Both ends of a segment map exactly, without division, so rounding can't open a gap or overlap
// between neighbours. Only an inner offset at a changed rate is divided and rounded: 3 s into a
// segment at rate 2.0 gives 1.5 s.
CMTime CompositionBuilder::timelineOffset(const CMTime& sourceOffset, const SpeedMap::Segment& segment) {
  if (sourceOffset == platform::kCMTimeZero) return platform::kCMTimeZero;
  if (sourceOffset == segment.sourceRange.duration) return segment.timelineRange.duration;
  if (segment.effectiveRate == 1.0) return sourceOffset;
  return platform::CMTimeConvertScale(platform::CMTimeMultiplyByFloat64(sourceOffset, 1.0 / segment.effectiveRate),
                                      SpeedMap::retimeTimescale, platform::CMTimeRoundingMethod::RoundHalfAwayFromZero);
}

// Throws BuildError when a track is missing or a segment doesn't fit; segments inserted before the
// throw stay in the composition track.
CompositionBuilder::PlacedVideo CompositionBuilder::placeVideo(const std::filesystem::path& url,
                                                               const CompositionPlan::Placement& placement,
                                                               DeliveryTarget target,
                                                               VideoPlacementContext& context) {
  const auto& name = placement.source.lastKnownPath;
  // Probes are keyed by the placement's address, so only the very object that was probed finds its
  // entry; a copy would open the file again.
  const auto probed = context.probedSources.find(&placement);
  const bool isProbed = probed != context.probedSources.end();
  PlacedVideo placed{isProbed ? probed->second.asset : platform::Asset::make(url)};
  const auto videoTracks = placed.asset->loadTracks(platform::kCMMediaType_Video);
  if (videoTracks.empty()) throw BuildError::missingVideoTrack(name);
  const auto& sourceTrack = videoTracks.front();

  loadSourceWidePath(placed.asset, sourceTrack, placement.sourceRange, name, target, context.widePath,
                     isProbed ? &probed->second : nullptr);

  const auto found = context.videoTracks.find(placement.compVideoTrackID);
  if (found == context.videoTracks.end() || !found->second) throw BuildError::missingVideoTrack(name);
  auto& compositionTrack = *found->second;

  if (context.pinBaseClipIDs.contains(placement.clipID)) {
    context.loadedRawSizes[placement.clipID] = sourceTrack->naturalSize();
  }

  const CMTimeRange trackRange = sourceTrack->timeRange();
  // The cursor runs in timeline time, while segment source ranges count from the start of the
  // placement's source range: a placement starting at 10 s with a segment at 2 s reads from 12 s.
  CMTime cursor = placement.at;
  for (const auto& segment : placement.retimeSegments) {
    const CMTimeRange absolute{placement.sourceRange.start + segment.sourceRange.start, segment.sourceRange.duration};
    // Validity is tested before the bounds because an invalid time still compares. A rate of zero,
    // below zero, NaN or infinity is refused too.
    const bool inBounds = trackRange.isValid() && absolute.isValid() && !absolute.isEmpty() &&
                          segment.timelineRange.isValid() && !segment.timelineRange.isEmpty() &&
                          segment.effectiveRate > 0 && std::isfinite(segment.effectiveRate) &&
                          absolute.start >= trackRange.start && absolute.end() <= trackRange.end();
    if (!inBounds) throw BuildError::sourceOutOfBounds(name);

    const CMTime head = timelineOffset(platform::kCMTimeZero, segment);
    const CMTime tail = timelineOffset(absolute.end() - absolute.start, segment);
    const CMTime length = tail - head;
    if (length > platform::kCMTimeZero) {
      const CMTime insertAt = cursor + head;
      compositionTrack.insertTimeRange(absolute, sourceTrack, insertAt);
      // The insert occupies the source length, so a 4 s segment at rate 2.0 first fills 4 s and is
      // then squeezed to 2 s. Equal lengths need no scaling.
      if (segment.sourceRange.duration != length) {
        compositionTrack.scaleTimeRange({insertAt, segment.sourceRange.duration}, length);
      }
    }
    cursor += segment.timelineRange.duration;
  }
  // The segments must add up exactly to the planned duration; a placement without segments passes
  // only if that duration is zero.
  if (cursor - placement.at != placement.timelineDuration) throw BuildError::sourceOutOfBounds(name);
  if (context.composition) CompositionBuilder::placeClipAudio(url, placed.asset, placement, *context.composition, context.audio);
  return placed;
}

// Adds a new track on each call and stretches one frame, inserted at `start`, over `duration`. The
// asset is returned even when no track could be made.
std::shared_ptr<platform::Asset> CompositionBuilder::fillVideo(const std::filesystem::path& url,
                                                               platform::MutableComposition& composition,
                                                               const CMTime& frameDuration, const CMTime& start,
                                                               const CMTime& duration) {
  auto asset = platform::Asset::make(url);
  const auto videoTracks = asset->loadTracks(platform::kCMMediaType_Video);
  if (videoTracks.empty()) return asset;
  auto track = composition.addMutableTrack(platform::kCMMediaType_Video, platform::kCMPersistentTrackID_Invalid);
  if (!track) return asset;
  try {
    track->insertTimeRange({platform::kCMTimeZero, frameDuration}, videoTracks.front(), start);
  } catch (const platform::MediaError&) {
    // A pad that cannot be inserted is left out; the stretch below still runs, as the platform's does.
  }
  track->scaleTimeRange({start, frameDuration}, duration);
  return asset;
}

// Acts only on a composition without video tracks, so it must run after the clips' tracks are
// added. nullptr means no backing was opened; an asset alone doesn't prove that one was inserted.
std::shared_ptr<platform::Asset> CompositionBuilder::addBlackBacking(platform::MutableComposition& composition,
                                                                     const CMTime& planDuration,
                                                                     const CMTime& frameDuration,
                                                                     const std::filesystem::path& folder) {
  if (!(planDuration > platform::kCMTimeZero) || !composition.tracks(platform::kCMMediaType_Video).empty()) {
    return nullptr;
  }
  const auto url = BlackBackingSource::resolve(folder);
  if (!url) return nullptr;
  auto asset = platform::Asset::make(*url);
  std::vector<std::shared_ptr<platform::AssetTrack>> videoTracks;
  try {
    videoTracks = asset->loadTracks(platform::kCMMediaType_Video);
  } catch (const platform::MediaError&) {
    return asset;  // counts as no track
  }
  if (videoTracks.empty()) return asset;
  auto track = composition.addMutableTrack(platform::kCMMediaType_Video, platform::kCMPersistentTrackID_Invalid);
  if (!track) return asset;
  try {
    track->insertTimeRange({platform::kCMTimeZero, frameDuration}, videoTracks.front(), platform::kCMTimeZero);
  } catch (const platform::MediaError&) {
    // A backing that cannot be inserted is left out; the build goes on.
  }
  // A plan no longer than one frame keeps the single frame at its own length.
  if (planDuration > frameDuration) track->scaleTimeRange({platform::kCMTimeZero, frameDuration}, planDuration);
  return asset;
}

}  // namespace tamrin

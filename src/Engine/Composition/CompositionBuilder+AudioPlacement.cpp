/*
 * Inserts clip audio into composition tracks and records gains, roles and export data in one
 * AudioTables that the placing calls share. A video clip's own audio goes to a track keyed by its
 * video track; audio-track clips go to lanes, so that overlapping clips get separate tracks.
 * assembleAudioMix gathers the parameters of both kinds and therefore belongs after all placing.
 * For a writer export the tables also remember where each track's last clip ended, from which
 * appendWriterAudioPostroll continues the track with a muted second.
 */
#include <algorithm>
#include <cmath>

#include "Engine/Composition/CompositionBuilder+ClipAudio.h"
#include "Engine/Composition/CompositionBuilder.h"
#include "Engine/CompositionPlan/CompositionBuilder+VolumeRamps.h"
#include "Platform/Concurrency/CancellationToken.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/MutableComposition.h"

namespace tamrin {

using platform::CMTime;
using platform::CMTimeRange;

namespace {

// One parameters object per key, made on first use, so that clips sharing a track add their ramps
// to the same object. The key must be the one given to audioTrack, or the track ID inside would
// belong to another track.
std::shared_ptr<platform::AudioMixInputParameters> audioParameters(
    std::int32_t key, const platform::MutableCompositionTrack& track,
    std::map<std::int32_t, std::shared_ptr<platform::AudioMixInputParameters>>& cache) {
  auto& slot = cache[key];
  if (!slot) slot = std::make_shared<platform::AudioMixInputParameters>(track.trackID());
  return slot;
}

// The finite test also rejects a NaN rate. The callers treat a failure differently: placeClipAudio
// throws, while placeAudio stops placing that clip.
bool segmentShapeIsSound(const SpeedMap::Segment& segment, const CMTimeRange& absolute, const CMTimeRange& trackRange) {
  return trackRange.isValid() && segment.timelineRange.isValid() && !segment.timelineRange.isEmpty() &&
         absolute.isValid() && !absolute.isEmpty() && std::isfinite(segment.effectiveRate) &&
         segment.effectiveRate > 0;
}

}  // namespace

// A track that could not be added is not cached, so the next call with the same key tries again.
std::shared_ptr<platform::MutableCompositionTrack> CompositionBuilder::audioTrack(
    std::int32_t key, platform::MutableComposition& composition,
    std::map<std::int32_t, std::shared_ptr<platform::MutableCompositionTrack>>& cache) {
  if (auto found = cache.find(key); found != cache.end()) return found->second;
  auto track = composition.addMutableTrack(platform::kCMMediaType_Audio, platform::kCMPersistentTrackID_Invalid);
  if (track) cache.emplace(key, track);
  return track;
}

// Places the first audio track of a video clip's source. A source without audio, or a composition
// that gives no track, is passed over quietly; an unsound segment, or segments that do not fill
// the clip's duration, throw.
void CompositionBuilder::placeClipAudio(const std::filesystem::path& url, const std::shared_ptr<platform::Asset>& asset,
                    const CompositionPlan::Placement& placement, platform::MutableComposition& composition,
                                        AudioTables& tables) {
  const auto audioTracks = asset->loadTracks(platform::kCMMediaType_Audio);
  if (audioTracks.empty()) return;
  auto destination = CompositionBuilder::audioTrack(placement.compVideoTrackID, composition, tables.audioTracks);
  if (!destination) return;
  const auto& source = audioTracks.front();
  const CMTimeRange trackRange = source->timeRange();
  const auto& name = placement.source.lastKnownPath;

  CMTime cursor = placement.at;
  // The smallest range covering every inserted piece, including gaps between pieces. It limits the
  // volume ramps and becomes the clip's window in the roles; while empty, nothing was inserted.
  std::optional<CMTimeRange> hull;
  CMTime sourceEnd = platform::kCMTimeZero, targetEnd = platform::kCMTimeZero;
  double lastRate = 1;
  for (const auto& segment : placement.retimeSegments) {
    const CMTimeRange absolute{placement.sourceRange.start + segment.sourceRange.start, segment.sourceRange.duration};
    if (!segmentShapeIsSound(segment, absolute, trackRange)) throw BuildError::sourceOutOfBounds(name);
    // Audio may be shorter than the picture, so each segment is cut to what the track has. A
    // segment over source 0–4 s with audio at 1–3 s gives start 1 s and end 3 s, and the offsets
    // are taken at 1 s and 3 s into the segment. Without overlap nothing is inserted.
    const CMTime start = std::max(absolute.start, trackRange.start);
    const CMTime end = std::min(absolute.end(), trackRange.end());
    if (start < end) {
      const CMTime head = CompositionBuilder::timelineOffset(start - absolute.start, segment);
      const CMTime tail = CompositionBuilder::timelineOffset(end - absolute.start, segment);
      const CMTime length = tail - head;
      if (length > platform::kCMTimeZero) {
        const CMTime insertAt = cursor + head;
        const CMTimeRange available{start, end - start};
        destination->insertTimeRange(available, source, insertAt);
        // The insert occupies the source duration, so exactly that span is stretched or squeezed:
        // 2 s of source with a length of 1 s is scaled from 2 s to 1 s.
        if (available.duration != length) destination->scaleTimeRange({insertAt, available.duration}, length);
        const CMTimeRange placed{insertAt, length};
        hull = hull ? CMTimeRange{std::min(hull->start, placed.start),
                                  std::max(hull->end(), placed.end()) - std::min(hull->start, placed.start)}
                    : placed;
        sourceEnd = end;
        targetEnd = placed.end();
        lastRate = segment.effectiveRate;
      }
    }
    // Advances by the whole segment even when its audio was cut or absent, so later segments stay
    // in step with the picture.
    cursor += segment.timelineRange.duration;
  }
  // An exact comparison: segments of 2 s and 3 s need a clip of exactly 5 s. Pieces inserted
  // before the throw stay in the composition.
  if (cursor - placement.at != placement.timelineDuration) throw BuildError::sourceOutOfBounds(name);
  if (!hull) return;
  auto parameters = audioParameters(placement.compVideoTrackID, *destination, tables.inputParameters);
  if (placement.requiresSpectralRetime) parameters->setAudioTimePitchAlgorithm(platform::AVAudioTimePitchAlgorithmSpectral);
  CompositionBuilder::addVolumeRamps(*parameters, placement, hull);
  tables.roles.clipAudio.insert_or_assign(placement.clipID, AudioTrackRoles::ClipAudio{destination->trackID(), hull});
  if (tables.forWriterExport) {
    // A later clip on the same track replaces this record, so it describes the clip placed last,
    // not necessarily the one ending last.
    tables.postrolls.insert_or_assign(destination->trackID(), CompositionBuilder::WriterAudioPostroll{
                                                                  destination, parameters, source, url, sourceEnd,
                                                                  targetEnd, lastRate});
  }
}

// Places an audio-track clip and returns its asset even when no audio was placed. Media errors
// from loading tracks or inserting end the placement without reaching the caller. Unlike
// placeClipAudio it does not trim: a segment reaching outside the source track stops the clip.
std::shared_ptr<platform::Asset> CompositionBuilder::placeAudio(const std::filesystem::path& url,
                                                                const CompositionPlan::AudioPlacement& placement,
                                                                platform::MutableComposition& composition,
                                                                AudioTables& tables) {
  auto asset = platform::Asset::make(url);
  std::vector<std::shared_ptr<platform::AssetTrack>> audioTracks;
  try {
    audioTracks = asset->loadTracks(platform::kCMMediaType_Audio);
  } catch (const platform::MediaError&) {
    return asset;
  }
  if (audioTracks.empty()) return asset;

  auto& lanes = tables.lanes[placement.trackIndex];
  // Takes the first lane already free at the clip's start. With a lane ending at 5 s, a clip at 5
  // s reuses it, while one at 4 s needs another lane.
  auto lane = std::find_if(lanes.begin(), lanes.end(), [&](const AudioLane& l) { return l.end <= placement.at; });
  if (lane == lanes.end()) {
    auto track = composition.addMutableTrack(platform::kCMMediaType_Audio, platform::kCMPersistentTrackID_Invalid);
    if (!track) return asset;
    lanes.push_back({track, std::make_shared<platform::AudioMixInputParameters>(track->trackID()),
                     platform::kCMTimeZero});
    lane = std::prev(lanes.end());
  }
  const CMTime clipEnd = placement.at + placement.timelineDuration;
  const auto& source = audioTracks.front();
  const CMTimeRange trackRange = source->timeRange();

  CMTime cursor = placement.at;
  bool inserted = false, stopped = false;
  CMTime sourceEnd = platform::kCMTimeZero, targetEnd = platform::kCMTimeZero;
  double lastRate = 1;
  for (const auto& segment : placement.retimeSegments) {
    const CMTimeRange absolute{placement.sourceRange.start + segment.sourceRange.start, segment.sourceRange.duration};
    if (!segmentShapeIsSound(segment, absolute, trackRange) || absolute.start < trackRange.start ||
        absolute.end() > trackRange.end()) {
      stopped = true;
      break;
    }
    try {
      lane->track->insertTimeRange(absolute, source, cursor);
      const CMTime length = segment.timelineRange.duration;
      if (absolute.duration != length) lane->track->scaleTimeRange({cursor, absolute.duration}, length);
    } catch (const platform::MediaError&) {
      stopped = true;
      break;
    }
    inserted = true;
    sourceEnd = absolute.end();
    targetEnd = cursor + segment.timelineRange.duration;
    lastRate = segment.effectiveRate;
    cursor += segment.timelineRange.duration;
  }
  // Reserves the clip's whole span even when placing stopped early, so that no later clip is
  // inserted over a partly filled stretch.
  lane->end = clipEnd;
  // An incomplete clip gets no ramps, no role entry and no postroll record.
  if (stopped || !inserted || cursor - placement.at != placement.timelineDuration) return asset;

  auto& parameters = *lane->params;
  if (placement.requiresSpectralRetime) parameters.setAudioTimePitchAlgorithm(platform::AVAudioTimePitchAlgorithmSpectral);
  addAudioClipRamps(parameters, placement);
  tables.roles.clipAudio.insert_or_assign(placement.clipID, AudioTrackRoles::ClipAudio{lane->track->trackID(), std::nullopt});
  if (tables.forWriterExport) {
    tables.postrolls.insert_or_assign(lane->track->trackID(), WriterAudioPostroll{lane->track, lane->params, source,
                                                                                  url, sourceEnd, targetEnd, lastRate});
  }
  return asset;
}

void CompositionBuilder::addAudioClipRamps(platform::AudioMixInputParameters& parameters,
                                           const CompositionPlan::AudioPlacement& placement) {
  // Volume keyframes take precedence: with at least one present, the clip's constant volume and
  // fades are not used.
  if (placement.volumeKeyframes && !placement.volumeKeyframes->keyframes().empty()) {
    for (const auto& ramp : CompositionPlan::volumeRamps(*placement.volumeKeyframes, placement.at,
                                                         placement.timelineDuration, placement.isMuted,
                                                         platform::kCMTimeZero, platform::kCMTimeZero, 12)) {
      parameters.setVolumeRamp(ramp.from, ramp.to, ramp.timeRange);
    }
    return;
  }
  // Muting wins over the volume, and a negative volume counts as silence: -0.5 becomes 0.
  const float volume = placement.isMuted ? 0.f : static_cast<float>(std::max(placement.audioVolume, 0.0));
  if (placement.timelineDuration > platform::kCMTimeZero) {
    addAudioFadeRamps(parameters, placement.at, placement.timelineDuration, volume, placement.fadeIn,
                      placement.fadeOut, std::nullopt);
  }
}

// Nothing when there are no parameters at all. A lane counts from the moment it is opened, even if
// its clip was then not fully placed.
std::optional<platform::AudioMix> CompositionBuilder::assembleAudioMix(const AudioTables& tables) {
  platform::AudioMix mix;
  for (const auto& [key, parameters] : tables.inputParameters) mix.inputParameters.push_back(parameters);
  for (const auto& [index, lanes] : tables.lanes) {
    for (const auto& lane : lanes) mix.inputParameters.push_back(lane.params);
  }
  if (mix.inputParameters.empty()) return std::nullopt;
  return mix;
}

}  // namespace tamrin

namespace tamrin {

// Adds one second of source audio after the track's last clip, at that clip's rate, and silences
// it. Unused source after the clip comes first; once that runs out, the end of the already used
// part is repeated. Throws CancellationError when cancelled, and sourceOutOfBounds when the second
// cannot be filled.
void CompositionBuilder::appendWriterAudioPostroll(const WriterAudioPostroll& postroll,
                                                   const CancellationTest& isCancelled) {
  const auto checkCancellation = [&isCancelled] {
    if (isCancelled && isCancelled()) throw platform::CancellationError();
  };
  checkCancellation();
  const auto fail = [] { return BuildError::sourceOutOfBounds("spectral audio postroll"); };
  const auto retime = [](const CMTime& t) {
    return platform::CMTimeConvertScale(t, SpeedMap::retimeTimescale, platform::CMTimeRoundingMethod::RoundHalfAwayFromZero);
  };
  const CMTimeRange range = postroll.source->timeRange();
  const double rate = postroll.effectiveRate;
  if (!range.isValid() || range.isEmpty() || !std::isfinite(rate) || rate <= 0) throw fail();
  const CMTime zero = platform::kCMTimeZero;
  CMTime next = std::max(range.start, postroll.sourceEnd);
  CMTime fresh = std::max(zero, range.end() - next);
  // The used part of the source, which becomes the stretch to repeat; if nothing was used, the
  // whole track serves. For a track of 0–10 s and a clip ending at 9.5 s, fresh is 0.5 s and the
  // window is 0–9.5 s. At rate 1, rounding aside, the first pass takes 9.5–10 s and the second
  // 9–9.5 s.
  const CMTime prior = std::max(zero, std::min(range.end(), postroll.sourceEnd) - range.start);
  const CMTimeRange window = prior > zero ? CMTimeRange{range.start, prior} : range;
  if (!(window.duration > zero)) throw fail();

  CMTime target = postroll.targetEnd;
  CMTime left = platform::CMTimeMake(SpeedMap::retimeTimescale, SpeedMap::retimeTimescale);
  for (int pass = 0;; ++pass) {
    // A short window needs many passes: 10 ms at rate 1 fills the second in about a hundred. The
    // limit stops a window too tiny to get there.
    if (pass >= 10'000) throw fail();
    checkCancellation();
    const CMTime need = retime(platform::CMTimeMultiplyByFloat64(left, rate));
    if (!(need > zero)) throw fail();
    CMTimeRange piece;
    if (!(fresh > zero)) {
      const CMTime take = std::min(need, window.duration);
      piece = {window.end() - take, take};
    } else {
      const CMTime take = std::min(need, fresh);
      piece = {next, take};
      next += take;
      fresh -= take;
    }
    // A piece covering the whole need takes exactly what is left, so rounding cannot leave a
    // remainder. A shorter piece is converted back through the rate and capped at what is left.
    const CMTime placed =
        piece.duration == need ? left : std::min(left, retime(platform::CMTimeMultiplyByFloat64(piece.duration, 1.0 / rate)));
    // A piece that rounds to no time would make no progress, so it is an error and not another
    // pass.
    if (!(placed > zero)) throw fail();
    postroll.destination->insertTimeRange(piece, postroll.source, target);
    if (piece.duration != placed) postroll.destination->scaleTimeRange({target, piece.duration}, placed);
    target += placed;
    left -= placed;
    if (!(left > zero)) break;
  }
  // The mute starts at the clip's end, where the added audio begins, not at the advanced target,
  // so the clip's own gains before it stay as they were.
  postroll.parameters->setVolume(0, postroll.targetEnd);
}

}  // namespace tamrin

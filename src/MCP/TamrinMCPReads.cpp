/*
 * Answers the read tools by copying editor state into response structures, without changing the
 * project. Track summaries are built from clip summaries, and the selection reply uses the same
 * clip summary, so a clip reads alike in both. Times leave here as seconds in floating point. A
 * clip whose speed map fails validation is still listed, with figures estimated from its stored
 * rate.
 */
#include "MCP/TamrinMCPAdapter.h"

#include "Editor/ViziState.h"
#include "Engine/CompositionPlan/CompositionPlan.h"
#include "Engine/Document/BuiltInLookLibrary.h"
#include "Engine/Document/KeyframeEasing.h"
#include "Engine/Document/TransitionKind.h"
#include "Platform/MCP/MCPValue.h"
#include "Platform/System/Bookmark.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace tamrin {
namespace {

double seconds(const platform::CMTime& t) { return platform::CMTimeGetSeconds(t); }

// An exact rate of 1.0 is not enough: a clip with keyframes has a ramp and is not identity. An
// empty keyframe list counts as none, as in hasRamp.
bool isIdentitySpeed(const SpeedSpec& speed) {
  return (!speed.keyframes || speed.keyframes->isEmpty()) && speed.rate == 1.0;
}

bool hasRamp(const SpeedSpec& speed) { return speed.keyframes && !speed.keyframes->isEmpty(); }

// True only for a bookmark that resolves and is flagged stale. An absent, empty or unresolvable
// bookmark gives false, so false does not prove that the source can be found.
bool staleBookmark(const MediaReference& source) {
  if (!source.bookmark || source.bookmark->empty()) return false;
  const auto resolution = platform::Bookmark::resolve(std::span<const std::uint8_t>(*source.bookmark));
  return resolution && resolution->isStale;
}

// The source time a clip plays when its speed map does not validate: the duration for the
// identity speed, else the duration scaled by the stored rate.
double unvalidatedSourceSeconds(const VideoClip& clip) {
  const double duration = seconds(clip.duration.cmTime());
  // A 10 s clip at rate 2 uses 20 s of source. Keyframes are ignored here, so for a ramp this is
  // only an estimate.
  return isIdentitySpeed(clip.speed) ? duration : duration * clip.speed.rate;
}

// A missing key, a non-integer value and a non-object all give nullopt, leaving the default to the
// caller.
std::optional<std::int64_t> integerArgument(const platform::MCPValue& arguments, const char* key) {
  if (!arguments.is_object()) return std::nullopt;
  const auto it = arguments.find(key);
  if (it == arguments.end() || !platform::mcpIsInteger(*it)) return std::nullopt;
  // Values above INT64_MAX are capped, because a plain cast could turn them negative. An enormous
  // offset would then be clamped to 0 and return the first tracks instead of none.
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    return value > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(value);
  }
  return it->get<std::int64_t>();
}

}  // namespace

TrackSummary TamrinMCPAdapter::trackSummary(const VideoTrack& track) const {
  TrackSummary s;
  s.id = track.id.uuidString();
  s.kind = track.kind == VideoTrack::Kind::audio ? "audio" : "video";
  s.isMuted = track.isMuted;
  s.isHidden = track.isHidden;
  s.isSoloed = track.isSoloed;
  s.isOverlay = track.isOverlay;
  s.durationSec = seconds(track.duration());
  for (const auto& clip : track.clips) s.clips.push_back(clipSummary(clip));
  return s;
}

// The speed map is validated once and reused for the source duration, source end and rate, so
// these three agree with each other.
ClipSummary TamrinMCPAdapter::clipSummary(const VideoClip& clip) const {
  ClipSummary s;
  s.id = clip.id.uuidString();
  s.sourcePath = clip.source.lastKnownPath;
  s.isStale = staleBookmark(clip.source);
  s.sourceStartSec = seconds(clip.sourceStart.cmTime());
  s.durationSec = seconds(clip.duration.cmTime());
  // Stays empty when validation throws. The branches below take that as the signal to use the
  // stored rate, so one bad clip doesn't fail the whole listing.
  std::optional<SpeedMap> map;
  try {
    map.emplace(clip.validatedSpeedMap());
  } catch (...) {
  }
  s.sourceDurationSec = map ? seconds(map->sourceDuration()) : unvalidatedSourceSeconds(clip);
  // The end of the source range, from the map already validated rather than validating again.
  if (map)
    s.sourceEndSec = seconds(clip.sourceStart.cmTime() + map->sourceDuration());
  else
    s.sourceEndSec = s.sourceStartSec + s.sourceDurationSec;
  if (map) {
    const double timeline = seconds(map->timelineDuration());
    // The reported rate is the average over the clip: 6 s of source played in 4 s gives 1.5. An
    // empty timeline duration gives 1.0 instead of a division by zero.
    double ratio = timeline > 0 ? seconds(map->sourceDuration()) / timeline : 1.0;
    // NaN compares false with everything, so it needs its own test to end up at the minimum rate.
    if (std::isnan(ratio) || ratio < SpeedSpec::minimumRate) ratio = SpeedSpec::minimumRate;
    if (ratio >= SpeedSpec::maximumRate) ratio = SpeedSpec::maximumRate;
    s.speedRate = ratio;
  } else {
    // The stored rate is reported as it is, without the clamping applied above.
    s.speedRate = clip.speed.rate;
  }
  s.hasSpeedRamp = hasRamp(clip.speed);
  s.speedRamp = speedRampSummary(clip);
  s.timelineStartSec = seconds(clip.timelineStart.cmTime());
  s.isEnabled = clip.isEnabled;
  if (clip.transitionToNext) {
    ClipTransitionSummary t;
    t.durationSec = seconds(clip.transitionToNext->cmTime());
    t.kind = std::string(rawValue(clip.transitionKind));
    if (clip.transitionAlignment)
      t.alignment = TransitionAlignmentSummary{clip.transitionAlignment->dx, clip.transitionAlignment->dy,
                                               clip.transitionAlignment->confidence};
    s.transition = std::move(t);
  }
  return s;
}

// Lists all keyframes, including those the clip doesn't show, and marks which are visible. Returns
// nullopt when there is no ramp.
std::optional<SpeedRampSummary> TamrinMCPAdapter::speedRampSummary(const VideoClip& clip) const {
  if (!hasRamp(clip.speed)) return std::nullopt;
  const auto& ramp = *clip.speed.keyframes;
  // Flags are set by index, so visibleKeyframes must number keys in the same order as keyframes().
  // With four keys of which 1 and 2 are visible, the flags are false, true, true, false.
  std::vector<bool> visible(ramp.count(), false);
  for (const auto& [index, key] : ramp.visibleKeyframes(clip.duration.cmTime())) visible[index] = true;
  SpeedRampSummary summary;
  summary.fallbackRate = clip.speed.rate;
  const auto& keys = ramp.keyframes();
  for (std::size_t i = 0; i < keys.size(); ++i)
    summary.points.push_back(
        {seconds(keys[i].time.cmTime()), keys[i].value, std::string(rawValue(keys[i].easing)), visible[i]});
  return summary;
}

// A missing or negative offset becomes 0. A missing limit stays empty and means all remaining
// tracks.
TamrinMCPAdapter::Content TamrinMCPAdapter::listTimeline(const platform::MCPValue& arguments) const {
  const std::int64_t offset = std::max<std::int64_t>(0, integerArgument(arguments, "offset").value_or(0));
  return jsonContent(timelineResponse(offset, integerArgument(arguments, "limit")).text());
}

// Pages by track, not by clip. With 5 tracks, offset 3 and limit 10 return tracks 3 and 4; offset
// 9 returns none. trackCount is the full total either way, so a caller can tell when it has
// reached the end.
TimelineResponse TamrinMCPAdapter::timelineResponse(std::int64_t offset, std::optional<std::int64_t> limit) const {
  const auto& project = vizi_.project();
  const auto& tracks = project.tracks;
  TimelineResponse response;
  response.project = project.name;
  response.trackCount = static_cast<std::int64_t>(tracks.size());
  response.offset = offset;
  // Negative numbers are raised to 0 before the cast, since they would otherwise become huge
  // unsigned values.
  const std::size_t first = std::min<std::size_t>(tracks.size(), static_cast<std::size_t>(std::max<std::int64_t>(0, offset)));
  std::size_t last = tracks.size();
  // Limiting the count to last - first before adding keeps first + limit from overflowing for a
  // very large limit.
  if (limit) last = first + std::min<std::size_t>(last - first, static_cast<std::size_t>(std::max<std::int64_t>(0, *limit)));
  for (std::size_t i = first; i < last; ++i) response.tracks.push_back(trackSummary(tracks[i]));
  return response;
}

// The selected id and clip are set only when present, so an empty selection still gives a valid
// reply with the playhead position.
SelectionResponse TamrinMCPAdapter::selectionResponse() const {
  SelectionResponse response;
  if (const auto primary = vizi_.selectedClipID()) response.selectedClipID = primary->uuidString();
  for (const auto& id : vizi_.orderedSelectedClipIDs(InspectorBatchDomain::anyClip, std::nullopt))
    response.selectedClipIDs.push_back(id.uuidString());
  if (const auto clip = vizi_.selectedClip()) response.clip = clipSummary(*clip);
  response.playheadSec = seconds(vizi_.playback().currentTime.value());
  return response;
}

ProjectResponse TamrinMCPAdapter::projectResponse() const {
  const auto& project = vizi_.project();
  ProjectResponse r;
  r.name = project.name;
  r.renderWidth = project.renderWidth();
  r.renderHeight = project.renderHeight();
  r.fps = project.fps;
  r.ntsc = project.ntsc;
  r.frameRate = vizi_.frameRate();
  r.frameDurationSec = seconds(vizi_.frameDuration());
  r.timescale = project.timescale;
  r.deliveryTarget = std::string(rawValue(project.deliveryTarget));
  r.totalDurationSec = seconds(CompositionPlan::composedDuration(CompositionPlan::DurationKey(project)));
  // One track with a clip is enough; tracks without clips leave the project empty, although
  // trackCount still includes them.
  const bool anyClip =
      std::any_of(project.tracks.begin(), project.tracks.end(), [](const VideoTrack& t) { return !t.clips.empty(); });
  r.isEmpty = !anyClip;
  // Wider than the opposite of isEmpty: a project with only a title has isEmpty true and
  // hasRenderableContent true.
  r.hasRenderableContent = anyClip || !project.titles.empty() || !project.stickers.empty() || !project.captions.empty();
  r.trackCount = static_cast<std::int64_t>(project.tracks.size());
  return r;
}

// Copies the last output and last error whether or not an export is running, so they must be read
// together with the running flag. The kind and output stay unset when the controller has none.
ExportStatusResponse TamrinMCPAdapter::exportStatusResponse() const {
  auto& exporter = vizi_.exportController();
  ExportStatusResponse r;
  r.running = exporter.isExporting.value();
  if (const auto kind = exporter.exportKind.value())
    r.kind = *kind == ExportController::ExportKind::movie ? "movie" : "frame";
  r.progress = exporter.exportProgress.value();
  r.eta = exporter.exportETA.value();
  if (const auto& url = exporter.lastExportURL.value()) r.lastOutput = url->string();
  r.lastError = exporter.lastExportError.value();
  return r;
}

// The count comes from the captions in the project, while the running flag and error come from the
// generator, so captions can be present during a new run or after a failed one.
CaptionStatusResponse TamrinMCPAdapter::captionStatusResponse() const {
  CaptionStatusResponse r;
  r.running = vizi_.caption.isGeneratingCaptions.value();
  r.hasCaptions = vizi_.hasCaptions();
  r.segmentCount = static_cast<std::int64_t>(vizi_.project().captions.size());
  r.lastError = vizi_.caption.lastCaptionError.value();
  return r;
}

// Returns nullopt when the project has no beat grid, which keeps that case distinct from a grid
// with zero values.
std::optional<BeatResponse> TamrinMCPAdapter::beatResponse() const {
  const auto& grid = vizi_.project().beatGrid;
  if (!grid) return std::nullopt;
  return BeatResponse{grid->bpm, seconds(grid->offset.cmTime()), grid->beatsPerBar};
}

// The list comes from BuiltInLookLibrary, while prepareApplyLook and applyLook search LUTLibrary,
// so the two need to stay in step for listed looks to be applicable.
TamrinMCPAdapter::Content TamrinMCPAdapter::listLooks() const {
  LookListResponse response;
  for (const auto& look : BuiltInLookLibrary::builtIn()) response.looks.push_back({look.filename, look.name});
  return jsonContent(response.text());
}

}  // namespace tamrin

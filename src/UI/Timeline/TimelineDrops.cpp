/*
 * Handles a file drop in two steps: accept fixes the document epoch, time and track, and a
 * completion function later checks that epoch and passes the files to the matching import or add
 * operation. Nothing is stored here between the steps; the caller keeps the Drop. The empty-lane
 * buttons open the panels for the same lanes by click.
 */
#include "UI/Timeline/TimelineDrops.h"

#include <cmath>

#include "Editor/ViziState.h"
#include "Engine/Remux/ImportRemuxing.h"
#include "Localization/L10n.h"

namespace tamrin {

namespace {

// No index, a negative one and one past the last track all count as not an overlay, so a true
// result also proves that the index can be used.
bool isOverlayTrack(const VideoProject& project, std::optional<int> trackIndex) {
  return trackIndex && *trackIndex >= 0 && static_cast<std::size_t>(*trackIndex) < project.tracks.size() &&
         project.tracks[static_cast<std::size_t>(*trackIndex)].isOverlay;
}

}  // namespace

std::optional<TimelineDrops::Drop> TimelineDrops::accept(const ViziState& state, double x, double pps,
                                                         std::optional<int> trackIndex) {
  if (!(pps > 0)) return std::nullopt;
  const double seconds = x / pps;
  // An infinite quotient becomes 0 too. With x 150 and pps 50 the drop lands at 3 s.
  const double time = seconds >= 0 && std::isfinite(seconds) ? seconds : 0;
  return Drop{state.currentDocumentReplacementEpoch(),
              platform::CMTimeMakeWithSeconds(time, state.project().timescale), trackIndex};
}

void TimelineDrops::setTargeted(std::optional<int>& targetLane, int lane, bool targeted) {
  if (targeted) {
    targetLane = lane;
  } else if (targetLane == lane) {
    // Only the lane that is still lit can clear itself: after entering lane 2, a late leave from
    // lane 1 changes nothing.
    targetLane.reset();
  }
}

void TimelineDrops::completeVideoDrop(ViziState& state, const Drop& drop, const std::vector<std::filesystem::path>& urls,
                                      const MediaOfDrop& mediaOf) {
  // Compared before mediaOf runs, so files dropped on a replaced document are not even searched.
  if (state.currentDocumentReplacementEpoch() != drop.epoch || !mediaOf) return;
  auto media = mediaOf(urls);
  if (media.empty()) return;
  const auto& project = state.project();
  const bool targetIsOverlay = isOverlayTrack(project, drop.trackIndex);
  // Clips on overlay tracks count as well, since the loop looks at the kind alone.
  bool hasVideoContent = false;
  for (const auto& track : project.tracks) {
    hasVideoContent = hasVideoContent || (track.kind == VideoTrack::Kind::video && !track.clips.empty());
  }
  auto remuxer = std::make_shared<DefaultImportRemuxer>();
  // A drop on the base lane of a project without video clips goes to importClips, as does one
  // without a track. Once there is a video clip, or when the target is an overlay, the files are
  // added to the track they were dropped on.
  if (drop.trackIndex && (hasVideoContent || targetIsOverlay)) {
    state.addVideoClips(std::move(media), *drop.trackIndex, drop.time, std::move(remuxer));
  } else {
    state.importClips(std::move(media), std::move(remuxer), drop.time);
  }
}

void TimelineDrops::completeAudioDrop(ViziState& state, const Drop& drop, const std::vector<std::filesystem::path>& urls) {
  if (state.currentDocumentReplacementEpoch() != drop.epoch || urls.empty()) return;
  if (drop.trackIndex) {
    state.addAudioClips(urls, *drop.trackIndex, drop.time);
  } else {
    state.addAudioClips(urls, std::optional<platform::CMTime>(drop.time));
  }
}

// The text is settled when the button is made, but the press looks the track up again, so a track
// that has since gone or is no longer an overlay opens the import panel. The state is held by
// reference and must outlive the button.
TimelineDrops::EmptyLaneButton TimelineDrops::videoLaneButton(ViziState& state, std::optional<int> trackIndex,
                                                              bool isBase) {
  const bool importsFootage = isBase || !trackIndex;
  std::string text = importsFootage ? L10n::tr("Drop video here, or click to import", {}, "Video lane drop target")
                                    : L10n::tr("Drop video here (overlay)", {}, "Video lane drop target");
  return {"film.stack", std::move(text), [&state, trackIndex] {
            if (isOverlayTrack(state.project(), trackIndex)) {
              state.presentVideoPanel(*trackIndex);
            } else {
              state.presentImportPanel();
            }
          }};
}

TimelineDrops::EmptyLaneButton TimelineDrops::audioLaneButton(ViziState& state, std::optional<int> trackIndex) {
  return {"waveform.badge.plus", L10n::tr("Drop audio here, or click to add", {}, "Audio lane drop target"),
          [&state, trackIndex] { state.presentAudioPanel(trackIndex); }};
}

}  // namespace tamrin

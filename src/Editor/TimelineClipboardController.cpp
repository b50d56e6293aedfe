/*
 * Copies, pastes and duplicates the selected clip. Copying keeps the clip with its track's kind
 * and overlay flag, since the original track may be gone by the time of the paste. Paste and
 * duplicate differ only in the clip they take and the time they choose; both end in insertClone,
 * which finds or makes a fitting track, stores the changed project and selects the new clip.
 * Duplicating leaves the copied clip untouched.
 */
#include "Editor/TimelineClipboardController.h"

#include <algorithm>

#include "Editor/ProjectLookup.h"
#include "Engine/Timeline/AudioTrackOps.h"
#include "Engine/Timeline/TimeMath.h"
#include "Engine/Timeline/TimelineOps.h"
#include "Localization/L10n.h"

namespace tamrin {

using platform::CMTime;

namespace {
constexpr std::string_view statusComment = "Clipboard status";
std::string status(std::string_view english) { return L10n::tr(english, {}, statusComment); }
}  // namespace

// A selected id that is no longer in the project counts as no selection.
std::optional<TimelineClipboardController::SelectedContext> TimelineClipboardController::selectedContext(
    const TimelineClipboardHost& host) {
  const auto selected = host.selectedClipID();
  if (!selected) return std::nullopt;
  const VideoProject& project = host.project();
  const auto where = ProjectLookup::locate(project, *selected);
  if (!where) return std::nullopt;
  const auto& track = project.tracks[static_cast<std::size_t>(where->trackIndex)];
  return SelectedContext{track.clips[where->clipIndex], track.kind, track.isOverlay};
}

void TimelineClipboardController::copySelected() {
  if (!host) return;
  auto context = selectedContext(*host);
  if (!context) {
    host->setStatusMessage(status("Select a clip to copy"));
    return;
  }
  // The clipboard holds its own clip, so a paste still works after the original has been edited or
  // deleted.
  copiedClip_ = std::move(context->clip);
  copiedKind_ = context->kind;
  copiedFromOverlay_ = context->isOverlay;
  host->setStatusMessage(status("Copied clip"));
}

void TimelineClipboardController::paste() {
  if (!host) return;
  if (!copiedClip_) {
    host->setStatusMessage(status("Nothing to paste"));
    return;
  }
  // The playhead can stand between two frames, so the paste position is put on the project's frame
  // grid.
  const CMTime at = TimeMath::roundToFrame(host->playback().currentTime.value(), host->project().frameDuration());
  insertClone(*copiedClip_, copiedKind_.value_or(VideoTrack::Kind::video), copiedFromOverlay_, at,
              status("Pasted clip"), *host);
}

void TimelineClipboardController::duplicateSelected() {
  if (!host) return;
  const auto context = selectedContext(*host);
  if (!context) {
    host->setStatusMessage(status("Select a clip to duplicate"));
    return;
  }
  // The duplicate starts where the original ends: a clip at 2 s lasting 3 s gets its duplicate at
  // 5 s.
  const CMTime end = context->clip.timelineStart.cmTime() + context->clip.duration.cmTime();
  insertClone(context->clip, context->kind, context->isOverlay, end, status("Duplicated clip"), *host);
}

void TimelineClipboardController::insertClone(const VideoClip& clip, VideoTrack::Kind kind, bool isOverlay,
                                              const CMTime& at, const std::string& statusText,
                                              TimelineClipboardHost& host) {
  VideoClip clone = TimelineOps::clipboardClone(clip, at);
  // The track and the clip are added to a local copy, so the host receives both in one setProject
  // call and never sees a new track without its clip.
  VideoProject project = host.project();
  int trackIndex = 0;
  if (kind == VideoTrack::Kind::audio) {
    auto ensured = AudioTrackOps::ensureAudioTrack(project);
    project = std::move(ensured.project);
    trackIndex = ensured.index;
  } else {
    const auto& tracks = project.tracks;
    // The first video track with the same overlay flag is taken, even if it already holds clips at
    // that time; placing the clip is left to addClip.
    const auto found = std::find_if(tracks.begin(), tracks.end(), [&](const VideoTrack& t) {
      return t.kind == VideoTrack::Kind::video && t.isOverlay == isOverlay;
    });
    if (found != tracks.end()) {
      trackIndex = static_cast<int>(found - tracks.begin());
    } else {
      VideoTrack track;
      track.id = platform::UUID::random();
      track.kind = VideoTrack::Kind::video;
      track.isOverlay = isOverlay;
      if (isOverlay) {
        // The index is read before the push: with three tracks, the new one gets index 3 and the
        // others keep theirs.
        trackIndex = static_cast<int>(project.tracks.size());
        project.tracks.push_back(std::move(track));
      } else {
        // A plain video lane goes underneath everything else.
        project.tracks.insert(project.tracks.begin(), std::move(track));
        trackIndex = 0;
      }
    }
  }
  // The id is saved first because the clone is moved away on the next line.
  const platform::UUID cloneID = clone.id;
  host.setProject(TimelineOps::addClip(std::move(clone), project, trackIndex));
  if (kind == VideoTrack::Kind::audio) host.setClipTab(ClipTab::audio);
  // Selected only after the project is set, so that the id already belongs to a clip the host
  // knows.
  host.setSelectedClipID(cloneID);
  host.setStatusMessage(statusText);
}

}  // namespace tamrin

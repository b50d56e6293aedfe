/*
 * Switches track flags, answers questions about the track list, adds and removes tracks, enables
 * clips and moves clips into picture-in-picture. The flag methods all end in toggleTrackFlag or
 * trackFlag, which check the index, so callers may pass any number or none. Larger edits are built
 * on a separate project value and stored with one setProject call, and the selection and status
 * are brought into line afterwards.
 */
#include <algorithm>
#include <cmath>

#include "Editor/ViziState.h"
#include "Engine/Timeline/TimelineOps.h"
#include "Engine/Timeline/TrackOps.h"
#include "Localization/L10n.h"

namespace tamrin {

using platform::UUID;

namespace {

constexpr std::string_view trackComment = "Track status";
constexpr std::string_view enableComment = "Clip enable status";
constexpr std::string_view pipComment = "Picture-in-Picture status";

bool isOverlayVideo(const VideoTrack& t) { return t.kind == VideoTrack::Kind::video && t.isOverlay; }

}  // namespace

// --- Track switches and queries -------------------------------------------------------------------

std::optional<int> ViziState::firstTrack(VideoTrack::Kind kind) const {
  // Searches in track order, so the lowest index wins: with audio tracks at 1 and 2, asking for
  // audio gives 1.
  const auto& tracks = project().tracks;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    if (tracks[i].kind == kind) return static_cast<int>(i);
  }
  return std::nullopt;
}

// The flag is a pointer to a bool member of VideoTrack, so one body serves mute, solo and hidden.
// A missing or out-of-range index makes no edit at all.
void ViziState::toggleTrackFlag(std::optional<int> index, bool VideoTrack::*flag) {
  if (!index || *index < 0 || static_cast<std::size_t>(*index) >= project().tracks.size()) return;
  modifyProject([&](VideoProject& p) {
    auto& track = p.tracks[static_cast<std::size_t>(*index)];
    track.*flag = !(track.*flag);
  });
}

bool ViziState::trackFlag(std::optional<int> index, bool VideoTrack::*flag) const {
  // A track that does not exist reads as not muted, not soloed and not hidden.
  if (!index || *index < 0 || static_cast<std::size_t>(*index) >= project().tracks.size()) return false;
  return project().tracks[static_cast<std::size_t>(*index)].*flag;
}

// The forms that take a kind act on the first track of that kind only; further tracks of the same
// kind are reached through the index forms below.
void ViziState::toggleTrackMute(VideoTrack::Kind kind) { toggleTrackFlag(firstTrack(kind), &VideoTrack::isMuted); }
void ViziState::toggleTrackSolo(VideoTrack::Kind kind) { toggleTrackFlag(firstTrack(kind), &VideoTrack::isSoloed); }
void ViziState::toggleTrackHidden(VideoTrack::Kind kind) { toggleTrackFlag(firstTrack(kind), &VideoTrack::isHidden); }
bool ViziState::trackIsMuted(VideoTrack::Kind kind) const { return trackFlag(firstTrack(kind), &VideoTrack::isMuted); }
bool ViziState::trackIsSoloed(VideoTrack::Kind kind) const { return trackFlag(firstTrack(kind), &VideoTrack::isSoloed); }
bool ViziState::trackIsHidden(VideoTrack::Kind kind) const { return trackFlag(firstTrack(kind), &VideoTrack::isHidden); }
void ViziState::toggleTrackMute(int trackIndex) { toggleTrackFlag(trackIndex, &VideoTrack::isMuted); }
void ViziState::toggleTrackSolo(int trackIndex) { toggleTrackFlag(trackIndex, &VideoTrack::isSoloed); }
void ViziState::toggleTrackHidden(int trackIndex) { toggleTrackFlag(trackIndex, &VideoTrack::isHidden); }
bool ViziState::trackIsMuted(int trackIndex) const { return trackFlag(trackIndex, &VideoTrack::isMuted); }
bool ViziState::trackIsSoloed(int trackIndex) const { return trackFlag(trackIndex, &VideoTrack::isSoloed); }
bool ViziState::trackIsHidden(int trackIndex) const { return trackFlag(trackIndex, &VideoTrack::isHidden); }

bool ViziState::hasAudioClips() const {
  return std::any_of(project().tracks.begin(), project().tracks.end(),
                     [](const VideoTrack& t) { return t.kind == VideoTrack::Kind::audio && !t.clips.empty(); });
}

int ViziState::audioTrackCount() const { return static_cast<int>(audioTrackIndices().size()); }

// Returns places in the whole track list, in rising order, and not a numbering of audio tracks:
// video, audio, video, audio gives 1 and 3.
std::vector<int> ViziState::audioTrackIndices() const {
  std::vector<int> indices;
  const auto& tracks = project().tracks;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    if (tracks[i].kind == VideoTrack::Kind::audio) indices.push_back(static_cast<int>(i));
  }
  return indices;
}

// Overlay tracks are of the video kind and are counted too, so a base and two overlays give 3.
int ViziState::videoTrackCount() const {
  return static_cast<int>(std::count_if(project().tracks.begin(), project().tracks.end(),
                                        [](const VideoTrack& t) { return t.kind == VideoTrack::Kind::video; }));
}

int ViziState::overlayVideoTrackCount() const {
  return static_cast<int>(std::count_if(project().tracks.begin(), project().tracks.end(), isOverlayVideo));
}

bool ViziState::hasOverlayClips() const {
  return std::any_of(project().tracks.begin(), project().tracks.end(),
                     [](const VideoTrack& t) { return isOverlayVideo(t) && !t.clips.empty(); });
}

// --- Track list -----------------------------------------------------------------------------------

void ViziState::addVideoTrack() {
  if (TrackOps::baseVideoTrackIndex(project())) {
    setProject(TrackOps::appendVideoTrack(project(), true).project);
  } else {
    modifyProject([](VideoProject& p) {
      VideoTrack base;
      base.id = UUID::random();
      base.kind = VideoTrack::Kind::video;
      // With no base track, the new one goes in front of all others, so every existing track index
      // moves up by one and indices held from before are stale.
      p.tracks.insert(p.tracks.begin(), std::move(base));
    });
  }
  // Counted after the edit, so the number includes the new track: going from one video track to
  // two reports 2.
  setStatusMessage(L10n::trf("Added video track %lld", std::nullopt, {static_cast<std::int64_t>(videoTrackCount())},
                             trackComment));
}

void ViziState::addAudioTrack() {
  setProject(TrackOps::appendAudioTrack(project()).project);
  setStatusMessage(L10n::trf("Added audio track %lld", std::nullopt, {static_cast<std::int64_t>(audioTrackCount())},
                             trackComment));
}

void ViziState::removeTrack(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= project().tracks.size()) return;
  std::set<UUID> removed;
  // The ids are gathered while the track is still in the project, because the selection has to be
  // cleared of them once it is gone.
  for (const auto& c : project().tracks[static_cast<std::size_t>(index)].clips) removed.insert(c.id);
  VideoProject next = TrackOps::removeTrack(index, project());
  // A refused removal is recognised by the track count not having dropped. It has to be tested
  // before setProject, so that a refusal changes neither project nor selection.
  if (next.tracks.size() >= project().tracks.size()) {
    setStatusMessage(L10n::tr("Can't remove the base video track", {}, trackComment));
    return;
  }
  setProject(std::move(next));
  // Both the last selected clip and the selected set are purged, so neither keeps an id from the
  // removed track. Clips selected on other tracks stay selected.
  if (lastSelectedClipID_ && removed.contains(*lastSelectedClipID_)) lastSelectedClipID_.reset();
  auto kept = selectedClipIDs();
  std::erase_if(kept, [&](const UUID& id) { return removed.contains(id); });
  setSelectedClipIDs(std::move(kept));
  setStatusMessage(L10n::tr("Removed track", {}, trackComment));
}

// --- Enabling -------------------------------------------------------------------------------------

bool ViziState::selectedClipIsEnabled() const {
  const auto c = selectedClip();
  // With nothing selected the answer is true.
  return c ? c->isEnabled : true;
}

void ViziState::toggleInspectorSelectedClipsEnabled() {
  if (!selectedClipID()) {
    setStatusMessage(L10n::tr("Select a clip first", {}, enableComment));
    return;
  }
  const auto count = static_cast<std::int64_t>(selectedClipIDs().size());
  // Read once, before the edit, from the single selected clip. Every clip in the batch then gets
  // the same new value and is not flipped on its own: if that clip is enabled, a mixed selection
  // ends up all disabled.
  const bool wasEnabled = selectedClipIsEnabled();
  const bool enable = !wasEnabled;
  if (!mutateInspectorSelectedClips(InspectorBatchDomain::anyClip, std::nullopt,
                                    [&](VideoClip& c) { c.isEnabled = enable; })) {
    // When the batch edit reports false, no success message is written over whatever status is
    // there.
    return;
  }
  if (count > 1) {
    setStatusMessage(wasEnabled ? L10n::trf("Disabled %lld selected clips", std::nullopt, {count}, enableComment)
                                : L10n::trf("Enabled %lld selected clips", std::nullopt, {count}, enableComment));
  } else {
    setStatusMessage(wasEnabled ? L10n::tr("Clip disabled", {}, enableComment)
                                : L10n::tr("Clip enabled", {}, enableComment));
  }
}

// --- Picture-in-picture ---------------------------------------------------------------------------

void ViziState::applyDefaultPiPInset(VideoClip& clip) {
  // Read through the const accessor, so the mutable one is used only once the clip is known to
  // need the inset.
  const ClipTransform& t = std::as_const(clip).transform();
  // A clip keeps its framing only if it has both a fit mode and a scale other than 1. Fill at 0.5
  // is kept; fill at 1.0 gets the inset, and so does none at 0.5. The small tolerance treats a
  // scale like 1.0000001 as 1.
  if (t.fitMode != ClipTransform::FitMode::none && std::abs(t.scale - 1.0) > 1e-6) return;
  ClipTransform& inset = clip.transform();
  inset.fitMode = ClipTransform::FitMode::fill;
  inset.scale = 0.35;
  inset.offsetX = 0.32;
  inset.offsetY = 0.32;
}

// Uses the first overlay video track, or appends one at the end of the list, where it leaves the
// indices of the other tracks unchanged.
void ViziState::insertIntoOverlayTrack(VideoProject& project, const VideoClip& clip) {
  const auto& tracks = project.tracks;
  auto found = std::find_if(tracks.begin(), tracks.end(), isOverlayVideo);
  int index = static_cast<int>(found - tracks.begin());
  if (found == tracks.end()) {
    VideoTrack overlay;
    overlay.id = UUID::random();
    overlay.kind = VideoTrack::Kind::video;
    overlay.isOverlay = true;
    project.tracks.push_back(std::move(overlay));
    // The position computed above came from the search before the append; the iterator itself must
    // not be used after push_back, which may move the tracks.
    index = static_cast<int>(project.tracks.size() - 1);
  }
  project = TimelineOps::addClip(clip, project, index);
}

// Every move is made on one copy that is stored once at the end, so several clips go over in a
// single project change.
void ViziState::makeSelectedClipOverlay() {
  VideoProject copy = project();
  std::int64_t moved = 0;
  for (const auto& id : orderedSelectedClipIDs(InspectorBatchDomain::videoOnly, std::nullopt)) {
    std::optional<VideoClip> taken;
    for (auto& track : copy.tracks) {
      // Clips already on an overlay are not found here, so they are neither moved again nor
      // counted.
      if (track.kind != VideoTrack::Kind::video || track.isOverlay) continue;
      const auto& clips = std::as_const(track.clips);
      const auto at = std::find_if(clips.begin(), clips.end(), [&](const VideoClip& c) { return c.id == id; });
      if (at == clips.end()) continue;
      // Copied out before the erase, which makes the iterator invalid.
      taken = *at;
      track.clips.erase(at);
      break;
    }
    if (!taken) continue;
    applyDefaultPiPInset(*taken);
    // Called only after the loop over copy.tracks has ended, since it may append a track and then
    // replaces the whole project value.
    insertIntoOverlayTrack(copy, *taken);
    ++moved;
  }
  // Nothing was moved, so the copy is thrown away and the project is not set.
  if (moved == 0) {
    setStatusMessage(L10n::tr("Select a base video clip to make it PiP", {}, pipComment));
    return;
  }
  setProject(std::move(copy));
  setStatusMessage(moved == 1 ? L10n::tr("Moved to Picture-in-Picture", {}, pipComment)
                              : L10n::trf("Moved %lld clips to Picture-in-Picture", std::nullopt, {moved}, pipComment));
}

}  // namespace tamrin

/*
 * Copies the look of one video clip onto others, and sets the canvas size and the fit mode of
 * clips. A copy fills styleClipboard_, which both pastes need, so a paste before any copy ends in
 * a status message and no edit. Each edit builds a complete new project, hands it to setProject
 * once and then reports in the status line. Only tracks of the video kind are touched.
 */
#include "Editor/ViziState.h"
#include "Localization/L10n.h"

namespace tamrin {

namespace {

constexpr std::string_view styleComment = "Clip style status";
constexpr std::string_view canvasComment = "Canvas status";
constexpr std::string_view framingComment = "Clip framing status";

// Goes by track kind alone, so overlay lanes count too: 3 clips on a base lane, 2 on an overlay
// and 4 on an audio track give 5.
std::size_t videoClipCount(const VideoProject& project) {
  std::size_t count = 0;
  for (const auto& track : project.tracks) {
    if (track.kind == VideoTrack::Kind::video) count += track.clips.size();
  }
  return count;
}

// Reaches every clip through the mutable index, so each one counts as touched even when edit
// changes nothing. Use it for edits meant for all video clips; setAspectPreset looks through a
// const view first for that reason.
void forEachVideoClip(VideoProject& project, const std::function<void(VideoClip&)>& edit) {
  for (auto& track : project.tracks) {
    if (track.kind != VideoTrack::Kind::video) continue;
    for (std::size_t i = 0; i < track.clips.size(); ++i) edit(track.clips[i]);
  }
}

// The checks both pastes make first, in this order; false (with the status set) when one fails.
bool pasteCanStart(bool hasStyle, const ClipStyleComponents& components, ViziState& state) {
  if (!hasStyle) {
    state.setStatusMessage(L10n::tr("Copy a clip's style first", {}, styleComment));
    return false;
  }
  if (components.empty()) {
    state.setStatusMessage(L10n::tr("Pick at least one style component", {}, styleComment));
    return false;
  }
  return true;
}

}  // namespace

// --- Clip style copy and paste --------------------------------------------------------------------

void ViziState::copySelectedClipStyle() {
  const auto source = selectedClip();
  if (!source || selectedClipTrackKind() != VideoTrack::Kind::video) {
    setStatusMessage(L10n::tr("Select a video clip to copy its style", {}, styleComment));
    return;
  }
  // Replaces any earlier copy. The selection was checked above, so a failed copy leaves the
  // previous style ready to paste.
  styleClipboard_.emplace(*source);
  styleClipboardSource_ = selectedClipName();
  setStatusMessage(L10n::trf("Copied style from %@", std::nullopt, {*styleClipboardSource_}, styleComment));
}

void ViziState::pasteStyleToAllClips(const ClipStyleComponents& components) {
  if (!pasteCanStart(styleClipboard_.has_value(), components, *this)) return;
  // Counts all video clips in the project, including the one the style came from if it is still
  // there, and not just those whose look changes.
  const auto count = static_cast<std::int64_t>(videoClipCount(project()));
  setProject(ClipStyleOps::applyToAllVideoClips(*styleClipboard_, components, project()));
  setStatusMessage(count == 1 ? L10n::tr("Applied style to 1 clip", {}, styleComment)
                              : L10n::trf("Applied style to %lld clips", std::nullopt, {count}, styleComment));
}

void ViziState::pasteStyleToLane(const ClipStyleComponents& components) {
  if (!pasteCanStart(styleClipboard_.has_value(), components, *this)) return;
  // The lane is the track holding the selected clip. With no selection or no track found, lane is
  // empty, and the test below must check that before it uses the index.
  const auto selected = selectedClipID();
  const auto lane = selected ? trackIndex(*selected) : std::nullopt;
  if (!lane || project().tracks[static_cast<std::size_t>(*lane)].kind != VideoTrack::Kind::video) {
    setStatusMessage(L10n::tr("Select a clip on the target video lane", {}, styleComment));
    return;
  }
  const auto count = static_cast<std::int64_t>(project().tracks[static_cast<std::size_t>(*lane)].clips.size());
  setProject(ClipStyleOps::applyToLane(*styleClipboard_, components, *lane, project()));
  setStatusMessage(count == 1
                       ? L10n::tr("Applied style to 1 clip on this lane", {}, styleComment)
                       : L10n::trf("Applied style to %lld clips on this lane", std::nullopt, {count}, styleComment));
}

// --- Canvas aspect and fit ------------------------------------------------------------------------

std::optional<AspectPreset> ViziState::currentAspectPreset() const {
  return matchingAspectPreset(project().renderWidth(), project().renderHeight());
}

void ViziState::setAspectPreset(AspectPreset preset) {
  const PresetSize target = size(preset);
  VideoProject copy = project();
  // Compared before the setters overwrite the old size. Choosing the preset already in use
  // therefore leaves clips at "Original" alone, while a real change of size moves them to fill and
  // keeps any other mode.
  const bool changed = copy.renderWidth() != target.width || copy.renderHeight() != target.height;
  copy.setRenderWidth(target.width);
  copy.setRenderHeight(target.height);
  if (changed) {
    for (auto& track : copy.tracks) {
      if (track.kind != VideoTrack::Kind::video) continue;
      for (std::size_t i = 0; i < track.clips.size(); ++i) {
        // Only clips still at "Original" are touched, so unchanged ones stay shared.
        if (std::as_const(track.clips)[i].transform().fitMode == ClipTransform::FitMode::none) {
          track.clips[i].transform().fitMode = ClipTransform::FitMode::fill;
        }
      }
    }
  }
  setProject(std::move(copy));
  setStatusMessage(L10n::trf("Canvas %@", std::nullopt, {displayName(preset)}, canvasComment));
}

void ViziState::fitAllClips(ClipTransform::FitMode mode) {
  VideoProject copy = project();
  // Overwrites the mode of every video clip, including modes chosen clip by clip, whereas
  // setAspectPreset replaces only none.
  forEachVideoClip(copy, [&](VideoClip& c) { c.transform().fitMode = mode; });
  setProject(std::move(copy));
  setStatusMessage(mode == ClipTransform::FitMode::none
                       ? L10n::tr("Clips set to Original", {}, framingComment)
                       : L10n::trf("Clips set to %@", std::nullopt, {displayName(mode)}, framingComment));
}

}  // namespace tamrin

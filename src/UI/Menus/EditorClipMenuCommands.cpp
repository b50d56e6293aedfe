/*
 * Builds the Clip menu as one flat list of rows, with the cut-interval picker as its submenu. Each
 * build first takes a snapshot of the selection, markers and running analyses, which decides
 * titles and enablement. The actions do not use that snapshot: they ask the editor state or its
 * controllers again when they run, so a selection changed since the build is still handled
 * correctly. A new row that depends on state should keep this split.
 */
#include "UI/Menus/EditorClipMenuCommands.h"

#include <algorithm>

#include "Editor/ViziState.h"
#include "Localization/L10n.h"
#include "UI/Menus/OptionalCommand.h"

namespace tamrin {
namespace {

std::string tr(std::string_view key) { return L10n::tr(key, {}, "Clip menu"); }
// Both titles are complete keys, so each is translated as a whole and not pieced together from a
// name and "On" or "Off".
std::string toggleTitle(bool on, std::string_view whenOn, std::string_view whenOff) {
  return L10n::tr(on ? whenOn : whenOff, {}, "Clip menu toggle");
}

using Entry = MenuEntry;

// Looks at tracks of every kind, so a single audio clip is enough to allow captions to be
// generated.
bool hasTimelineClips(const VideoProject& project) {
  return std::any_of(project.tracks.begin(), project.tracks.end(), [](const auto& t) { return !t.clips.empty(); });
}

// The picker of group 13: one checkable row per interval, once the beat controller has them.
template <class S>
Entry cutIntervalPicker(S& state) {
  const std::string title = L10n::tr("Cut Interval", {}, "Clip menu picker");
  auto label = [](std::string_view key) { return L10n::tr(key, {}, "Beat cut interval"); };
  constexpr std::string_view labels[] = {"Every Beat", "Every 2nd Beat", "Every Bar"};
  std::vector<Entry> choices;
  // The test is made at compile time and works because `S` is a template parameter: the branch not
  // taken is never instantiated, so it may name members that the state lacks. In an ordinary
  // function both branches would have to compile.
  if constexpr (requires { state.beatCutInterval(); typename std::remove_cvref_t<decltype(state.beat)>::BeatCutInterval; }) {
    using Interval = typename std::remove_cvref_t<decltype(state.beat)>::BeatCutInterval;
    // The order must match `labels`, since the index alone pairs them: i = 1 joins "Every 2nd
    // Beat" to `everySecond`. Adding an interval means extending both arrays and the loop's bound
    // of 3.
    constexpr Interval cases[] = {Interval::everyBeat, Interval::everySecond, Interval::perBar};
    for (std::size_t i = 0; i < 3; ++i) {
      // A copy for this pass of the loop, captured by value, so each row sets its own interval.
      const Interval interval = cases[i];
      choices.push_back(Entry::choice(label(labels[i]), state.beatCutInterval() == interval,
                                      [&state, interval] { state.setBeatCutInterval(interval); }));
    }
  } else {
    // These rows keep the menu's form but are unchecked and have an empty action, which
    // `MenuBarBinder` skips when the row is triggered.
    for (const auto key : labels) choices.push_back(Entry::choice(label(key), false, {}));
  }
  return Entry::submenu(title, std::move(choices));
}

}  // namespace

// Unlike the File and Edit menus, these rows are not passed through a step that makes their keys
// act in every window. That matters for bare keys such as j, k, l and space.
MenuDescription EditorClipMenuCommands::menu() {
  return {L10n::tr("Clip", {}, "Clip menu title"), [this] { return entries(); }};
}

std::vector<MenuEntry> EditorClipMenuCommands::entries() {
  ViziState& s = state_;
  const VideoProject& project = s.project();
  const bool hasSelection = s.selectedClipID().has_value();
  const std::size_t selectionCount = s.selectedClipIDs().size();
  const auto primary = s.selectedClip();
  // Without a primary clip the title falls back to the "Disable" wording; the row itself is then
  // disabled if nothing is selected.
  const bool primaryEnabled = primary ? primary->isEnabled : true;
  // Serves the enablement of the two transition rows below. The remove action asks for the list
  // again, because the selection may have changed by the time it runs.
  const auto videoSelection = s.orderedSelectedClipIDs(InspectorBatchDomain::videoOnly, std::nullopt);
  const bool hasMarkers = !project.markers.empty();
  const bool generatingCaptions = s.caption.isGeneratingCaptions.value();
  const bool stabilizing = s.stabilization.isStabilizing.value();
  const bool detectingTempo = TAMRIN_OPTIONAL_VALUE(s, o.beat.isDetectingBPM.value(), false);
  // Chooses wording only: one selected clip gives "Add Cross-Dissolve", two or more give "Add
  // Cross-Dissolves".
  const bool plural = selectionCount >= 2;

  std::vector<Entry> e;
  // Takes the row by value and moves it into the list, so the groups below read as plain sequences
  // and their order is the order in the menu.
  auto add = [&e](Entry entry) { e.push_back(std::move(entry)); };
  auto separator = [&e] { e.push_back(Entry::separator()); };

  // 1. Transport
  add(Entry::command(tr("Play / Pause"), {"space"}, [&s] { s.playback().togglePlay(); }));
  add(Entry::command(tr("Shuttle Reverse"), {"j"}, [&s] { s.playback().shuttle(PlaybackShuttle::Command::reverse); }));
  add(Entry::command(tr("Shuttle Pause"), {"k"}, [&s] { s.playback().pause(); }));
  add(Entry::command(tr("Shuttle Forward"), {"l"}, [&s] { s.playback().shuttle(PlaybackShuttle::Command::forward); }));
  // The sign gives the direction. The frame duration is read when the key is pressed, so a change
  // to it needs no rebuild.
  add(Entry::command(tr("Step Forward"), {"right"}, [&s] { s.playback().stepFrame(1, s.frameDuration()); }));
  add(Entry::command(tr("Step Back"), {"left"}, [&s] { s.playback().stepFrame(-1, s.frameDuration()); }));
  separator();

  // 2. Cutting and timeline modes
  add(Entry::command(tr("Split at Playhead"), {"cmd+b"}, [&s] { s.timelineCuts.splitAtPlayhead(); }));
  add(Entry::command(tr("Split All Lanes at Playhead"), {"cmd+option+b"}, [&s] { s.timelineCuts.splitAllAtPlayhead(); }));
  // The title tells the mode at build time, while the action reads the mode again and flips
  // whatever holds then. The snapping and ripple rows work the same way.
  add(Entry::command(toggleTitle(s.bladeMode(), "Blade Tool: On", "Blade Tool: Off"), {"cmd+shift+b"},
                     [&s] { s.setBladeMode(!s.bladeMode()); }));
  add(Entry::command(toggleTitle(s.snapEnabled(), "Snapping: On", "Snapping: Off"), {"cmd+shift+n"},
                     [&s] { s.setSnapEnabled(!s.snapEnabled()); }));
  // `MenuBarBinder` turns the "delete" binding into both the Delete and the Backspace key. The
  // clips to delete are collected when the action runs.
  add(Entry::command(tr("Ripple Delete"), {"delete"}, [&s] {
    s.timelineDeletion.deleteSelected(true, s.orderedSelectedClipIDs(InspectorBatchDomain::anyClip, std::nullopt));
  }));
  add(Entry::command(toggleTitle(s.rippleEnabled(), "Ripple Trims: On", "Ripple Trims: Off"), {"cmd+r"},
                     [&s] { s.setRippleEnabled(!s.rippleEnabled()); }));
  add(Entry::command(tr("Close Gaps on Track"), {}, [&s] { s.timelineDeletion.closeGapsOnTrack(); }));
  separator();

  // 3. Selection and looks
  add(Entry::command(tr("Select Next Clip"), {"cmd+]"}, [&s] { s.selectClip(1); }));
  add(Entry::command(tr("Select Previous Clip"), {"cmd+["}, [&s] { s.selectClip(-1); }));
  add(Entry::command(tr("Apply Look LUT…"), {"cmd+l"}, [&s] { s.presentApplyLookPanel(); }));
  separator();

  // 4. Clipboard, style and enabling
  add(Entry::command(tr("Copy Clip"), {"cmd+option+c"}, [&s] { s.timelineClipboard.copySelected(); }, hasSelection));
  // Pasting depends on `canPaste`, not on a selection, so it can be enabled with no clip selected.
  add(Entry::command(tr("Paste Clip"), {"cmd+option+v"}, [&s] { s.timelineClipboard.paste(); }, s.canPaste()));
  add(Entry::command(tr("Duplicate Clip"), {"cmd+d"}, [&s] { s.timelineClipboard.duplicateSelected(); },
                     hasSelection));
  // Asks for a clip on a video track, so a selected audio clip leaves this row disabled.
  add(Entry::command(tr("Copy Clip Style"), {}, [&s] { s.copySelectedClipStyle(); },
                     s.selectedClipTrackKind() == VideoTrack::Kind::video));
  // Gathers every style component when the paste runs. It captures nothing, so both paste actions
  // can hold a copy of it.
  const auto allComponents = [] {
    const auto& all = allClipStyleComponents();
    return ClipStyleComponents(all.begin(), all.end());
  };
  add(Entry::command(tr("Paste Style to All Clips"), {}, [&s, allComponents] { s.pasteStyleToAllClips(allComponents()); },
                     s.canPasteStyle()));
  // No lane is passed to the call, so this row requires a selection in addition to a copied style;
  // pasting to all clips does not.
  add(Entry::command(tr("Paste Style to This Lane"), {}, [&s, allComponents] { s.pasteStyleToLane(allComponents()); },
                     s.canPasteStyle() && hasSelection));
  // The primary clip alone decides the verb, even in a mixed selection. With three clips selected
  // and the primary one disabled, the title is "Enable Selected Clips".
  const char* enableTitle = plural ? (primaryEnabled ? "Disable Selected Clips" : "Enable Selected Clips")
                                   : (primaryEnabled ? "Disable Clip" : "Enable Clip");
  add(Entry::command(tr(enableTitle), {"cmd+option+e"}, [&s] { s.toggleInspectorSelectedClipsEnabled(); },
                     hasSelection));
  separator();

  // 5. Transitions
  add(Entry::command(tr(plural ? "Add Cross-Dissolves" : "Add Cross-Dissolve"), {"cmd+t"},
                     [&s] { s.timelineTransitions.addCrossDissolveToSelected(); },
                     s.timelineTransitions.selectionHasOutgoingCutWithFrameRoom(videoSelection)));
  add(Entry::command(tr(plural ? "Remove Transitions" : "Remove Transition"), {"cmd+shift+t"}, [&s] {
    s.timelineTransitions.clearSelectedTransition(s.orderedSelectedClipIDs(InspectorBatchDomain::videoOnly, std::nullopt));
  }, s.timelineTransitions.selectionHasClearableTransition(videoSelection)));
  add(Entry::command(tr("Apply Transition to All Cuts"), {}, [&s] {
    // The kind to apply comes from the selected clip. The row has no enabled condition, so the
    // check is needed: with no selected clip nothing happens.
    if (const auto clip = s.selectedClip()) s.timelineTransitions.applyTransitionToAllCuts(clip->transitionKind);
  }));
  separator();

  // 6. Audio
  add(Entry::command(tr("Detach Audio"), {"cmd+shift+d"}, TAMRIN_OPTIONAL_COMMAND(s, o.detachAudioFromSelected())));
  add(Entry::command(tr("Mute Audio Track"), {"cmd+option+m"}, [&s] { s.toggleTrackMute(VideoTrack::Kind::audio); }));
  add(Entry::command(tr("Solo Audio Track"), {"cmd+option+s"}, [&s] { s.toggleTrackSolo(VideoTrack::Kind::audio); }));
  separator();

  // 7. Overlays and tracks
  add(Entry::command(tr("Make Picture-in-Picture"), {"cmd+option+p"}, [&s] { s.makeSelectedClipOverlay(); },
                     hasSelection));
  add(Entry::command(tr("Add Overlay (PiP)…"), {}, TAMRIN_OPTIONAL_COMMAND(s, o.presentOverlayPanel())));
  add(Entry::command(tr("Add Video Track"), {"cmd+option+n"}, [&s] { s.addVideoTrack(); }));
  add(Entry::command(tr("Add Audio Track"), {"cmd+option+a"}, [&s] { s.addAudioTrack(); }));
  separator();

  // 8. Keyframes
  add(Entry::command(tr("Add Keyframe at Playhead"), {"option+k"}, [&s] { s.addTransformKeyframeAtPlayhead(); }));
  // The volume and opacity rows are enabled by a selection; the transform row above has no such
  // condition.
  add(Entry::command(tr("Add Volume Keyframe at Playhead"), {"option+v"}, [&s] { s.addVolumeKeyframeAtPlayhead(); },
                     hasSelection));
  add(Entry::command(tr("Add Opacity Keyframe at Playhead"), {"option+o"}, [&s] { s.addOpacityKeyframeAtPlayhead(); },
                     hasSelection));
  separator();

  // 9. Source
  add(Entry::command(tr("Replace Clip Source…"), {}, TAMRIN_OPTIONAL_COMMAND(s, o.presentReplaceClipPanel()),
                     hasSelection));
  separator();

  // 10. Markers
  add(Entry::command(tr("Add Marker at Playhead"), {"option+m"},
                     [&s] { s.timelineMarkers.addMarkerAtPlayhead(MarkerKind::generic, ""); }));
  add(Entry::command(tr("Add Chapter Marker"), {}, [&s] { s.timelineMarkers.addMarkerAtPlayhead(MarkerKind::chapter, ""); }));
  // Any marker in the project enables this row, not just one at the playhead; the playhead's
  // position is not consulted here.
  add(Entry::command(tr("Remove Marker at Playhead"), {"shift+option+m"},
                     [&s] { s.timelineMarkers.removeMarkerAtPlayhead(); }, hasMarkers));
  add(Entry::command(tr("Clear All Markers"), {"option+control+m"}, [&s] { s.timelineMarkers.clearMarkers(); },
                     hasMarkers));
  add(Entry::command(tr("Next Marker"), {"option+."}, [&s] { s.timelineMarkers.jumpToNextMarker(); }));
  add(Entry::command(tr("Previous Marker"), {"option+,"}, [&s] { s.timelineMarkers.jumpToPreviousMarker(); }));
  add(Entry::command(tr("Mark Every Beat"), {}, [&s] { s.timelineMarkers.addMarkersFromBeats(); }));
  add(Entry::command(tr("Cut Clips at Markers"), {}, [&s] { s.timelineMarkers.cutClipsAtMarkers(); }));
  separator();

  // 11. Titles, captions and stabilization
  add(Entry::command(tr("Add Title"), {"cmd+y"}, [&s] { s.addTitle(); }));
  add(Entry::command(tr("Add Sticker…"), {"cmd+shift+y"}, [&s] { s.presentStickerPanel(); }));
  // One key both starts and cancels. The two rows are of the same kind with the same binding, so
  // the binder updates the row in place. Cancel has no enabled condition, so a run can be stopped
  // even after the last clip is removed.
  if (generatingCaptions) {
    add(Entry::command(tr("Cancel Captions"), {"cmd+shift+c"}, [&s] { s.cancelCaptions(); }));
  } else {
    add(Entry::command(tr("Generate Captions"), {"cmd+shift+c"},
                       TAMRIN_OPTIONAL_COMMAND(s, o.caption.generateCaptions()), hasTimelineClips(project)));
  }
  // While an analysis runs, the title reports it and the row is disabled, so the menu cannot start
  // a second one. `canStabilize` is then not asked at all.
  add(Entry::command(tr(stabilizing ? "Stabilizing…" : "Stabilize Clip"), {"cmd+control+s"},
                     [&s] { s.stabilization.analyzeStabilization(); }, !stabilizing && s.stabilization.canStabilize()));
  separator();

  // 12. Reels and templates
  add(Entry::command(tr("Generate Vizi"), {"cmd+shift+g"}, TAMRIN_OPTIONAL_COMMAND(s, o.autoVizi.generateSelectedVizi())));
  add(Entry::command(tr("Apply Template"), {"cmd+option+t"}, TAMRIN_OPTIONAL_COMMAND(s, o.autoVizi.applySelectedTemplate())));
  add(Entry::command(tr("Save as Template…"), {}, TAMRIN_OPTIONAL_COMMAND(s, o.autoVizi.presentSaveTemplatePanel())));
  separator();

  // 13. Tempo and beats
  add(Entry::command(tr("Tap Tempo"), {"cmd+k"}, TAMRIN_OPTIONAL_COMMAND(s, o.beat.tapTempo())));
  // Disabled during detection for the same reason; Tap Tempo stays available.
  add(Entry::command(tr(detectingTempo ? "Detecting Tempo…" : "Auto Detect Tempo"), {"cmd+option+k"},
                     TAMRIN_OPTIONAL_COMMAND(s, o.beat.autoDetectBPM()), !detectingTempo));
  // The flag is what separates these two rows: false here, true for the selected lane.
  add(Entry::command(tr("Cut on Beats"), {"cmd+shift+k"}, TAMRIN_OPTIONAL_COMMAND(s, o.cutOnBeats(false))));
  add(Entry::command(tr("Cut on Beats (Selected Lane)"), {}, TAMRIN_OPTIONAL_COMMAND(s, o.cutOnBeats(true))));
  // Built again with every call, so the check mark follows the interval in force.
  add(cutIntervalPicker(s));
  return e;
}

}  // namespace tamrin

#pragma once

namespace tamrin {

class VideoProject;

// What the preview must do after a project change: nothing, patch the installed item's video
// composition and/or audio mix, or build everything again.
struct RebuildAction {
  enum class Kind { patch, none, fullRebuild };
  Kind kind = Kind::none;
  bool videoComposition = false;  // patch only
  bool audioMix = false;          // patch only

  static RebuildAction patch(bool videoComposition, bool audioMix) { return {Kind::patch, videoComposition, audioMix}; }
  static RebuildAction none() { return {Kind::none, false, false}; }
  static RebuildAction fullRebuild() { return {Kind::fullRebuild, false, false}; }
  static RebuildAction audioMixOnly() { return patch(false, true); }
  static RebuildAction videoCompositionOnly() { return patch(true, false); }

  bool operator==(const RebuildAction&) const = default;
};

// Compares the project the preview shows with the new one on values alone: it strips, from
// copies of both, the fields a kind of patch can carry (how clips are drawn; how they sound) and
// compares what is left. Pure; opens no media.
namespace RebuildPolicy {

RebuildAction action(const VideoProject& from, const VideoProject& to);

}  // namespace RebuildPolicy

}  // namespace tamrin

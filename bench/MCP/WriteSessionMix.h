#pragma once
// The agent editing session the write-tool benchmarks time: 100 edits of a fixed mix of the write
// verbs over a project's clips, as tool calls and as the same edits made directly on the editor
// state.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "Editor/ViziState.h"

namespace tamrin::bench {

struct WriteStep {
  std::string tool;
  nlohmann::json arguments;
};

// A project of `count` butted two-second clips of `media` on one video lane.
inline VideoProject writeSessionProject(const std::string& media, int count) {
  VideoProject project;
  project.name = "Bench";
  VideoTrack track;
  track.id = platform::UUID::random();
  for (int c = 0; c < count; ++c)
    track.clips.push_back(VideoClip(platform::UUID::random(), MediaReference::make(media), platform::kCMTimeZero,
                                    platform::CMTimeMake(2, 1), platform::CMTimeMake(2 * c, 1)));
  project.tracks = {track};
  return project;
}

// Ten rounds of ten verbs, each round on another clip that has a butted successor.
inline std::vector<WriteStep> writeSessionMix(const VideoProject& project) {
  const auto& clips = project.tracks.at(0).clips;
  std::vector<WriteStep> steps;
  for (int round = 0; round < 10; ++round) {
    const auto& clip = clips.at(static_cast<std::size_t>(round * 97) % (clips.size() - 1));
    const std::string id = clip.id.uuidString();
    const double at = clip.timelineStart.cmTime().seconds() + 0.5;
    steps.push_back({"select_clip", {{"clipIDs", {id}}}});
    steps.push_back({"seek", {{"seconds", at}}});
    steps.push_back({"set_bpm", {{"bpm", 100 + round}}});
    steps.push_back({"add_marker", {{"kind", "generic"}, {"label", "m" + std::to_string(round)}}});
    steps.push_back({"set_transition", {{"kind", "dissolve"}, {"seconds", 0.5}, {"clipID", id}}});
    steps.push_back({"set_clip_crop", {{"crop_left", 0.1}, {"crop_aspect", "free"}, {"clipID", id}}});
    steps.push_back({"remove_marker", {{"seconds", at}}});
    steps.push_back({"clear_transition", {{"clipID", id}}});
    steps.push_back({"undo", nlohmann::json::object()});
    steps.push_back({"redo", nlohmann::json::object()});
  }
  return steps;
}

// The step as the editor's own commands, without the tool layer.
inline void runDirect(ViziState& state, const WriteStep& step) {
  const auto& a = step.arguments;
  const auto id = [&] { return *platform::UUID::parse(a.at("clipID").get<std::string>()); };
  const auto at = [&](const char* key) { return platform::CMTimeMakeWithSeconds(a.at(key).get<double>(), 600); };
  if (step.tool == "select_clip") {
    const auto clip = *platform::UUID::parse(a.at("clipIDs").at(0).get<std::string>());
    state.selectClipBatch({clip}, clip);
  } else if (step.tool == "seek") {
    state.playback().seek(at("seconds"));
  } else if (step.tool == "set_bpm") {
    state.setBPM(a.at("bpm").get<double>());
  } else if (step.tool == "add_marker") {
    state.addMarkerAtPlayhead(MarkerKind::generic, a.at("label").get<std::string>());
  } else if (step.tool == "set_transition") {
    state.timelineTransitions.setSelectedTransition(TransitionKind::dissolve, at("seconds"), {id()});
  } else if (step.tool == "set_clip_crop") {
    ClipTransform::CropRequest request;
    request.aspect = ClipTransform::AspectUpdate::free();
    request.edges[ClipTransform::CropEdge::left] = a.at("crop_left").get<double>();
    request.driving = ClipTransform::CropEdge::left;
    state.publishCropEdit(state.preparedCropEdit(request, {id()}), true);
  } else if (step.tool == "remove_marker") {
    state.removeMarkerReportingEffect(at("seconds"), true);
  } else if (step.tool == "clear_transition") {
    state.timelineTransitions.clearSelectedTransition({id()});
  } else if (step.tool == "undo") {
    state.undo();
  } else if (step.tool == "redo") {
    state.redo();
  }
}

}  // namespace tamrin::bench

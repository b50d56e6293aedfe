#pragma once
// The editor process's commands for the agent write-tool tests, their paths separated by tabs:
//   timeline <folder> <a> <b> <wav>   video lane a (0–2 s), b (2–4 s), audio lane wav (0–2 s),
//                                     saved as <folder>/W.tamrin; answers "timeline" and the ids
//   edits                             the state the write tools change, as one JSON line
//   bench-project <media> <count>     the benchmark's project of that many clips; answers "bench-project"
//   bench-reset                       back to that project, no undo, selection or playhead; "reset"
//   session-mix                       the benchmark's write calls, as one JSON line
//   direct-session                    the same edits made directly; "direct <microseconds>"
#include <QCoreApplication>

#include <nlohmann/json.hpp>

#include <chrono>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <istream>
#include <string>
#include <vector>

#include "Editor/ViziState.h"
#include "WriteSessionMix.h"

namespace tamrin::test {

// The rest of a command's line, split at its tabs.
inline std::vector<std::string> tabSeparated(std::istream& in) {
  std::vector<std::string> fields;
  in >> std::ws;
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  return fields;
}

inline bool runWriteCommand(ViziState& state, const std::string& command, std::istream& in) {
  namespace fs = std::filesystem;
  static VideoProject benchProject;
  // Lets the work each edit queues (the preview's rebuild) run, as between an agent's calls.
  const auto settle = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); };
  if (command == "bench-project" || command == "bench-reset") {
    if (command == "bench-project") {
      const auto fields = tabSeparated(in);
      const std::string media = fields.size() == 2 ? fields[0] : std::string();
      const int count = fields.size() == 2 ? std::stoi(fields[1]) : 0;
      benchProject = bench::writeSessionProject(media, count);
    }
    state.setProject(benchProject);
    state.clearUndoHistory();
    state.clearSelection();
    state.playback().seek(platform::kCMTimeZero);
    settle();
    std::cout << (command == "bench-project" ? "bench-project" : "reset") << std::endl;
    return true;
  }
  if (command == "session-mix") {
    auto steps = nlohmann::json::array();
    for (const auto& step : bench::writeSessionMix(benchProject))
      steps.push_back({{"tool", step.tool}, {"arguments", step.arguments}});
    std::cout << steps.dump() << std::endl;
    return true;
  }
  if (command == "direct-session") {
    const auto steps = bench::writeSessionMix(benchProject);
    const auto start = std::chrono::steady_clock::now();
    for (const auto& step : steps) {
      bench::runDirect(state, step);
      settle();
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    std::cout << "direct " << elapsed.count() << std::endl;
    return true;
  }
  if (command == "timeline") {
    auto fields = tabSeparated(in);
    fields.resize(4);
    const std::string folder = fields[0], a = fields[1], b = fields[2], wav = fields[3];
    auto clip = [](const std::string& media, std::int64_t start) {
      return VideoClip(platform::UUID::random(), MediaReference::make(media), platform::kCMTimeZero,
                       platform::CMTimeMake(2, 1), platform::CMTimeMake(start, 1));
    };
    VideoProject project;
    project.name = "W";
    VideoTrack video;
    video.id = platform::UUID::random();
    video.clips = {clip(a, 0), clip(b, 2)};
    VideoTrack audio;
    audio.id = platform::UUID::random();
    audio.kind = VideoTrack::Kind::audio;
    audio.clips = {clip(wav, 0)};
    project.tracks = {video, audio};
    state.setProject(project);
    state.clearUndoHistory();
    state.saveProject(fs::path(folder) / "W.tamrin");
    std::cout << "timeline " << video.clips[0].id.uuidString() << " " << video.clips[1].id.uuidString() << " "
              << audio.clips[0].id.uuidString() << std::endl;
    return true;
  }
  if (command == "edits") {
    nlohmann::json out;
    out["revision"] = state.currentProjectRevision();
    out["undoDepth"] = state.undoDepth();
    auto selection = nlohmann::json::array();
    for (const auto& id : state.orderedSelectedClipIDs(InspectorBatchDomain::anyClip, std::nullopt))
      selection.push_back(id.uuidString());
    out["selection"] = selection;
    out["playhead"] = state.playback().currentTime.value().seconds();
    out["markers"] = state.project().markers.size();
    out["bpm"] = state.project().beatGrid ? nlohmann::json(state.project().beatGrid->bpm) : nlohmann::json();
    out["captions"] = state.project().captions.size();
    auto clips = nlohmann::json::object();
    for (const auto& track : state.project().tracks)
      for (const auto& c : track.clips) {
        const auto& t = c.transform();
        nlohmann::json entry{{"crop", {t.cropLeft, t.cropRight, t.cropTop, t.cropBottom}},
                             {"aspect", t.cropAspect ? std::string(rawValue(*t.cropAspect)) : ""},
                             {"transition", c.transitionToNext ? c.transitionToNext->cmTime().seconds() : 0.0},
                             {"kind", std::string(rawValue(c.transitionKind))}};
        clips[c.id.uuidString()] = entry;
      }
    out["clips"] = clips;
    std::cout << out.dump() << std::endl;
    return true;
  }
  return false;
}

}  // namespace tamrin::test

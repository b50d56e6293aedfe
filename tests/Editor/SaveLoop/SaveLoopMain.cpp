// Saves one document over and over, every way the editor saves, until it is killed: the child
// process of the kill test. Usage: tamrin_save_loop <document>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Editor/ViziState.h"
#include "Platform/Concurrency/ManualMainActor.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tamrin_save_loop <document>\n");
    return 2;
  }
  const std::filesystem::path document = argv[1];
  platform::ManualMainActor actor;
  platform::MainActor::setShared(&actor);
  // Real time, as in the editor: snapshots are named and pruned by it.
  tamrin::ViziState state(document.parent_path() / "recents.json", &platform::Clock::system());

  // A project large enough that a write takes a while, so kills land inside writes too.
  tamrin::VideoProject project;
  tamrin::VideoTrack track;
  for (int i = 0; i < 150; ++i) {
    track.clips.emplace_back(platform::UUID::random(),
                             tamrin::MediaReference(std::nullopt, "/media/clip-" + std::to_string(i) + ".mov"),
                             platform::CMTimeMake(i, 1), platform::CMTimeMake(1, 1), platform::CMTimeMake(i, 1));
  }
  project.tracks.push_back(std::move(track));
  state.setProject(std::move(project));

  for (long round = 0;; ++round) {
    state.modifyProject([&](tamrin::VideoProject& p) { p.tracks[0].clips[round % 150].sourceStart = {round, 600}; });
    switch (round % 3) {
      case 0: state.saveProject(document); break;
      case 1: state.flushPendingSave(); break;
      default: state.saveProject(document, nullptr, tamrin::ViziState::PublishPolicy::replaceExisting); break;
    }
    if (state.lastError()) {
      std::fprintf(stderr, "save failed: %s\n", state.lastError()->message.c_str());
      return 1;
    }
  }
}

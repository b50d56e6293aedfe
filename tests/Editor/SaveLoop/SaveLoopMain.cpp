// Saves one document over and over until it is killed: the child process of the kill tests.
// Usage: tamrin_save_loop <document>
//   saves every way the editor saves, one after another;
// or:    tamrin_save_loop --steady-editing <document> <landings>
//   edits a big document without pause, so that its autosaves are written off the main thread
//   back to back, and appends to <landings>, as it sees the document replaced, the number of the
//   newest edit at that moment (the project is named "edit <number>").
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "Editor/StabilizedReel.h"
#include "Editor/ViziState.h"
#include "Platform/Concurrency/ManualMainActor.h"

namespace {

namespace fs = std::filesystem;

// A save or autosave that failed; other alerts (the clips' media is nowhere) do not count.
bool failed(const tamrin::ViziState& state) {
  const auto& error = state.lastError();
  if (error && error->title.find("save") != std::string::npos) {
    std::fprintf(stderr, "save failed: %s\n", error->message.c_str());
    return true;
  }
  const auto& status = state.statusMessage();
  if (status && status->starts_with("Couldn't autosave")) {
    std::fprintf(stderr, "%s\n", status->c_str());
    return true;
  }
  return false;
}

int saveEveryWay(tamrin::ViziState& state, const fs::path& document) {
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
    if (failed(state)) return 1;
  }
}

ino_t inodeOf(const fs::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

int editSteadily(platform::ManualMainActor& actor, tamrin::ViziState& state, const fs::path& document,
                 const fs::path& landings) {
  // Three minutes of one stabilized clip, about 2 MB: over the lowered bound, every autosave is
  // encoded and written off the main thread.
  state.offMainAutosaveBytes = std::size_t{1} << 20;
  state.setProject(tamrin::test::stabilizedReel(1, 180));
  state.saveProject(document);
  if (failed(state)) return 1;
  const int log = ::open(landings.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log < 0) {
    std::fprintf(stderr, "cannot open %s: %s\n", landings.c_str(), std::strerror(errno));
    return 1;
  }
  ino_t seen = inodeOf(document);
  for (long edit = 1;; ++edit) {
    state.modifyProject([&](tamrin::VideoProject& p) { p.name = "edit " + std::to_string(edit); });
    // Past the autosave's delay: each edit asks for its autosave while a write is under way, and
    // the end of a write comes back here and starts the next.
    actor.advance(std::chrono::milliseconds(700));
    if (failed(state)) return 1;
    if (const ino_t now = inodeOf(document); now != seen) {
      seen = now;
      const std::string line = std::to_string(edit) + "\n";
      if (::write(log, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 1;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool steady = argc == 4 && std::strcmp(argv[1], "--steady-editing") == 0;
  if (argc != 2 && !steady) {
    std::fprintf(stderr, "usage: tamrin_save_loop <document> | --steady-editing <document> <landings>\n");
    return 2;
  }
  const fs::path document = argv[steady ? 2 : 1];
  platform::ManualMainActor actor;
  platform::MainActor::setShared(&actor);
  // Real time, as in the editor: snapshots are named and pruned by it. The recents are kept in a
  // folder of their own, so that a staging file beside the document is always the document's.
  tamrin::ViziState state(document.parent_path() / "support" / "recents.json", &platform::Clock::system());
  return steady ? editSteadily(actor, state, document, argv[3]) : saveEveryWay(state, document);
}

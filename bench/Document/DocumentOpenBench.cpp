// Opening a big document, as the editor does and as an agent's open_project does, one file a run,
// so that /usr/bin/time -v gives the peak memory of that one open:
//   bench_document_open make <folder>        writes the hostile files and a reel of stabilized cuts
//   bench_document_open editor <file>        opens it in an editor state
//   bench_document_open agent <file>         opens it through open_project (the file's folder is
//                                            the agent's project folder)
// Each open prints its outcome and the time it took.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "Editor/ViziState.h"
#include "MCP/TamrinMCPAdapter.h"
#include "Platform/Concurrency/ManualMainActor.h"
#include "Platform/Json/JSONWriter.h"

namespace {

namespace fs = std::filesystem;
using namespace tamrin;

// One value repeated in a list, as compact as JSON allows: the shape of a hostile file.
void writeRepeated(const fs::path& path, const std::string& element, std::size_t count, const std::string& open = "[",
                   const std::string& close = "]") {
  std::ofstream out(path, std::ios::binary);
  out << '{' << R"("hostile":)" << open;
  for (std::size_t i = 0; i < count; ++i) out << (i ? "," : "") << element;
  out << close << '}';
}

// A chain of one-member objects nearly as deep as the reader takes.
std::string nestedObjects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += R"({"":)";
  text += "0";
  text.append(depth, '}');
  return text;
}

// `cuts` cuts of a three-minute clip, each storing its stabilization: a key per analysed frame
// at 24 fps, its values at full precision as an analysis leaves them.
VideoProject reel(std::size_t cuts) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> shift(-0.03, 0.03);
  std::vector<Keyframe<StabilizationSample>> keys;
  for (std::size_t i = 0; i < 4342; ++i) {
    keys.emplace_back(platform::CMTimeMake(static_cast<std::int64_t>(i) * 1001, 24000),
                      StabilizationSample{shift(random), shift(random), 1.0 + std::abs(shift(random))},
                      KeyframeEasing::linear);
  }
  ClipStabilization stabilization;
  stabilization.correction = KeyframeTrack<StabilizationSample>(std::move(keys));
  stabilization.analyzedSourceRange =
      CodableCMTimeRange(platform::CMTimeRangeMake(platform::kCMTimeZero, platform::CMTimeMake(180, 1)));
  VideoTrack track;
  track.id = platform::UUID::random();
  for (std::size_t i = 0; i < cuts; ++i) {
    VideoClip cut(platform::UUID::random(), MediaReference(std::nullopt, "/media/shaky-three-minutes.mov"),
                  platform::CMTimeMake(static_cast<std::int64_t>(i % 90) * 2, 1), platform::CMTimeMake(2, 1),
                  platform::CMTimeMake(static_cast<std::int64_t>(i) * 2, 1));
    cut.stabilization() = stabilization;
    track.clips.push_back(std::move(cut));
  }
  VideoProject project;
  project.tracks.push_back(std::move(track));
  return project;
}

int make(const fs::path& folder) {
  fs::create_directories(folder);
  // As large as a document may be, and just small enough for the census to let through.
  for (const auto& [suffix, count, chains] : {std::tuple{"", 66'000'000, 102'000}, std::tuple{"-under", 16'000'000, 16'000}}) {
    const std::string tail = std::string(suffix) + ".tamrin";
    writeRepeated(folder / ("empty-objects" + tail), "{}", count);
    writeRepeated(folder / ("empty-arrays" + tail), "[]", count);
    writeRepeated(folder / ("empty-strings" + tail), R"("")", count);
    writeRepeated(folder / ("nested-objects" + tail), nestedObjects(500), chains);
  }
  // Plain values packed in a list, a few bytes each, as many of each as stayed under the bounds
  // on the values and on the tree's memory.
  writeRepeated(folder / "halves.tamrin", "0.5", 60'000'000);
  writeRepeated(folder / "zeros.tamrin", "0", 66'000'000);
  writeRepeated(folder / "trues.tamrin", "true", 48'000'000);
  writeRepeated(folder / "strings.tamrin", R"("sixteen-letters!")", 12'800'000);
  // Members under keys of their own: in objects of a thousand, as many as the tree's memory
  // lets through, and in one object.
  std::string members;
  for (int i = 0; i < 1'000; ++i) members += (i ? "," : "") + ('"' + std::to_string(1'000 + i) + R"(":0)");
  writeRepeated(folder / "members.tamrin", "{" + members + "}", 13'300);
  // Objects as wide as the census lets through, each under keys of eleven digits in random order
  // with a half each: the members of all of them, none a key the reader knows, are sorted in.
  std::mt19937_64 random(11);
  std::uniform_int_distribution<std::uint64_t> digits(10'000'000'000, 99'999'999'999);
  std::ofstream wide(folder / "random-members.tamrin", std::ios::binary);
  wide << R"({"hostile":[)";
  for (int object = 0; object < 13'300; ++object) {
    wide << (object ? ",{" : "{");
    for (int i = 0; i < 1'000; ++i) wide << (i ? ",\"" : "\"") << digits(random) << R"(":0.5)";
    wide << '}';
  }
  wide << "]}";
  wide.close();
  // The same laid out as the writer lays a document out, under the shortest keys there are, in
  // random order and in order: zeros in objects of a thousand, and halves in objects of nine.
  std::vector<std::string> shortKeys;
  for (std::size_t i = 0; i < 1'000; ++i) {
    std::string key;
    for (std::size_t n = i; key.empty() || n > 0; n /= 26) key += static_cast<char>('a' + n % 26);
    shortKeys.push_back(key);
  }
  for (const auto& [name, objects, members, shuffled, value] :
       {std::tuple{"laid-out-members", 13'900, 1'000, true, "0"}, std::tuple{"laid-out-sorted-members", 13'900, 1'000, false, "0"},
        std::tuple{"laid-out-nines", 1'277'000, 9, true, "0.5"}}) {
    std::vector<std::string> keys(shortKeys.begin(), shortKeys.begin() + members);
    if (!shuffled) std::sort(keys.begin(), keys.end());
    std::ofstream out(folder / (std::string(name) + ".tamrin"), std::ios::binary);
    out << "{\n  \"hostile\" : [\n";
    for (int object = 0; object < objects; ++object) {
      if (shuffled) std::shuffle(keys.begin(), keys.end(), random);
      out << (object ? ",\n    {\n" : "    {\n");
      for (std::size_t i = 0; i < keys.size(); ++i) out << (i ? ",\n      \"" : "      \"") << keys[i] << "\" : " << value;
      out << "\n    }";
    }
    out << "\n  ]\n}";
  }
  std::ofstream flat(folder / "flat-members.tamrin", std::ios::binary);
  flat << R"({"hostile":{)";
  for (int i = 0; i < 13'300'000; ++i) flat << (i ? ",\"" : "\"") << i << R"(":0)";
  flat << "}}";
  flat.close();
  // 120 cuts, and as many as fit in the bytes a document may hold.
  for (const std::size_t cuts : {120, 153}) {
    std::ofstream(folder / ("reel-" + std::to_string(cuts) + ".tamrin"), std::ios::binary) << reel(cuts).encodedData();
  }
  // A clip's opacity keys, a key a frame, as many as fit laid out as the writer lays them out, and
  // two million packed without white space.
  for (const auto& [name, keys, options] :
       {std::tuple{"opacity-keys", 1'240'000, platform::JSONWriteOptions{}},
        std::tuple{"packed-opacity-keys", 1'950'000, platform::JSONWriteOptions{false, true, true}}}) {
    std::vector<Keyframe<double>> opacity;
    for (int i = 0; i < keys; ++i) opacity.emplace_back(platform::CMTimeMake(i, 30), double(i % 2), KeyframeEasing::linear);
    VideoClip clip(platform::UUID::random(), MediaReference(std::nullopt, "/media/long.mov"), platform::kCMTimeZero,
                   platform::CMTimeMake(keys, 30), platform::kCMTimeZero);
    clip.opacityKeyframes() = KeyframeTrack<double>(std::move(opacity));
    VideoProject project = reel(0);
    project.tracks[0].clips.push_back(std::move(clip));
    std::ofstream(folder / (std::string(name) + ".tamrin"), std::ios::binary)
        << platform::encodeJSON(project.toJson(), options);
  }
  std::ofstream(folder / "small.tamrin", std::ios::binary) << VideoProject().encodedData();
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::printf("%s %ju bytes\n", entry.path().filename().c_str(), static_cast<std::uintmax_t>(entry.file_size()));
  }
  return 0;
}

int open(const std::string& road, const fs::path& file) {
  platform::ManualMainActor actor;
  platform::MainActor::setShared(&actor);
  ViziState state(fs::temp_directory_path() / ("tamrin-bench-open-" + std::to_string(::getpid()) + ".json"));
  TamrinMCPAdapter adapter(state);
  if (road == "agent") {
    // An agent opens files inside the folder of the project already open.
    state.openProject(file.parent_path() / "small.tamrin");
    actor.runUntilIdle();
  }
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  std::string outcome;
  std::atomic<bool> finished = false;
  // The editor's open is a person's (read off the main actor); the agent's comes on a thread of
  // its own. The main actor meanwhile runs what reaches it, and its longest turn is what the
  // window could not answer for.
  std::thread agent;
  if (road == "agent") {
    agent = std::thread([&] {
      const auto prepared = adapter.prepareToolCall("open_project", {{"path", file.string()}}, std::nullopt);
      const auto answer = adapter.executePreparedToolCall("open_project", prepared);
      outcome = answer.content().at(0).at("text").get<std::string>();
      finished = true;
    });
  } else {
    state.openProjectInBackground(file);
  }
  Clock::duration longestTurn{};
  for (;;) {
    const auto turn = Clock::now();
    if (actor.runOneReady()) {
      longestTurn = std::max(longestTurn, Clock::now() - turn);
      continue;
    }
    if (road == "agent" ? finished.load() : !state.projectBeingOpened().has_value()) break;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (agent.joinable()) agent.join();
  if (road != "agent") {
    outcome = state.lastError() ? state.lastError()->title + ": " + state.lastError()->message
                                : "opened, " + std::to_string(state.project().tracks.size()) + " tracks";
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%s %s: %.2f s, the main actor's longest turn %.3f s, %s\n", road.c_str(), file.filename().c_str(),
              seconds, std::chrono::duration<double>(longestTurn).count(), outcome.c_str());
  actor.runUntilIdle();
  platform::MainActor::setShared(nullptr);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "make") return make(argv[2]);
  if (argc == 3 && (std::string(argv[1]) == "editor" || std::string(argv[1]) == "agent")) {
    return open(argv[1], fs::absolute(argv[2]));
  }
  std::fprintf(stderr, "usage: bench_document_open make <folder> | editor <file> | agent <file>\n");
  return 2;
}

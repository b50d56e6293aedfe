#pragma once

#include <deque>
#include <fstream>
#include <limits>

#include "Editor/EditorFixture.h"
#include "Support/TempDir.h"

namespace tamrin::test {

inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Answers the editor's open panels from a script: each answer is a path or a cancel, and every
// request is kept for the test to read.
class ScriptedFileChooser final : public FileChooser {
 public:
  std::deque<std::optional<std::filesystem::path>> answers;
  std::vector<OpenPanelRequest> requests;
  std::vector<SavePanelRequest> saveRequests;

  std::optional<std::filesystem::path> chooseOpen(const OpenPanelRequest& request) override {
    requests.push_back(request);
    return nextAnswer();
  }
  std::optional<std::filesystem::path> chooseSave(const SavePanelRequest& request) override {
    saveRequests.push_back(request);
    return nextAnswer();
  }

 private:
  std::optional<std::filesystem::path> nextAnswer() {
    if (answers.empty()) return std::nullopt;
    auto answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

// The editor state with a scripted chooser and a playhead the test places.
class CommandFixture : public EditorFixture {
 protected:
  CommandFixture() : chooser(std::make_shared<ScriptedFileChooser>()) { state->fileChooser = chooser; }

  void playheadAt(const platform::CMTime& time) { state->playback().currentTime.set(time); }
  const std::string& status() const {
    static const std::string none = "<none>";
    return state->statusMessage() ? *state->statusMessage() : none;
  }
  static void writeFile(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
  }
  // A 2-point 3D cube (the identity).
  static std::string identityCube() {
    return "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
  }

  std::shared_ptr<ScriptedFileChooser> chooser;
};

}  // namespace tamrin::test

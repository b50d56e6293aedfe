#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Engine/Analysis/SpeechTranscribing.h"
#include "Engine/Document/VideoProject.h"
#include "Platform/Concurrency/LatestRun.h"
#include "Platform/Concurrency/Task.h"
#include "Playback/ObservableObject.h"

namespace tamrin {

// What the caption controller needs of the editor state.
class CaptionHost {
 public:
  virtual const VideoProject& project() const = 0;
  virtual void setProject(VideoProject project) = 0;
  virtual const std::optional<std::string>& statusMessage() const = 0;
  virtual void setStatusMessage(std::optional<std::string> message) = 0;
  virtual void presentError(const std::string& title, const std::string& message) = 0;

 protected:
  ~CaptionHost() = default;
};

enum class CaptionStartResult { started, unavailable, alreadyRunning, noEligibleClip, sourceUnavailable };

// The localised sentence for a refused start; nothing for `started`.
std::optional<std::string> rejectionMessage(CaptionStartResult result);
// The fixed English reason an agent receives; nothing for `started`.
std::optional<std::string> wireRejectionReason(CaptionStartResult result);

// Captions of the project from speech: transcribes the source of one clip, maps the words to the
// timeline through the clip's placement and speed, groups them into lines and writes them. A run
// writes only while it is the latest and the project is exactly what it was when the run began.
// Also the captions popover's small edits. Main actor only.
class CaptionController : public ObservableObject {
  platform::LatestRun runs_;

 public:
  CaptionController();
  ~CaptionController() override;

  CaptionHost* host = nullptr;
  platform::Published<bool> isGeneratingCaptions{false};
  platform::Published<std::optional<std::string>> lastCaptionError;
  const std::uint64_t& captionGeneration = runs_.generation();

  static std::string projectChangedTerminalReason();

  bool hasCaptions() const { return host && !host->project().captions.empty(); }
  bool hasGenerationTask() const { return runs_.hasTask(); }
  CaptionStartResult generateCaptions(std::shared_ptr<SpeechTranscribing> engine);
  // The same with the on-device recogniser, one for the process.
  CaptionStartResult generateCaptions();
  void invalidateActiveRun(const std::optional<std::string>& terminalReason);
  void cancelCaptions();
  void clearCaptions();
  void updateCaptionStyle(const std::function<void(CaptionStyle&)>& edit);
  // Spaces only delete the caption; the same words write nothing.
  void updateCaption(const platform::UUID& id, const std::string& text);

  // The clip's source-time words as timeline words: words starting outside the clip's source
  // range are dropped, a word running past the out point is cut there, speed acts through the
  // clip's map. Nothing when the map is invalid.
  static std::vector<CaptionWord> mapToTimeline(const std::vector<CaptionWord>& words, const VideoClip& clip);

 private:
  struct Alive {
    CaptionController* controller;
  };
  struct Run;

  static platform::Task<void> runTask(std::weak_ptr<Alive> self, std::shared_ptr<const Run> run);
  bool runStillTargetsSnapshot(std::uint64_t generation, const VideoProject& projectSnapshot, CaptionHost& host);
  void applyWords(const Run& run, const std::vector<CaptionWord>& words);
  void reportFailure(const Run& run, const std::exception_ptr& error);
  void endRun(const Run& run);

  std::shared_ptr<Alive> alive_;
};

}  // namespace tamrin

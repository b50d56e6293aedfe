#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Playback/ObservableObject.h"
#include "Engine/Document/VideoProject.h"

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

// Turns an audio file into caption words.
class SpeechTranscribing {
 public:
  virtual ~SpeechTranscribing() = default;
};

enum class CaptionStartResult { started, alreadyRunning, unavailable };

// Captions of the project: clearing them and their style work now; generating them by speech
// recognition is not built yet, so a request answers `unavailable` and starts nothing.
class CaptionController : public ObservableObject {
 public:
  CaptionHost* host = nullptr;
  platform::Published<bool> isGeneratingCaptions{false};
  platform::Published<std::optional<std::string>> lastCaptionError;
  std::uint64_t captionGeneration = 0;

  bool hasCaptions() const { return host && !host->project().captions.empty(); }
  CaptionStartResult generateCaptions(SpeechTranscribing& transcriber);
  void cancelCaptions();
  void clearCaptions();
  void updateCaptionStyle(const std::function<void(CaptionStyle&)>& edit);
  void invalidateActiveRun(const std::optional<std::string>& terminalReason);
};

}  // namespace tamrin

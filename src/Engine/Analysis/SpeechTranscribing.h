#pragma once

#include <filesystem>
#include <vector>

#include "Engine/Document/Caption.h"
#include "Platform/Concurrency/Task.h"

namespace tamrin {

// Turns the speech of one media file into words, timed from the start of the file. The caption
// controller reaches recognition only through this, so another engine can stand in.
class SpeechTranscribing {
 public:
  virtual ~SpeechTranscribing() = default;
  // Settles whatever recognition needs before it can run; by default nothing.
  virtual platform::Task<void> prepare() { co_return; }
  virtual platform::Task<std::vector<CaptionWord>> transcribe(std::filesystem::path url) = 0;
};

}  // namespace tamrin

#pragma once

#include <filesystem>
#include <optional>

#include "Platform/CoreMedia/CMTime.h"

namespace tamrin {

// Finds where in a music file the most energetic stretch of a given length starts. Blocking and
// may throw; the editor state runs it on a worker.
class MusicSectionSuggesting {
 public:
  virtual ~MusicSectionSuggesting() = default;
  virtual std::optional<platform::CMTime> suggestStart(const std::filesystem::path& url,
                                                       const platform::CMTime& targetDuration) = 0;
};

}  // namespace tamrin

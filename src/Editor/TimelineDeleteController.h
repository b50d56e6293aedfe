#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Engine/Document/VideoProject.h"

namespace tamrin {

// What the delete controller needs of the editor state.
class TimelineDeleteHost {
 public:
  virtual const VideoProject& project() const = 0;
  virtual void setProject(VideoProject project) = 0;
  virtual std::optional<platform::UUID> selectedClipID() const = 0;
  virtual const std::optional<std::string>& statusMessage() const = 0;
  virtual void setStatusMessage(std::optional<std::string> message) = 0;

 protected:
  ~TimelineDeleteHost() = default;
};

// Deleting clips (ripple: later clips close up and linked partners go too; lift: a gap stays)
// and closing the gaps of one track. Each command is one project write. Main actor only.
class TimelineDeleteController {
 public:
  TimelineDeleteHost* host = nullptr;

  // `ids` in timeline order; they are removed last first.
  void deleteSelected(bool ripple, const std::vector<platform::UUID>& ids);
  void closeGapsOnTrack();
};

}  // namespace tamrin

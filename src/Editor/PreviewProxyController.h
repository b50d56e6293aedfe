#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Playback/ObservableObject.h"
#include "Playback/PlaybackController.h"
#include "Engine/Document/VideoProject.h"

namespace tamrin {

// What the preview proxy builder needs of the editor state.
class PreviewProxyHost {
 public:
  virtual const VideoProject& project() const = 0;
  virtual PlaybackController& playback() = 0;
  virtual const std::optional<std::string>& statusMessage() const = 0;
  virtual void setStatusMessage(std::optional<std::string> message) = 0;

 protected:
  ~PreviewProxyHost() = default;
};

// Builds lower-resolution preview files in the background. Until the proxy service exists this
// only counts the scans it was asked for; it builds nothing and never reports building.
class PreviewProxyController : public ObservableObject {
 public:
  PreviewProxyHost* host = nullptr;
  platform::Published<bool> isBuildingPreviewProxy{false};

  void ensurePreviewProxies() { ++scanRequests_; }
  std::uint64_t scanRequests() const { return scanRequests_; }

 private:
  std::uint64_t scanRequests_ = 0;
};

}  // namespace tamrin

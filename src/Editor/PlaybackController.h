#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Editor/ObservableObject.h"
#include "Engine/Compositor/CropSuspension.h"
#include "Engine/Document/VideoProject.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/Observation/Published.h"
#include "Platform/System/UUID.h"

namespace tamrin {

// The preview player as the editor state sees it: it is handed every new project, publishes the
// playhead, the play state and its current error, and seeks and pauses on request. This object
// keeps the project it was given and its composed length and moves a playhead inside it; the
// player that renders frames derives from it and overrides the three operations. Main actor only.
class PlaybackController : public ObservableObject {
 public:
  PlaybackController() = default;
  ~PlaybackController() override = default;

  platform::Published<std::optional<std::string>> lastError;
  platform::Published<platform::CMTime> currentTime{platform::kCMTimeZero};
  platform::Published<bool> isPlaying{false};

  // Records the project; `debounce` says whether the rebuild may wait for the player's quiet
  // period (false for a replaced document). Cheap: the length is measured when first asked for.
  virtual void apply(const VideoProject& project, bool debounce);
  // The composed length of the last project applied.
  platform::CMTime duration() const;
  // Clamps to 0…duration, publishes the playhead.
  virtual void seek(const platform::CMTime& time);
  virtual void pause();
  virtual void play();

  // The clip drawn without its crop while it is edited; every preview build carries
  // `cropSuspension()`, which the render threads read.
  platform::Published<std::optional<platform::UUID>> cropSuspendedClipID;
  // An id equal to the current one changes nothing.
  virtual void setCropSuspension(std::optional<platform::UUID> id);
  const std::shared_ptr<CropSuspension>& cropSuspension() const { return cropSuspension_; }

  // What the last apply handed over.
  const std::optional<VideoProject>& appliedProject() const { return appliedProject_; }
  std::optional<bool> lastApplyDebounced() const { return lastApplyDebounced_; }
  std::uint64_t applyCount() const { return applyCount_; }

 private:
  std::optional<VideoProject> appliedProject_;
  std::optional<bool> lastApplyDebounced_;
  std::uint64_t applyCount_ = 0;
  mutable std::optional<platform::CMTime> duration_;
  std::shared_ptr<CropSuspension> cropSuspension_ = std::make_shared<CropSuspension>();
};

}  // namespace tamrin

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Engine/Document/VideoClip.h"
#include "Engine/Document/VideoProject.h"
#include "Engine/Vizi/HighlightsTemplate.h"
#include "Playback/ObservableObject.h"
#include "Playback/PlaybackController.h"

namespace tamrin {

// What the first-cut generator needs.
class FastViziHost {
 public:
  virtual const VideoProject& project() const = 0;
  virtual PlaybackController& playback() = 0;
  virtual std::optional<platform::UUID> selectedClipID() const = 0;
  virtual void setSelectedClipID(std::optional<platform::UUID> id) = 0;
  virtual const std::optional<std::string>& statusMessage() const = 0;
  virtual void setStatusMessage(std::optional<std::string> message) = 0;
  virtual void breakUndoCoalescing() = 0;
  virtual void installReplacementProject(VideoProject project) = 0;

 protected:
  ~FastViziHost() = default;
};

// First cuts from the clips the user picked and ordered: in their order with their own lengths,
// or through the Highlights template. The result is finished as a portrait vizi, installed as
// one replacement, the player rewound and the first clip selected; every refusal is a status
// line and leaves the project alone. Synchronous, main actor only.
class FastViziController : public ObservableObject {
 public:
  static constexpr HighlightsTemplate::ClipCountRange highlightsClipCountRange = HighlightsTemplate::clipCountRange;

  FastViziHost* host = nullptr;

  bool applyManualOrder(const std::vector<VideoClip>& clips);
  // Nothing on success; the refusals that are not template errors come back as `noClips`.
  std::optional<HighlightsTemplate::BuildError> applyHighlightsTemplate(const std::vector<VideoClip>& orderedClips,
                                                                       double targetSeconds);
  static std::string constraintMessage(const HighlightsTemplate::BuildError& error);

 private:
  void install(VideoProject finished, int baseTrackIndex);
};

}  // namespace tamrin

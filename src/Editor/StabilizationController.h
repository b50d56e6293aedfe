#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Editor/ObservableObject.h"
#include "Engine/Analysis/StabilizationAnalyzer.h"
#include "Engine/Document/VideoClip.h"
#include "Engine/Document/VideoTrack.h"

namespace tamrin {

// What the stabilization controller needs of the editor state.
class StabilizationHost {
 public:
  virtual std::optional<VideoClip> selectedClip() const = 0;
  virtual std::optional<VideoTrack::Kind> selectedClipTrackKind() const = 0;
  virtual std::optional<platform::UUID> selectedClipID() const = 0;
  virtual const std::optional<std::string>& statusMessage() const = 0;
  virtual void setStatusMessage(std::optional<std::string> message) = 0;
  virtual void mutateSelected(const std::function<void(VideoClip&)>& edit) = 0;
  virtual void presentError(const std::string& title, const std::string& message) = 0;

 protected:
  ~StabilizationHost() = default;
};

// Stabilization of the selected clip: its stored settings are edited here; the analysis that
// measures the shake is not built yet, so a request to analyze starts nothing.
class StabilizationController : public ObservableObject {
 public:
  StabilizationHost* host = nullptr;
  platform::Published<bool> isStabilizing{false};
  platform::Published<double> stabilizationProgress{0.0};
  platform::Published<bool> stabilizationTripod{false};
  std::uint64_t stabilizationGeneration = 0;

  // A video clip is selected and no analysis runs.
  bool canStabilize() const;
  void analyzeStabilization(StabilizationAnalyzing& analyzer);
  void cancelStabilization();
  void setStabilizationStrength(double strength);
  void setStabilizationEnabled(bool enabled);
  void setStabilizationTripod(bool tripod);
  void removeStabilization();
};

}  // namespace tamrin

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Editor/ObservableObject.h"
#include "Editor/PlaybackController.h"
#include "Engine/Analysis/TempoEstimator.h"
#include "Engine/Document/VideoProject.h"

namespace tamrin {

// What the beat controller needs of the editor state.
class BeatHost {
 public:
  virtual const VideoProject& project() const = 0;
  virtual void setProject(VideoProject project) = 0;
  virtual const std::optional<std::string>& statusMessage() const = 0;
  virtual void setStatusMessage(std::optional<std::string> message) = 0;

 protected:
  ~BeatHost() = default;
};

// What the vizi generators (styles and templates, and the trend-cut gallery) need.
class AutoViziHost {
 public:
  virtual const VideoProject& project() const = 0;
  virtual PlaybackController& playback() = 0;
  virtual std::optional<platform::UUID> selectedClipID() const = 0;
  virtual void setSelectedClipID(std::optional<platform::UUID> id) = 0;
  virtual const std::optional<std::string>& statusMessage() const = 0;
  virtual void setStatusMessage(std::optional<std::string> message) = 0;
  virtual std::uint64_t currentDocumentReplacementEpoch() const = 0;
  virtual void breakUndoCoalescing() = 0;
  virtual void installReplacementProject(VideoProject project) = 0;

 protected:
  ~AutoViziHost() = default;
};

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

// Tempo and beat grid. Tempo detection is not built yet; the generation and the pending
// detection are what a replaced document resets.
class BeatController : public ObservableObject {
 public:
  BeatHost* host = nullptr;
  std::uint64_t bpmDetectGeneration = 0;
  std::shared_ptr<TempoEstimating> pendingDetection;
};

// Vizi generation from styles and templates; not built yet, so nothing is ever generating.
class AutoViziController : public ObservableObject {
 public:
  AutoViziHost* host = nullptr;
  platform::Published<bool> isGeneratingVizi{false};
  std::uint64_t generation = 0;

  void invalidateActiveGeneration() {
    ++generation;
    if (isGeneratingVizi.value()) publish(isGeneratingVizi, false);
  }
};

// First cut and highlights; not built yet.
class FastViziController : public ObservableObject {
 public:
  FastViziHost* host = nullptr;
};

// The trend-cut gallery; not built yet. Its host is the vizi generators' host.
class TrendCutGalleryController : public ObservableObject {
 public:
  AutoViziHost* host = nullptr;
};

}  // namespace tamrin

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Playback/ObservableObject.h"
#include "Engine/Analysis/StabilizationAnalyzer.h"
#include "Engine/Document/VideoClip.h"
#include "Engine/Document/VideoTrack.h"
#include "Platform/Concurrency/LatestRun.h"
#include "Platform/Concurrency/Task.h"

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

// Stabilization of the selected clip: measures its shake with an analyzer and stores the
// result in the clip, and edits a stored result. Only the latest analysis may change anything,
// and its result is stored only while the same clip, with the same timing and source, is
// still selected. Main actor only.
class StabilizationController : public ObservableObject {
  platform::LatestRun runs_;

 public:
  StabilizationController();
  ~StabilizationController() override;

  StabilizationHost* host = nullptr;
  platform::Published<bool> isStabilizing{false};
  platform::Published<double> stabilizationProgress{0.0};
  platform::Published<bool> stabilizationTripod{false};
  const std::uint64_t& stabilizationGeneration = runs_.generation();

  // A video clip whose source resolves is selected (whether or not an analysis runs).
  bool canStabilize() const;
  void analyzeStabilization(std::shared_ptr<StabilizationAnalyzing> analyzer =
                                std::make_shared<DefaultStabilizationAnalyzer>());
  void cancelStabilization();
  void setStabilizationStrength(double strength);
  void setStabilizationEnabled(bool enabled);
  void setStabilizationTripod(bool tripod);
  // Also ends a running analysis, as a cancellation does.
  void removeStabilization();

  bool hasStabilizationTask() const { return runs_.hasTask(); }
  // What `setStabilizationTripod` starts its analysis with; replaceable so that a caller can
  // drive the run.
  std::function<std::shared_ptr<StabilizationAnalyzing>()> makeAnalyzer = [] {
    return std::make_shared<DefaultStabilizationAnalyzer>();
  };

  // The completion line for a stored result.
  static std::string completionStatus(const ClipStabilization& result, bool tripod);

 private:
  struct Alive {
    StabilizationController* controller;
  };
  struct Run;

  static platform::Task<void> runTask(std::weak_ptr<Alive> self, std::shared_ptr<const Run> run);
  void finish(const Run& run, const ClipStabilization& result);
  void fail(const Run& run, const std::exception_ptr& error);

  std::shared_ptr<Alive> alive_;
};

}  // namespace tamrin

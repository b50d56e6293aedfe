#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Engine/Analysis/TempoEstimator.h"
#include "Engine/Document/BeatGrid.h"
#include "Engine/Document/VideoProject.h"
#include "Platform/Concurrency/Clock.h"
#include "Platform/Concurrency/LatestRun.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/Observation/Published.h"
#include "Playback/ObservableObject.h"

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

// The tempo commands: tap, set, clear and automatic detection from the music bed (or the base
// lane's first clip). Every command voids a running detection; a detection applies its tempo only
// while it is the latest, its source file is still the one it read and nobody wrote a grid
// meanwhile. At most one detection runs and one waits. Main actor only.
class BeatController : public ObservableObject {
  // The detection's task is not kept: a stale one runs to its end and is discarded there.
  platform::LatestRun detections_;

 public:
  enum class BeatCutInterval { everyBeat, everySecond, perBar };
  static const std::array<BeatCutInterval, 3>& allBeatCutIntervals();
  static std::string_view rawValue(BeatCutInterval interval);
  static std::optional<BeatCutInterval> beatCutIntervalFromRaw(std::string_view raw);
  static std::string displayName(BeatCutInterval interval);
  // 1, 2, or the bar's beats (at least 1).
  static std::int64_t everyN(BeatCutInterval interval, std::int64_t beatsPerBar);

  static constexpr std::size_t maximumTaps = 8;
  // A pause longer than this starts a new tap series.
  static constexpr double tapSeriesGapSeconds = 2.0;

  // Tap times are read from `clock`; without one, the main actor's (or the system's).
  explicit BeatController(const platform::Clock* clock = nullptr);
  ~BeatController() override;

  BeatHost* host = nullptr;
  platform::Published<BeatCutInterval> beatCutInterval{BeatCutInterval::everyBeat};
  // Seconds since the reference date, oldest first.
  std::vector<double> beatTaps;
  platform::Published<bool> isDetectingBPM{false};
  const std::uint64_t& bpmDetectGeneration = detections_.generation();
  std::shared_ptr<TempoEstimating> pendingDetection;

  void setBeatCutInterval(BeatCutInterval interval) { publish(beatCutInterval, interval); }
  void tapTempo();
  // Limited to 30…300 BPM (not a number: 300); keeps the grid's phase, 4 beats per bar.
  void setBPM(double bpm);
  void clearBeatGrid();
  void autoDetectBPM(std::shared_ptr<TempoEstimating> estimator = std::make_shared<DefaultTempoEstimator>());

  void invalidateActiveDetection();
  // The music bed's file, else the file of the first clip of the base video lane.
  static std::optional<std::filesystem::path> currentDetectionSourceURL(const VideoProject& project);
  bool gridIsUnchanged(const std::optional<BeatGrid>& since) const;

  static double clampedBPM(double bpm);

 private:
  struct Alive {
    BeatController* controller;
  };
  struct Run {
    std::uint64_t generation = 0;
    std::optional<BeatGrid> grid;
    std::filesystem::path url;
    std::string detectingText;
    std::shared_ptr<TempoEstimating> estimator;
  };

  static platform::Task<void> runDetection(std::weak_ptr<Alive> self, Run run);
  void completeDetection(const Run& run, const std::optional<TempoEstimator::Result>& result,
                         const std::exception_ptr& error);
  void writeGrid(double bpm, const platform::CMTime& offset, std::int64_t beatsPerBar);
  platform::CMTime keptOffset() const;
  double nowSeconds() const;

  const platform::Clock* clock_;
  std::shared_ptr<Alive> alive_;
};

}  // namespace tamrin

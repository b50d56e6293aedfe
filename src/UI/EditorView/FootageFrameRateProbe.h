#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Engine/Document/MediaReference.h"
#include "Engine/Document/VideoProject.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/Observation/Published.h"
#include "Playback/ObservableObject.h"
#include "Engine/DisplayNames/FrameRateDisplay.h"

namespace tamrin {

struct ClosedRateRange {
  double lower = 0;
  double upper = 0;
  constexpr bool contains(double rate) const { return rate >= lower && rate <= upper; }
};

// Reads, in the background, the frame rate of the project's footage (the source of its first
// video clip) and publishes it. Each source is measured once per probe, a failed read included;
// only the last measurement is kept. Main actor only; make it with std::make_shared (a running
// measurement holds it).
class FootageFrameRateProbe final : public ObservableObject,
                                    public std::enable_shared_from_this<FootageFrameRateProbe> {
 public:
  struct Measurement {
    MediaReference source;
    std::optional<FrameRate> rate;  // none: the source could not be read
    bool operator==(const Measurement&) const = default;
  };
  // Thread-safe; runs off the main actor.
  using Reader = std::function<platform::Task<std::optional<FrameRate>>(MediaReference)>;

  static constexpr ClosedRateRange supportedRateWindow{1, 1000};

  explicit FootageFrameRateProbe(Reader read = readRate) : read_(std::move(read)) {}

  platform::Published<std::optional<Measurement>> measurement;

  static std::optional<MediaReference> firstVideoSource(const VideoProject& project);
  // Through the media layer's guarded open: a FIFO, a device or a folder is no rate, at once.
  static platform::Task<std::optional<FrameRate>> readRate(MediaReference source);
  static std::optional<FrameRate> snapped(double measuredRate);
  static std::optional<FrameRate> taggedRate(const std::optional<Measurement>& measurement,
                                             const std::optional<MediaReference>& source);
  // The footage rate only while the measurement belongs to the project's first video source.
  static std::optional<FrameRate> freshRate(const VideoProject& project, const std::optional<Measurement>& measurement);

  // Publishes the measurement of `source` unless it is already measured; a cancelled task
  // publishes nothing. Starts and ends on the main actor.
  platform::Task<void> measure(std::optional<MediaReference> source);

 private:
  Reader read_;
};

}  // namespace tamrin

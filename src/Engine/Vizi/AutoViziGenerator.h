#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Engine/Document/MusicBed.h"
#include "Engine/Document/VideoClip.h"
#include "Engine/Document/VideoProject.h"
#include "Engine/Vizi/ViziStyle.h"
#include "Platform/CoreMedia/CMTime.h"

namespace tamrin {

// A beat-timed vizi from a style: equal slots of a whole number of beats, one source window per
// slot (cycling through the sources, later uses starting one slot further into a long source),
// laid into the base video track by the template fill and finished to the style's canvas and fit.
// Pure and bounded by `maximumGeneratedSlots`; whatever cannot be built gives the base project back
// unchanged, which is how callers tell that nothing was generated.
namespace AutoViziGenerator {

inline constexpr int maximumGeneratedSlots = 400;

// The slot time of the phase is stored only as the beat grid's offset: cuts are not moved by it.
VideoProject makeProject(const ViziStyle& style, const std::vector<VideoClip>& sourceClips, double bpm,
                         const platform::CMTime& phase, const platform::CMTime& targetDuration,
                         const std::optional<MusicBed>& music, const VideoProject& baseProject);

// ceil(target / slot), at least 1, at most `cap`; nothing for inputs that are not positive and finite.
std::optional<int> boundedSlotCount(double targetSeconds, double slotSeconds, int cap = maximumGeneratedSlots);
// floor(available / slot), at least 1, at most `cap`: whole slots that fit into a source.
std::optional<int> boundedAvailableSegmentCount(double availableSeconds, double slotSeconds,
                                                int cap = maximumGeneratedSlots);

struct SourceWindow {
  platform::CMTime start;
  platform::CMTime duration;
  bool operator==(const SourceWindow&) const = default;
};
// The `reuseIndex`-th use of a source cut into `segmentCount` slots: it starts that many slots (modulo
// the count) into the source and runs to the source's end.
std::optional<SourceWindow> reusedSourceWindow(const platform::CMTime& sourceStart,
                                               const platform::CMTime& availableSource, double slotSeconds,
                                               std::int32_t projectTimescale, std::int64_t reuseIndex,
                                               int segmentCount);

// The summed source durations of the clips' validated speed maps; nothing for an empty list or
// as soon as one clip is not usable footage.
std::optional<platform::CMTime> validatedSourceDurationTotal(const std::vector<VideoClip>& clips);

}  // namespace AutoViziGenerator

}  // namespace tamrin

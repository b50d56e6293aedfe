/*
 * Builds a project whose cuts follow the beat of the music. Tempo and beats per clip give the slot
 * length, and the target duration gives the number of slots. Source clips are then dealt out in
 * turn, with repeats of a long clip moving on to a later part of it. The resulting recipe and
 * clips go through the template step and then the finishing step. When a check fails before that,
 * the base project is returned as it was.
 */
#include "Engine/Vizi/AutoViziGenerator.h"

#include <algorithm>
#include <cmath>

#include "Engine/Document/SpeedMapError.h"
#include "Engine/Timeline/TrackOps.h"
#include "Engine/Vizi/CreateViziApply.h"
#include "Engine/Vizi/TemplateApply.h"
#include "Engine/Vizi/ViziTemplate.h"
#include "Platform/Json/SaturatingCast.h"

namespace tamrin::AutoViziGenerator {

using platform::CMTime;
using platform::CMTimeCompare;

namespace {

bool isPositiveFinite(double x) { return std::isfinite(x) && x > 0; }

bool isFinite(const CMTime& t) { return t.isNumeric() && std::isfinite(t.seconds()); }

bool isAboveZero(const CMTime& t) { return isFinite(t) && CMTimeCompare(t, platform::kCMTimeZero) > 0; }

bool isNotNegative(const CMTime& t) { return isFinite(t) && CMTimeCompare(t, platform::kCMTimeZero) >= 0; }

// The ratio's count, capped before it becomes an integer.
template <class Round>
std::optional<int> boundedCount(double numerator, double slotSeconds, int cap, Round round) {
  // NaN, infinite, zero and negative inputs give no count; otherwise the result lies between 1 and
  // the cap.
  if (!isPositiveFinite(numerator) || !isPositiveFinite(slotSeconds) || cap < 1) return std::nullopt;
  const double ratio = numerator / slotSeconds;
  // Dividing a tiny value by a huge one can underflow to zero even though both are positive.
  if (!(ratio > 0)) return std::nullopt;
  // Division can also overflow to infinity, which counts as the cap. Comparing before rounding
  // keeps huge ratios away from the integer conversion.
  if (std::isinf(ratio) || ratio >= cap) return cap;
  return std::max(1, platform::saturatingInt32(round(ratio)));
}

std::optional<CMTime> usableSourceDuration(const VideoClip& clip) {
  try {
    const CMTime duration = clip.validatedSpeedMap().sourceDuration();
    if (!isAboveZero(duration)) return std::nullopt;
    return duration;
  } catch (const SpeedMapError&) {
    return std::nullopt;
  }
}

// Transitions overlap neighbouring slots, so n slots cover n slot lengths less n - 1 transitions.
// With 2 s slots, 0.5 s transitions and a 10 s target, the count starts at 5 (8 s covered), passes
// 6 (9.5 s) and stops at 7 (11 s). If a transition is as long as a slot, coverage stops growing
// and the maximum ends the loop.
int grownSlotCount(int count, double slotSeconds, double transitionSeconds, double targetSeconds) {
  while (count < maximumGeneratedSlots) {
    const double covered = slotSeconds * count - transitionSeconds * std::max(count - 1, 0);
    if (covered >= targetSeconds) break;
    ++count;
  }
  return count;
}

ViziTemplate templateFor(const ViziStyle& style, int count, const CMTime& slotTime, double bpm,
                         const CMTime& phase, const std::optional<MusicBed>& music) {
  std::vector<ClipSlot> slots;
  slots.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    std::optional<SlotTransition> transition;
    // The last slot has nothing to lead into, which matches the n - 1 transitions counted in
    // grownSlotCount.
    if (i != count - 1) {
      transition = SlotTransition(style.transitionDuration, style.transitionKind(static_cast<std::size_t>(i)));
    }
    slots.emplace_back(slotTime, std::move(transition), style.grade);
  }
  return ViziTemplate(style.name, std::move(slots), SlotFillPolicy::stretchSlot, music,
                      BeatGrid(bpm, CodableCMTime(phase).cmTime(), 4));
}

}  // namespace

std::optional<int> boundedSlotCount(double targetSeconds, double slotSeconds, int cap) {
  // Rounds up because the target must be covered: 9 s in 2 s slots needs 5.
  return boundedCount(targetSeconds, slotSeconds, cap, [](double r) { return std::ceil(r); });
}

std::optional<int> boundedAvailableSegmentCount(double availableSeconds, double slotSeconds, int cap) {
  // Rounds down because only whole slots can be cut from the source: 9 s holds 4 of 2 s. Less than
  // one slot still counts as 1.
  return boundedCount(availableSeconds, slotSeconds, cap, [](double r) { return std::floor(r); });
}

std::optional<SourceWindow> reusedSourceWindow(const CMTime& sourceStart, const CMTime& availableSource,
                                               double slotSeconds, std::int32_t projectTimescale,
                                               std::int64_t reuseIndex, int segmentCount) {
  if (!isNotNegative(sourceStart) || sourceStart.timescale < 1) return std::nullopt;
  if (!isAboveZero(availableSource) || availableSource.timescale < 1) return std::nullopt;
  if (reuseIndex < 0 || segmentCount < 1 || segmentCount > maximumGeneratedSlots) return std::nullopt;
  // The remainder wraps repeats back to the start. With 2 s slots and 3 segments, uses 0, 1, 2 and
  // 3 begin at 0, 2, 4 and 0 s.
  const double offsetSeconds = slotSeconds * static_cast<double>(reuseIndex % segmentCount);
  if (!std::isfinite(offsetSeconds)) return std::nullopt;
  const CMTime offset = platform::CMTimeMakeWithSeconds(offsetSeconds, projectTimescale);
  if (!isNotNegative(offset)) return std::nullopt;
  const CMTime start = platform::CMTimeAdd(sourceStart, offset);
  if (!isNotNegative(start)) return std::nullopt;
  // The window runs to the end of the available source and is not cut to one slot: 7 s with an
  // offset of 4 s leaves 3 s.
  const CMTime duration = platform::CMTimeSubtract(availableSource, offset);
  if (!isAboveZero(duration)) return std::nullopt;
  return SourceWindow{start, duration};
}

std::optional<CMTime> validatedSourceDurationTotal(const std::vector<VideoClip>& clips) {
  if (clips.empty()) return std::nullopt;
  CMTime total = platform::kCMTimeZero;
  for (const VideoClip& clip : clips) {
    const auto duration = usableSourceDuration(clip);
    // A single unusable clip voids the whole total, whereas makeProject leaves such clips out and
    // carries on.
    if (!duration) return std::nullopt;
    total = platform::CMTimeAdd(total, *duration);
    if (!isFinite(total)) return std::nullopt;
  }
  return total;
}

VideoProject makeProject(const ViziStyle& style, const std::vector<VideoClip>& sourceClips, double bpm,
                         const CMTime& phase, const CMTime& targetDuration, const std::optional<MusicBed>& music,
                         const VideoProject& baseProject) {
  // Points into sourceClips, so entries hold only while that vector is unchanged, which the const
  // reference respects here.
  struct Source {
    const VideoClip* clip;
    double seconds;
  };
  std::vector<Source> usable;
  for (const VideoClip& clip : sourceClips) {
    if (const auto duration = usableSourceDuration(clip)) usable.push_back({&clip, duration->seconds()});
  }
  const auto baseTrack = TrackOps::baseVideoTrackIndex(baseProject);
  const double targetSeconds = targetDuration.seconds();
  if (usable.empty() || !isPositiveFinite(bpm) || !baseTrack || !targetDuration.isNumeric() ||
      !isPositiveFinite(targetSeconds)) {
    return baseProject;
  }

  // Four beats at 120 per minute make a 2 s slot. A beat count below 1 is treated as 1.
  const double slotSeconds = std::max(style.beatsPerClip, 1) * 60.0 / bpm;
  if (!isPositiveFinite(slotSeconds)) return baseProject;
  const double transitionSeconds = style.transitionDuration.seconds();
  if (!std::isfinite(transitionSeconds) || transitionSeconds < 0) return baseProject;
  const auto initialCount = boundedSlotCount(targetSeconds, slotSeconds);
  if (!initialCount) return baseProject;
  const int count = grownSlotCount(*initialCount, slotSeconds, transitionSeconds, targetSeconds);

  if (baseProject.timescale < 1) return baseProject;
  const CMTime slotTime = platform::CMTimeMakeWithSeconds(slotSeconds, baseProject.timescale);
  if (!isAboveZero(slotTime)) return baseProject;

  std::vector<Source> pool;
  // The small allowance lets a clip that misses the slot length by a rounding error still qualify.
  std::copy_if(usable.begin(), usable.end(), std::back_inserter(pool),
               [&](const Source& s) { return s.seconds + 0.000001 >= slotSeconds; });
  // When no clip can fill a slot, all usable ones take part, each with its full source length.
  if (pool.empty()) pool = usable;

  const ViziTemplate recipe = templateFor(style, count, slotTime, bpm, phase, music);

  std::vector<std::int64_t> uses(pool.size(), 0);
  std::vector<VideoClip> prepared;
  prepared.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const std::size_t entry = static_cast<std::size_t>(i) % pool.size();
    VideoClip clip = *pool[entry].clip;
    // Counted per pool entry, not per slot. With three clips, slots 0 and 3 both take the first
    // clip, with reuse indices 0 and 1, and so get different windows if it has more than one
    // segment.
    const std::int64_t reuseIndex = uses[entry]++;
    CMTime available;
    try {
      available = clip.validatedSpeedMap().sourceDuration();
    } catch (const SpeedMapError&) {
      return baseProject;
    }
    // A clip exactly one slot long takes the other branch and is used whole.
    if (slotSeconds < available.seconds()) {
      const auto segments = boundedAvailableSegmentCount(available.seconds(), slotSeconds);
      if (!segments) return baseProject;
      const auto window = reusedSourceWindow(clip.sourceStart.cmTime(), available, slotSeconds,
                                             baseProject.timescale, reuseIndex, *segments);
      if (!window) return baseProject;
      clip.sourceStart = CodableCMTime(window->start);
      clip.duration = CodableCMTime(window->duration);
    } else {
      clip.duration = CodableCMTime(available);
    }
    // The duration now holds a length of source, so the earlier speed and override are cleared.
    // This has to follow the speed map query above, which reads the clip with its original
    // settings.
    clip.speed = SpeedSpec();
    clip.sourceDurationOverride.reset();
    prepared.push_back(std::move(clip));
  }

  // The recipe has count slots and prepared holds count clips, so there is one clip for each slot,
  // in order.
  VideoProject filled = TemplateApply::apply(recipe, baseProject, prepared, *baseTrack);
  return CreateViziApply::finishing(std::move(filled), *baseTrack, style.aspect, style.fitMode);
}

}  // namespace tamrin::AutoViziGenerator

#pragma once

#include <optional>
#include <variant>
#include <vector>

#include "Engine/Document/VideoClip.h"
#include "Engine/Document/VideoProject.h"
#include "Engine/Vizi/ViziTemplate.h"

namespace tamrin {

// The "Highlights" first cut for 5 to 8 clips: the first and last slots are 1.2 times the even
// share of the target, the middle slots split the rest, and all add up to the target.
namespace HighlightsTemplate {

inline constexpr int minimumClipCount = 5;
inline constexpr int maximumClipCount = 8;

struct ClipCountRange {
  int lowerBound = minimumClipCount;
  int upperBound = maximumClipCount;
  bool contains(int n) const { return n >= lowerBound && n <= upperBound; }
  bool operator==(const ClipCountRange&) const = default;
};
inline constexpr ClipCountRange clipCountRange{};

class BuildError {
 public:
  enum class Case { outOfRange, noClips, invalidTarget };

  static BuildError outOfRange(int min, int max, int actual) { return BuildError(Case::outOfRange, min, max, actual); }
  static BuildError noClips() { return BuildError(Case::noClips, 0, 0, 0); }
  static BuildError invalidTarget() { return BuildError(Case::invalidTarget, 0, 0, 0); }

  Case kind() const { return kind_; }
  // The payload of `outOfRange`; 0 for the other cases.
  int min() const { return min_; }
  int max() const { return max_; }
  int actual() const { return actual_; }

  bool operator==(const BuildError&) const = default;

 private:
  BuildError(Case kind, int min, int max, int actual) : kind_(kind), min_(min), max_(max), actual_(actual) {}
  Case kind_;
  int min_;
  int max_;
  int actual_;
};

// A list's length as a clip count (saturating: a count past the range only has to stay out of it).
inline int countOf(std::size_t size) { return size > 1'000'000 ? 1'000'000 : static_cast<int>(size); }

// A negative or NaN target counts as 0; one slot per clip.
std::vector<double> slotSeconds(int clipCount, double targetSeconds);
// The first failing check decides: no clips, then the count, then the target.
std::variant<ViziTemplate, BuildError> build(int clipCount, double targetSeconds);
// The template of the clips' count filled with the clips on that track.
std::variant<VideoProject, BuildError> apply(const std::vector<VideoClip>& orderedClips, double targetSeconds,
                                             const VideoProject& project, int trackIndex);

}  // namespace HighlightsTemplate

}  // namespace tamrin

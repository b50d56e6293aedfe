// Any bytes, read as each stored value of a clip: the readers must either produce a value or
// report their own error, and every value they produce must survive the computations built on it
// (speed maps, partitions, geometry) without overflow or undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Engine/Document/ClipCompositorInstructions.h"
#include "Engine/Document/ClipTransitionAlignment.h"
#include "Engine/Document/SpeedMap.h"
#include "Engine/Document/TransitionKind.h"
#include "Engine/Document/ZoomPunchAnchor.h"
#include "Platform/Json/JSONError.h"
#include "Platform/Json/JSONReader.h"

namespace {

using namespace tamrin;

// Swallows the two errors that the readers and the speed map may report. Anything else escapes and
// ends the run as a finding.
template <class F>
void guarded(F&& f) {
  try {
    f();
  } catch (const DocumentCodingError&) {
  } catch (const SpeedMapError&) {
  }
}

void exerciseSpeed(const nlohmann::json& json) {
  // The speed may sit under its own key or be the whole input, so short inputs reach the reader
  // too.
  const SpeedSpec speed = speedSpecFromJson(json.contains("speed") ? json["speed"] : json);
  const CodableCMTime duration = codableCMTimeFromJson(json.value("duration", nlohmann::json()));
  std::optional<platform::CMTime> override;
  if (json.contains("sourceDuration")) override = codableCMTimeFromJson(json["sourceDuration"]).cmTime();
  const SpeedMap map(duration.cmTime(), speed, override);
  // A point inside the timeline, mapped to the source, back again, and used as the place to split.
  const platform::CMTime mid = platform::CMTimeMultiplyByFloat64(map.timelineDuration(), 0.37);
  (void)map.sourceOffset(mid);
  (void)map.timelineOffset(map.sourceOffsetUnbounded(mid));
  (void)map.partitioned(mid);
  (void)map.remainderTicks();
  (void)toJson(speed);
}

void exerciseClip(const nlohmann::json& json) {
  // Landscape and portrait sizes are crossed so that fitting has to deal with differing aspect
  // ratios.
  const auto c = clipCompositorInstructionsFromJson(json);
  (void)c.transform.affine({1920, 1080}, {1080, 1920});
  (void)c.transform.solvedCrop({1920, 1080}, ClipTransform::CropEdge::left);
  // Stabilization and the transform track are optional, so they must be tested before use.
  if (c.stabilization) (void)c.stabilization->affine(platform::CMTimeMake(1, 2), {640, 480});
  if (c.transformKeyframes) (void)c.transformKeyframes->sample(platform::CMTimeMake(1, 3));
  for (const auto& e : c.effects) (void)e.amountAt(platform::CMTimeMake(7, 10));
  (void)c.color.isIdentity();
  (void)toJson(c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nlohmann::json json;
  try {
    json = platform::parseJSON(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const platform::JSONError&) {
    // Text that is no JSON is an expected outcome, not a finding.
    return 0;
  }
  // Each reader gets its own guard, so an input that one rejects still reaches the others.
  guarded([&] { exerciseSpeed(json); });
  guarded([&] { exerciseClip(json); });
  guarded([&] { (void)clipTransitionAlignmentFromJson(json); });
  guarded([&] { (void)zoomPunchAnchorFromJson(json); });
  guarded([&] { (void)transitionKindFromJson(json); });
  guarded([&] { (void)codableCMTimeRangeFromJson(json); });
  return 0;
}

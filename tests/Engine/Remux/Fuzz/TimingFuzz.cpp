// Any bytes as timestamps: measuring, reconstructing and planning constant frame rates neither
// overflows nor allocates beyond the frame cap, and always gives one timing per frame.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Engine/Remux/CFRConform.h"
#include "Engine/Remux/TimestampReconstruction.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Eight bytes are needed to fill delta. What follows becomes pts, with up to seven trailing
  // bytes dropped: 27 bytes give (27 - 8) / 8 = 2 timestamps.
  if (size < 8) return 0;
  std::int64_t delta = 0;
  std::memcpy(&delta, data, 8);
  std::vector<std::int64_t> pts((size - 8) / 8);
  for (std::size_t i = 0; i < pts.size(); ++i) std::memcpy(&pts[i], data + 8 + 8 * i, 8);
  namespace TR = tamrin::TimestampReconstruction;
  const auto timing = TR::analyzeRate(pts, delta);
  if (timing.deltaTicks < 1) __builtin_trap();
  const auto cfr = TR::reconstructCFR(pts, delta);
  if (cfr.dts.size() != pts.size() || cfr.pts.size() != pts.size() || cfr.compositionOffsets.size() != pts.size()) {
    __builtin_trap();
  }
  // The mask keeps the low 31 bits, so the result lies in 0…2147483647 and fits the signed type
  // even when delta is negative.
  const auto ticksPerSecond = static_cast<std::int32_t>(delta & 0x7FFFFFFF);
  (void)tamrin::CFRConform::passthroughMuxClock(pts, static_cast<std::uint64_t>(delta), static_cast<std::uint64_t>(delta >> 8),
                                               ticksPerSecond, timing);
  std::vector<double> seconds(pts.size());
  // The timestamps' bits are reread as doubles, which lets NaN, infinities and subnormals reach
  // plan.
  for (std::size_t i = 0; i < pts.size(); ++i) std::memcpy(&seconds[i], &pts[i], 8);
  double fps = 0;
  std::memcpy(&fps, data, 8);
  const auto plan = tamrin::CFRConform::plan(seconds, fps);
  if (plan.outputCount > tamrin::CFRConform::maxOutputFrames ||
      static_cast<std::int64_t>(plan.sourceIndexPerSlot.size()) != plan.outputCount) {
    __builtin_trap();
  }
  // With no timestamps every index would be out of range, so plan must then return no slots at
  // all.
  for (const auto index : plan.sourceIndexPerSlot) {
    if (index < 0 || static_cast<std::size_t>(index) >= pts.size()) __builtin_trap();
  }
  return 0;
}

#pragma once

namespace tamrin {

// Whether a title can be pinned at all, and to which base clip, judged at the title's start.
namespace TitlePinAcquisition {

enum class Rejection {
  titleNotFound,
  noInstruction,
  titleNotFirstActive,
  gap,
  dissolve,
  pipPresent,
  spatialEffect,
  invalidRetime,
};

}  // namespace TitlePinAcquisition

}  // namespace tamrin

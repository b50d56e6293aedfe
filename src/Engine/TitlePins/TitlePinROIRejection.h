#pragma once

namespace tamrin {

namespace TitlePinROIMapping {

// Why a box dragged on the canvas cannot become a tracked region.
enum class Rejection {
  outsideSource,
  tooSmall,
  degenerateGeometry,
};

}  // namespace TitlePinROIMapping

}  // namespace tamrin

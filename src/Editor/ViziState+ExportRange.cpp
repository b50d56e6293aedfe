/*
 * Writes the two marks of the export range to the export controller and forwards the request to
 * cancel an export.
 */
#include "Editor/ViziState.h"
#include "Engine/Export/ExportRangeClamp.h"

namespace tamrin {

// Without a time the mark goes to the current playback time. The clamp takes both marks and
// returns both, so both are written back.
void ViziState::setExportMark(ExportMarkEdge edge, std::optional<platform::CMTime> time) {
  const auto at = time.value_or(playback().currentTime.value());
  auto& controller = *export_;
  const auto marks = edge == ExportMarkEdge::markIn
                         ? ExportRangeClamp::applyingMarkIn(at, controller.markIn.value(), controller.markOut.value())
                         : ExportRangeClamp::applyingMarkOut(at, controller.markIn.value(), controller.markOut.value());
  controller.setMarkIn(marks.markIn);
  controller.setMarkOut(marks.markOut);
}

void ViziState::clearExportRange() {
  export_->setMarkIn(std::nullopt);
  export_->setMarkOut(std::nullopt);
}

void ViziState::cancelExport() { export_->cancelExport(); }

}  // namespace tamrin

// Write tools that take more than one editor command: starting captions, stopping an export and
// the all-or-nothing crop of several clips.
#include "Editor/CaptionController.h"
#include "Editor/ExportController.h"
#include "Editor/ViziState.h"
#include "MCP/TamrinMCPAdapter.h"
#include "Platform/Json/NumberText.h"

#include <cmath>

namespace tamrin {

using platform::UUID;
using Edge = ClipTransform::CropEdge;

TamrinMCPAdapter::Content TamrinMCPAdapter::generateCaptions() {
  const std::string action = "generate_captions";
  const auto result = vizi_.generateCaptions();
  if (result == CaptionStartResult::started) return started(action, std::string("transcribing \u2014 poll caption_status"));
  // Each result other than started ends here; the fallback sentence covers those for which
  // wireRejectionReason has no text.
  return soft(action, wireRejectionReason(result).value_or("Caption generation is unavailable."));
}

TamrinMCPAdapter::Content TamrinMCPAdapter::cancelExport() {
  const std::string action = "export_cancel";
  auto& exporter = vizi_.exportController();
  // Copied before the cancel call, so the reply names the job that was running when the request
  // came in.
  const auto kind = exporter.exportKind.value();
  // Both tests are needed: the kind is dereferenced below, and a kind alone does not show that a
  // job is running.
  if (!exporter.isExporting.value() || !kind) return soft(action, "No export is running.");
  exporter.cancelExport();
  const char* what = *kind == ExportController::ExportKind::movie ? "movie" : "frame";
  return done(action, std::string("cancellation requested for ") + what + " export");
}

// Every refusal comes before publishCropEdit, so a refused call publishes no crop at all, not even
// for the clips that could have taken it.
TamrinMCPAdapter::Content TamrinMCPAdapter::setClipCrop(const TamrinMCPWrite::CropArguments& crop,
                                                        const std::optional<UUID>& clipID) {
  const std::string action = "set_clip_crop";
  const auto request = crop.request();
  if (request.namesNothing()) return soft(action, "Name at least one crop edge or a crop_aspect.");

  const auto targets = targetedClipIDs(clipID, InspectorBatchDomain::videoOnly);
  if (targets.empty()) return soft(action, "No video clip is selected \u2014 pass clipID or select one first.");

  // One clip of unknown size holds back the whole batch. Measurement is requested for each such
  // clip before replying, so that a retry can succeed.
  const auto unmeasured = vizi_.unmeasuredCropTargets(targets, request);
  if (!unmeasured.empty()) {
    for (const auto& clip : unmeasured) vizi_.stampSourceNaturalSize(clip.id);
    return soft(action, "The source size of " + std::to_string(unmeasured.size()) +
                            " clip(s) is not known yet \u2014 it is being measured, retry.");
  }

  // Proportions matter only when the request names a shape; a request with edges alone skips this
  // test.
  if (request.namesAShape()) {
    const auto refusing = vizi_.cropTargetsRefusingAspect(targets, request.aspect.aspect);
    if (!refusing.empty())
      return soft(action, std::to_string(refusing.size()) + " clip(s) have proportions that cannot hold a " +
                              std::string(rawValue(request.aspect.aspect)) + " crop.");
  }

  const auto prepared = vizi_.preparedCropEdit(request, targets);
  // An edge the edit could not place where asked would crop something else than was asked for.
  for (const auto& [id, edit] : prepared) {
    for (const auto& transform : edit.written) {
      for (const auto& [edge, value] : request.edges) {
        // The loop variable is const, so the edge is read through a mutable copy.
        ClipTransform copy = transform;
        const double written = ClipTransform::field(copy, edge);
        // The tolerance absorbs floating-point rounding. An edge asked as 0.25 and written as 0.25
        // passes; one written as 0.2 is off by 0.05 and throws, before anything is published.
        if (std::fabs(written - value) <= 1e-9) continue;
        throw AdapterError::badArgument("crop_" + std::string(rawValue(edge)) + " " + platform::swiftNumberText(value) +
                                        " leaves no picture on clip " + id.uuidString() +
                                        " together with the crop it already carries");
      }
    }
  }
  // An empty result passes through the loops above untouched and is caught here.
  if (prepared.empty()) return soft(action, "The crop could not be applied to every named clip.");
  vizi_.publishCropEdit(prepared, true);
  return done(action, clipsTouched(targets));
}

}  // namespace tamrin

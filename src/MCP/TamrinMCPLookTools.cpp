// The look tool: a built-in creative look on the targeted video clips.
#include "Editor/ViziState.h"
#include "Engine/Color/LUTLibrary.h"
#include "MCP/TamrinMCPAdapter.h"
#include "MCP/TamrinMCPToolSupport.h"
#include "MCP/TamrinMCPWrite.h"

namespace tamrin {
using platform::MCPValue;
using platform::UUID;
namespace W = TamrinMCPWrite;

namespace {

// Every target other than sdrRec709 counts as HDR, including one added to the enum later.
bool isHDR(const VideoProject& project) { return project.deliveryTarget != DeliveryTarget::sdrRec709; }

}  // namespace

// Freezes the library's own name for the look instead of the caller's text. An unknown look is
// reported before the HDR check, so it wins when both apply.
velka::MCPPreparedToolCall TamrinMCPAdapter::prepareApplyLook(const MCPValue& arguments) {
  const auto look = mcptools::nonEmptyString(arguments, "look");
  // A missing or empty look ends in the same unknownLook rejection as a name that matches nothing.
  const auto entry = look ? LUTLibrary::builtInEntry(*look) : std::nullopt;
  if (!entry) throw preflightRejection(TamrinPreflightReason::unknownLook);
  if (isHDR(vizi_.project())) throw preflightRejection(TamrinPreflightReason::looksNotApplicableOnHDR);
  MCPValue prepared{{"look", entry->name}};
  // Copied only when given; without it, applyLook works on the current selection.
  if (arguments.is_object() && arguments.contains("clipID"))
    prepared["clipID"] = requirePreflightClipID(arguments).uuidString();
  // What runs is what the write layer reads from the prepared arguments, so it names the summary.
  return velka::MCPPreparedToolCall(prepared, W::summary(W::parse(W::Verb::applyLook, prepared)));
}

// Unsuitable projects or clips get a soft reply, while an unknown look throws. The HDR test is
// repeated because the delivery target can change after preparation.
TamrinMCPAdapter::Content TamrinMCPAdapter::applyLook(const std::string& look, const std::optional<UUID>& clipID) {
  const std::string action(W::rawValue(W::Verb::applyLook));
  if (isHDR(vizi_.project()))
    return soft(action, "Looks are skipped on HDR projects \u2014 creative LUTs are Rec.709-only.");
  // Asking for any clip first separates "nothing targeted" from "targeted, but not video", which
  // is answered further down.
  if (targetedClipIDs(clipID, InspectorBatchDomain::anyClip).empty())
    return soft(action, "No clip is selected \u2014 pass clipID or select one first.");
  const auto video = targetedClipIDs(clipID, InspectorBatchDomain::videoOnly);
  const auto entry = LUTLibrary::builtInEntry(look);
  if (!entry) throw AdapterError::unknownLook(look);
  if (video.empty()) return soft(action, "Looks apply to video clips only.");
  vizi_.applyInspectorLook(*entry, video);
  return done(action, entry->name + " on " + clipsTouched(video));
}

}  // namespace tamrin

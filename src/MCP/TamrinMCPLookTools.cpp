// The look tool: a built-in creative look on the targeted video clips.
#include "Editor/ViziState.h"
#include "Engine/Color/LUTLibrary.h"
#include "MCP/TamrinMCPAdapter.h"
#include "MCP/TamrinMCPToolSupport.h"

namespace tamrin {
using platform::MCPValue;
using platform::UUID;

namespace {

bool isHDR(const VideoProject& project) { return project.deliveryTarget != DeliveryTarget::sdrRec709; }

// "1 clip: <A>" or "2 clips: <A>, <B>".
std::string touched(const std::vector<UUID>& ids) {
  std::string text = std::to_string(ids.size()) + (ids.size() == 1 ? " clip: " : " clips: ");
  for (std::size_t i = 0; i < ids.size(); ++i) text += (i ? ", " : "") + ids[i].uuidString();
  return text;
}

}  // namespace

velka::MCPPreparedToolCall TamrinMCPAdapter::prepareApplyLook(const MCPValue& arguments) {
  const auto look = mcptools::nonEmptyString(arguments, "look");
  const auto entry = look ? LUTLibrary::builtInEntry(*look) : std::nullopt;
  if (!entry) throw preflightRejection(TamrinPreflightReason::unknownLook);
  if (isHDR(vizi_.project())) throw preflightRejection(TamrinPreflightReason::looksNotApplicableOnHDR);
  MCPValue prepared{{"look", entry->name}};
  if (arguments.is_object() && arguments.contains("clipID"))
    prepared["clipID"] = requirePreflightClipID(arguments).uuidString();
  return velka::MCPPreparedToolCall(prepared, "Apply look " + entry->name + " to the selection");
}

TamrinMCPAdapter::Content TamrinMCPAdapter::applyLook(const std::string& look, const std::optional<UUID>& clipID) {
  const std::string action = "apply_look";
  if (isHDR(vizi_.project()))
    return soft(action, "Looks are skipped on HDR projects \u2014 creative LUTs are Rec.709-only.");
  if (clipID && !vizi_.clip(*clipID)) throw AdapterError::unknownClip(clipID->uuidString());
  if (vizi_.orderedSelectedClipIDs(InspectorBatchDomain::anyClip, clipID).empty())
    return soft(action, "No clip is selected \u2014 pass clipID or select one first.");
  const auto video = vizi_.orderedSelectedClipIDs(InspectorBatchDomain::videoOnly, clipID);
  const auto entry = LUTLibrary::builtInEntry(look);
  if (!entry) throw AdapterError::unknownLook(look);
  if (video.empty()) return soft(action, "Looks apply to video clips only.");
  vizi_.applyInspectorLook(*entry, video);
  return done(action, entry->name + " on " + touched(video));
}

}  // namespace tamrin

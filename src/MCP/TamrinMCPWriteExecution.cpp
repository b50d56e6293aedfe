/*
 * Carries out the write tools on the editor in two steps that share one parser. Preparation checks
 * the named clips against the project, parses the arguments and returns them with a summary; the
 * call parses the same arguments again and runs the resulting intent. Most branches of
 * performWrite change the project through vizi_ and then build the answer from the state they find
 * afterwards. A request that has nothing to act on gets a soft result, while bad arguments and
 * unknown clips are thrown.
 */
#include "Editor/ViziState.h"
#include "MCP/TamrinMCPAdapter.h"
#include "MCP/Overloaded.h"
#include "Platform/Json/NumberText.h"
#include "Platform/Json/SaturatingCast.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace tamrin {

using platform::MCPValue;
using platform::UUID;
namespace W = TamrinMCPWrite;

namespace {

// Folds the bytes in order, so bytes 1 and 2 give 1 * 131 + 2 = 133. Overflow wraps, which is well
// defined for size_t, and equal ids give equal hashes as the set requires.
struct UUIDHash {
  std::size_t operator()(const UUID& id) const noexcept {
    std::size_t h = 0;
    for (const auto byte : id.bytes) h = h * 131 + byte;
    return h;
  }
};

// Every clip of the project, looked up in constant time: a call naming many clips costs one pass
// over the project, not one per name.
class ClipIndex {
 public:
  // A snapshot that does not follow later edits: build it after an edit to see that edit's result.
  explicit ClipIndex(const ViziState& vizi) {
    const auto all = vizi.allClipIDsInTimelineOrder();
    ids_.reserve(all.size());
    ids_.insert(all.begin(), all.end());
  }
  bool contains(const UUID& id) const { return ids_.contains(id); }

 private:
  std::unordered_set<UUID, UUIDHash> ids_;
};

}  // namespace

// An empty result means that the name is no write verb; refusals are thrown, so the two cannot be
// confused.
std::optional<velka::MCPPreparedToolCall> TamrinMCPAdapter::prepareWriteTool(const std::string& name,
                                                                            const MCPValue& arguments) {
  const auto verb = W::verbFromRaw(name);
  if (!verb) return std::nullopt;
  // The look tool refuses an unknown look or an HDR project before it looks at any clip.
  if (*verb == W::Verb::applyLook) return prepareApplyLook(arguments);
  return prepareWrite(name, arguments);
}

std::optional<TamrinMCPAdapter::Content> TamrinMCPAdapter::callWriteTool(const std::string& name,
                                                                         const MCPValue& arguments) {
  const auto verb = W::verbFromRaw(name);
  if (!verb) return std::nullopt;
  return performWrite(W::parse(*verb, arguments));
}

// Hands back raw JSON values, not ids, so that prepareWrite can refuse a wrong type and unreadable
// text for the same reason. An empty result means no clip was named. A clipID is picked up for any
// verb but selectClip, even one whose intent has no use for it.
std::vector<MCPValue> TamrinMCPAdapter::clipIDArguments(W::Verb verb, const MCPValue& arguments) const {
  const auto find = [&](const char* key) -> const MCPValue* {
    if (!arguments.is_object()) return nullptr;
    const auto it = arguments.find(key);
    return it == arguments.end() ? nullptr : &*it;
  };
  if (verb == W::Verb::selectClip) {
    const auto* ids = find("clipIDs");
    if (!ids || !ids->is_array() || ids->empty()) throw preflightRejection(TamrinPreflightReason::invalidClipID);
    return std::vector<MCPValue>(ids->begin(), ids->end());
  }
  if (const auto* id = find("clipID")) return {*id};
  return {};
}

velka::MCPPreparedToolCall TamrinMCPAdapter::prepareWrite(const std::string& name, const MCPValue& arguments) {
  const auto verb = W::verbFromRaw(name);
  if (!verb) throw AdapterError::unknownTool(name);
  // Runs before parse on purpose: a malformed id is then refused with a preflight reason, where
  // parse would throw a plain bad-argument error.
  const auto values = clipIDArguments(*verb, arguments);
  if (!values.empty()) {
    // The same refusals as requirePreflightClipID, against one index for the whole list.
    const ClipIndex index(vizi_);
    for (const auto& value : values) {
      const auto id = value.is_string() ? UUID::parse(value.get_ref<const std::string&>()) : std::nullopt;
      if (!id) throw preflightRejection(TamrinPreflightReason::invalidClipID);
      if (!index.contains(*id)) throw preflightRejection(TamrinPreflightReason::clipNotFound);
    }
  }
  const auto intent = W::parse(*verb, arguments);
  // Parsing sees only the arguments, so this check, which needs the project's frame length, has to
  // be made here. setTransition repeats it when the call runs.
  if (const auto* transition = std::get_if<W::Intents::SetTransition>(&intent); transition && transition->durationSec)
    requireAtLeastOneFrame(*transition->durationSec);
  return velka::MCPPreparedToolCall(arguments, W::summary(intent));
}

// A named clip must exist or the call throws. An empty result is no error here; the caller turns
// it into its own soft answer.
std::vector<UUID> TamrinMCPAdapter::targetedClipIDs(const std::optional<UUID>& clipID,
                                                    InspectorBatchDomain domain) const {
  if (clipID && !vizi_.clip(*clipID)) throw AdapterError::unknownClip(clipID->uuidString());
  return vizi_.orderedSelectedClipIDs(domain, clipID);
}

std::string TamrinMCPAdapter::clipsTouched(const std::vector<UUID>& ids) {
  std::string text = std::to_string(ids.size()) + (ids.size() == 1 ? " clip: " : " clips: ");
  // 38 characters per id cover the 36 of a UUID's text and the ", " between two.
  text.reserve(text.size() + ids.size() * 38);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) text += ", ";
    text += ids[i].uuidString();
  }
  return text;
}

platform::CMTime TamrinMCPAdapter::frameRoundedDuration(double seconds) const {
  const auto requested = platform::CMTimeMakeWithSeconds(seconds, 600);
  const auto frame = vizi_.frameDuration();
  // Without a usable frame length there is nothing to round to, and the division below could be by
  // zero.
  if (!requested.isValid() || !frame.isValid() || frame.value <= 0) return requested;
  // Through seconds, so that a length too long for ticks (an infinite time) stays the longest.
  const double frames = std::round(requested.seconds() / frame.seconds());
  // Scaling by frame.value keeps the result on a frame boundary: with a frame of 1001/30000, 0.1 s
  // is about 2.997 frames, rounds to 3 and gives 3003/30000.
  return platform::CMTimeMake(platform::saturatingInt64(frames * static_cast<double>(frame.value)), frame.timescale);
}

// Judged after rounding: at 30 frames a second 0.02 s is 0.6 of a frame, rounds to one and passes,
// while 0.01 s rounds to zero and throws. If the project has no valid frame length, nothing is
// refused.
void TamrinMCPAdapter::requireAtLeastOneFrame(double seconds) const {
  const auto frame = vizi_.frameDuration();
  if (!frame.isValid() || frame.value <= 0) return;
  if (frameRoundedDuration(seconds) < frame) throw AdapterError::badArgument("seconds must be at least one frame");
}

TamrinMCPAdapter::Content TamrinMCPAdapter::performWrite(const W::Intent& intent) {
  using namespace W::Intents;
  const std::string action = W::action(intent);
  const auto seconds = [](const platform::CMTime& time) { return platform::swiftNumberText(time.seconds()); };
  return std::visit(
      Overloaded{
          [&](const SelectClip& i) {
            // All ids are checked before the selection is touched, so one unknown clip leaves it
            // as it was.
            const ClipIndex index(vizi_);
            for (const auto& id : i.clipIDs)
              if (!index.contains(id)) throw AdapterError::unknownClip(id.uuidString());
            // back() needs a non-empty list, which parsing guarantees.
            vizi_.selectClipBatch(i.clipIDs, i.clipIDs.back());
            return done(action, clipsTouched(vizi_.orderedSelectedClipIDs(InspectorBatchDomain::anyClip, std::nullopt)));
          },
          [&](const Seek& i) {
            vizi_.playback().seek(clampToTimeline(i.seconds));
            // Reports where the playhead is now, which can differ from the request because the
            // time was clamped.
            return done(action, seconds(vizi_.playback().currentTime.value()));
          },
          [&](const SplitAtPlayhead& i) {
            if (i.clipID && !vizi_.clip(*i.clipID)) throw AdapterError::unknownClip(i.clipID->uuidString());
            if (vizi_.splitAtPlayheadReportingEffect(std::nullopt, i.clipID)) return done(action);
            return soft(action, "The playhead is not strictly inside a splittable clip.");
          },
          [&](const DeleteSelected& i) {
            const auto targets = targetedClipIDs(i.clipID, InspectorBatchDomain::anyClip);
            if (targets.empty()) return soft(action, "No clip is selected \u2014 pass clipID or select one first.");
            // Taken before the deletion and compared with an index built after it, so the answer
            // names the clips that are really gone, in timeline order.
            const auto before = vizi_.allClipIDsInTimelineOrder();
            vizi_.deleteSelected(i.ripple, targets);
            const ClipIndex after(vizi_);
            std::vector<UUID> removed;
            for (const auto& id : before)
              if (!after.contains(id)) removed.push_back(id);
            return done(action, clipsTouched(removed));
          },
          [&](const SetBPM& i) {
            // NaN cannot arrive through JSON; it would take the floor.
            const double bpm = i.bpm > 300 ? 300 : (i.bpm > 30 ? i.bpm : 30);
            // The tempo is held between 30 and 300: 20 becomes 30, 500 becomes 300 and 120 stays.
            // The answer reads the grid back and gives 0 if there is none.
            vizi_.setBPM(bpm);
            const auto& grid = vizi_.project().beatGrid;
            return done(action, platform::swiftNumberText(grid ? grid->bpm : 0.0));
          },
          [&](const ClearBeatGrid&) {
            vizi_.clearBeatGrid();
            return done(action);
          },
          [&](const ClearCaptions&) {
            vizi_.clearCaptions();
            return done(action);
          },
          [&](const GenerateCaptions&) { return generateCaptions(); },
          [&](const AddMarker& i) {
            // The seek has to come first because the marker is placed at the playhead, which stays
            // at the new time afterwards.
            if (i.seconds) vizi_.playback().seek(clampToTimeline(*i.seconds));
            vizi_.addMarkerAtPlayhead(i.kind, i.label);
            return done(action, std::string(rawValue(i.kind)));
          },
          [&](const RemoveMarker& i) {
            if (vizi_.project().markers.empty()) return soft(action, "There are no markers.");
            // The playhead is only read here, not moved. The flag passed on tells whether the time
            // was named in the call or taken from the playhead.
            const auto time = i.seconds ? clampToTimeline(*i.seconds) : vizi_.playback().currentTime.value();
            if (vizi_.removeMarkerReportingEffect(time, i.seconds.has_value())) return done(action);
            return soft(action, "No marker is within one frame of the requested time.");
          },
          [&](const ClearMarkers&) {
            vizi_.clearMarkers();
            return done(action);
          },
          [&](const Undo&) {
            // Asked before the undo, because afterwards canUndo would speak of the next step and
            // not of this one.
            const bool held = vizi_.canUndo();
            vizi_.undo();
            return done(action, std::string(held ? "undone" : "nothing-to-undo"));
          },
          [&](const Redo&) {
            // Same order as for undo: after the last redo the answer would be false although
            // something was redone.
            const bool held = vizi_.canRedo();
            vizi_.redo();
            return done(action, std::string(held ? "redone" : "nothing-to-redo"));
          },
          [&](const ExportCancel&) { return cancelExport(); },
          [&](const ApplyLook& i) { return applyLook(i.look, i.clipID); },
          [&](const SetTransition& i) { return setTransition(i.kind, i.durationSec, i.clipID); },
          [&](const ApplyTransitionToAllCuts& i) { return applyTransitionToAllCuts(i.kind); },
          [&](const ClearTransition& i) { return clearTransition(i.clipID); },
          [&](const SetClipCrop& i) { return setClipCrop(i.crop, i.clipID); },
      },
      intent);
}

}  // namespace tamrin

/*
 * Captures a project track as a reusable template and carries templates to and from JSON. Capture
 * copies the timing, transition, grade and look of clips into slots, but not the clips themselves.
 * Reading goes from file text through decode to viziTemplateFromJson, which insists only on an
 * object at the top level and falls back to defaults for a missing name, fill policy or slot list.
 * cappedTemplateTime stands apart: nothing else here calls it.
 */
#include "Engine/Vizi/ViziTemplate.h"

#include "Engine/Document/DocumentCodingError.h"
#include "Engine/Document/JsonFields.h"
#include "Platform/Json/JSONReader.h"
#include "Platform/Json/JSONWriter.h"
#include "Platform/System/SafeFile.h"

namespace tamrin {

namespace {

constexpr std::array<SlotFillPolicy, 2> kPolicies = {SlotFillPolicy::stretchSlot, SlotFillPolicy::leaveShort};

// A time member that only a JSON object can set; anything else is 0/600.
CodableCMTime timeMember(const nlohmann::json& object, std::string_view key) {
  const auto* v = fields::member(object, key);
  return v && v->is_object() ? codableCMTimeFromJson(*v) : CodableCMTime();
}

SlotTransition slotTransitionFromJson(const nlohmann::json& json) {
  fields::requireObject(json, "SlotTransition");
  SlotTransition transition;
  transition.duration = timeMember(json, "duration");
  const auto* kind = fields::member(json, "kind");
  transition.kind = kind ? transitionKindFromJson(*kind) : TransitionKind::dissolve;
  return transition;
}

}  // namespace

const std::array<SlotFillPolicy, 2>& allSlotFillPolicies() { return kPolicies; }

std::string_view rawValue(SlotFillPolicy policy) {
  return policy == SlotFillPolicy::leaveShort ? "leaveShort" : "stretchSlot";
}

std::optional<SlotFillPolicy> slotFillPolicyFromRaw(std::string_view raw) {
  for (const auto policy : kPolicies) {
    if (rawValue(policy) == raw) return policy;
  }
  return std::nullopt;
}

// The limit is worked out in the time's own ticks, so a capped time keeps its timescale and an
// allowed one is returned unchanged. Negative times are capped alike, and a timescale that is not
// positive gives the default time.
CodableCMTime cappedTemplateTime(const CodableCMTime& time) {
  if (time.timescale <= 0) return {};
  const std::int64_t limit = maximumTemplateTimeSeconds * time.timescale;
  if (time.value > limit) return {limit, time.timescale};
  if (time.value < -limit) return {-limit, time.timescale};
  return time;
}

ViziTemplate ViziTemplate::capture(const VideoProject& project, int trackIndex, const std::string& name) {
  // Name, music and beat grid are set before the index is checked, so an index out of range still
  // returns these, with no slots.
  ViziTemplate result(name, {}, SlotFillPolicy::stretchSlot, project.music, project.beatGrid);
  if (trackIndex < 0 || static_cast<std::size_t>(trackIndex) >= project.tracks.size()) return result;
  const GlobalAdjustments neutral;
  for (const VideoClip& clip : project.tracks[static_cast<std::size_t>(trackIndex)].clips) {
    ClipSlot slot(clip.duration.cmTime());
    // The kind is stored only together with a length; a clip without transitionToNext gives a slot
    // without a transition, whatever its kind says.
    if (clip.transitionToNext) slot.transition = SlotTransition(clip.transitionToNext->cmTime(), clip.transitionKind);
    // A neutral grade leaves the slot's grade unset, and toJson then writes no grade member for
    // it.
    if (!(clip.color().grade == neutral)) slot.grade = clip.color().grade;
    slot.look = clip.color().look;
    result.slots.push_back(std::move(slot));
  }
  return result;
}

std::string ViziTemplate::jsonData() const { return platform::encodeJSON(toJson(*this)); }

ViziTemplate ViziTemplate::decode(std::string_view bytes) { return viziTemplateFromJson(platform::parseJSON(bytes)); }

ViziTemplate ViziTemplate::load(const std::filesystem::path& url) {
  // The limit on the file's size is passed to the read, so it applies before any parsing.
  return decode(platform::readFileText(url, maximumFileBytes));
}

nlohmann::json toJson(const ClipSlot& slot) {
  nlohmann::json json = {{"targetDuration", toJson(slot.targetDuration)}};
  if (slot.transition) {
    json["transition"] = {{"duration", toJson(slot.transition->duration)}, {"kind", toJson(slot.transition->kind)}};
  }
  if (slot.grade) json["grade"] = toJson(*slot.grade);
  if (slot.look) json["look"] = toJson(*slot.look);
  return json;
}

nlohmann::json toJson(const ViziTemplate& viziTemplate) {
  nlohmann::json slots = nlohmann::json::array();
  for (const auto& slot : viziTemplate.slots) slots.push_back(toJson(slot));
  nlohmann::json json = {
      {"name", viziTemplate.name}, {"slotFill", std::string(rawValue(viziTemplate.slotFill))}, {"slots", slots}};
  if (viziTemplate.music) json["music"] = toJson(*viziTemplate.music);
  if (viziTemplate.beatGrid) json["beatGrid"] = toJson(*viziTemplate.beatGrid);
  return json;
}

ClipSlot clipSlotFromJson(const nlohmann::json& json) {
  ClipSlot slot;
  slot.targetDuration = timeMember(json, "targetDuration");
  slot.transition = fields::decodeOptional(json, "transition", slotTransitionFromJson);
  slot.grade = fields::decodeOptional(json, "grade", globalAdjustmentsFromJson);
  slot.look = fields::decodeOptional(json, "look", lutRefFromJson);
  return slot;
}

ViziTemplate viziTemplateFromJson(const nlohmann::json& json) {
  fields::requireObject(json, "ViziTemplate");
  ViziTemplate result;
  result.name = fields::string(json, "name").value_or(ViziTemplate::defaultName);
  const auto fill = fields::string(json, "slotFill");
  // A missing policy compares unequal, so it ends up as stretchSlot just as an unknown name does.
  result.slotFill = fill == "leaveShort" ? SlotFillPolicy::leaveShort : SlotFillPolicy::stretchSlot;
  if (const auto* slots = fields::member(json, "slots"); slots && slots->is_array()) {
    for (const auto& element : *slots) {
      if (!element.is_object()) {
        // One element that is not an object drops the slots before it and, through the break,
        // those after it; name, music and beat grid are still read.
        result.slots.clear();
        break;
      }
      result.slots.push_back(clipSlotFromJson(element));
    }
  }
  // Music is kept here; for a trend cut's recipe it is removed later, in the TrendCutTemplate
  // constructor.
  result.music = fields::decodeOptional(json, "music", musicBedFromJson);
  result.beatGrid = fields::decodeOptional(json, "beatGrid", beatGridFromJson);
  return result;
}

}  // namespace tamrin

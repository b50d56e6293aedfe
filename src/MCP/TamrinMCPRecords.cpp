#include "MCP/TamrinMCPRecords.h"

#include <cmath>

namespace tamrin {
namespace {

double finite(double value, const char* field) {
  if (!std::isfinite(value)) throw RecordEncodingError(field);
  return value;
}

template <class T>
RecordJSON array(const std::vector<T>& items) {
  RecordJSON out = RecordJSON::array();
  for (const auto& item : items) out.push_back(item.toJSON());
  return out;
}

RecordJSON strings(const std::vector<std::string>& items) {
  RecordJSON out = RecordJSON::array();
  for (const auto& item : items) out.push_back(item);
  return out;
}

template <class T>
void optional(RecordJSON& json, const char* key, const std::optional<T>& value) {
  if (!value) return;
  if constexpr (requires { value->toJSON(); })
    json[key] = value->toJSON();
  else
    json[key] = *value;
}

}  // namespace

RecordJSON SpeedRampPointSummary::toJSON() const {
  RecordJSON j;
  j["relativeTimeSec"] = finite(relativeTimeSec, "relativeTimeSec");
  j["rate"] = finite(rate, "rate");
  j["easing"] = easing;
  j["visible"] = visible;
  return j;
}

RecordJSON SpeedRampSummary::toJSON() const {
  RecordJSON j;
  j["fallbackRate"] = finite(fallbackRate, "fallbackRate");
  j["points"] = array(points);
  return j;
}

RecordJSON TransitionAlignmentSummary::toJSON() const {
  RecordJSON j;
  j["dx"] = finite(dx, "dx");
  j["dy"] = finite(dy, "dy");
  j["confidence"] = finite(confidence, "confidence");
  return j;
}

RecordJSON ClipTransitionSummary::toJSON() const {
  RecordJSON j;
  j["durationSec"] = finite(durationSec, "durationSec");
  j["kind"] = kind;
  optional(j, "alignment", alignment);
  return j;
}

RecordJSON ClipSummary::toJSON() const {
  RecordJSON j;
  j["id"] = id;
  j["sourcePath"] = sourcePath;
  j["isStale"] = isStale;
  j["sourceStartSec"] = finite(sourceStartSec, "sourceStartSec");
  j["durationSec"] = finite(durationSec, "durationSec");
  j["sourceDurationSec"] = finite(sourceDurationSec, "sourceDurationSec");
  j["sourceEndSec"] = finite(sourceEndSec, "sourceEndSec");
  j["speedRate"] = finite(speedRate, "speedRate");
  j["hasSpeedRamp"] = hasSpeedRamp;
  optional(j, "speedRamp", speedRamp);
  j["timelineStartSec"] = finite(timelineStartSec, "timelineStartSec");
  j["isEnabled"] = isEnabled;
  optional(j, "transition", transition);
  return j;
}

RecordJSON TrackSummary::toJSON() const {
  RecordJSON j;
  j["id"] = id;
  j["kind"] = kind;
  j["isMuted"] = isMuted;
  j["isHidden"] = isHidden;
  j["isSoloed"] = isSoloed;
  j["isOverlay"] = isOverlay;
  j["durationSec"] = finite(durationSec, "durationSec");
  j["clips"] = array(clips);
  return j;
}

RecordJSON TimelineResponse::toJSON() const {
  RecordJSON j;
  j["project"] = project;
  j["trackCount"] = trackCount;
  j["offset"] = offset;
  j["tracks"] = array(tracks);
  return j;
}

RecordJSON SelectionResponse::toJSON() const {
  RecordJSON j;
  optional(j, "selectedClipID", selectedClipID);
  j["selectedClipIDs"] = strings(selectedClipIDs);
  optional(j, "clip", clip);
  j["playheadSec"] = finite(playheadSec, "playheadSec");
  return j;
}

RecordJSON ProjectResponse::toJSON() const {
  RecordJSON j;
  j["name"] = name;
  j["renderWidth"] = renderWidth;
  j["renderHeight"] = renderHeight;
  j["fps"] = fps;
  j["ntsc"] = ntsc;
  j["frameRate"] = finite(frameRate, "frameRate");
  j["frameDurationSec"] = finite(frameDurationSec, "frameDurationSec");
  j["timescale"] = timescale;
  j["deliveryTarget"] = deliveryTarget;
  j["totalDurationSec"] = finite(totalDurationSec, "totalDurationSec");
  j["isEmpty"] = isEmpty;
  j["hasRenderableContent"] = hasRenderableContent;
  j["trackCount"] = trackCount;
  return j;
}

RecordJSON ExportStatusResponse::toJSON() const {
  RecordJSON j;
  j["running"] = running;
  optional(j, "kind", kind);
  j["progress"] = finite(progress, "progress");
  optional(j, "eta", eta);
  optional(j, "lastOutput", lastOutput);
  optional(j, "lastError", lastError);
  return j;
}

RecordJSON CaptionStatusResponse::toJSON() const {
  RecordJSON j;
  j["running"] = running;
  j["hasCaptions"] = hasCaptions;
  j["segmentCount"] = segmentCount;
  optional(j, "lastError", lastError);
  return j;
}

RecordJSON BeatResponse::toJSON() const {
  RecordJSON j;
  j["bpm"] = finite(bpm, "bpm");
  j["offsetSec"] = finite(offsetSec, "offsetSec");
  j["beatsPerBar"] = beatsPerBar;
  return j;
}

RecordJSON StyleListResponse::toJSON() const {
  RecordJSON j;
  j["styles"] = strings(styles);
  return j;
}

RecordJSON TemplateListResponse::toJSON() const {
  RecordJSON j;
  j["templates"] = strings(templates);
  return j;
}

RecordJSON LookListItem::toJSON() const {
  RecordJSON j;
  j["filename"] = filename;
  j["name"] = name;
  return j;
}

RecordJSON LookListResponse::toJSON() const {
  RecordJSON j;
  j["looks"] = array(looks);
  return j;
}

RecordJSON ActionResponse::toJSON() const {
  RecordJSON j;
  j["ok"] = ok;
  j["action"] = action;
  j["status"] = status;
  optional(j, "detail", detail);
  optional(j, "reason", reason);
  return j;
}

std::optional<OutcomeEnvelope> OutcomeEnvelope::decode(std::string_view text) {
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  const auto action = json.find("action");
  const auto status = json.find("status");
  if (action == json.end() || status == json.end() || !action->is_string() || !status->is_string()) return std::nullopt;
  return OutcomeEnvelope{action->get<std::string>(), status->get<std::string>()};
}

std::string recordText(const RecordJSON& json) {
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
}

}  // namespace tamrin

/*
 * Turns record structs into JSON text and reads action records back. A call to text() makes a
 * writer, passes it to the record's write() and takes the finished string; write() opens an
 * object, sends the fields through the small helpers and closes it. Nested records write to that
 * same writer, so a whole timeline is built in one pass without a JSON tree in between. Decoding
 * goes the other way, with a cheap text search before the full parse.
 */
#include "MCP/TamrinMCPRecords.h"

namespace tamrin {
namespace {

// Needs a T with write(RecordWriter&). An empty list still gives its key with an empty array, so a
// reader can tell "none" from an absent field.
template <class T>
void items(RecordWriter& w, std::string_view key, const std::vector<T>& list) {
  w.key(key);
  w.beginArray();
  for (const auto& item : list) item.write(w);
  w.endArray();
}

void strings(RecordWriter& w, std::string_view key, const std::vector<std::string>& list) {
  w.key(key);
  w.beginArray();
  for (const auto& item : list) w.string(item);
  w.endArray();
}

void number(RecordWriter& w, std::string_view key, double value) {
  w.key(key);
  w.number(value, key);
}

void textField(RecordWriter& w, std::string_view key, std::string_view value) {
  w.key(key);
  w.string(value);
}

void flag(RecordWriter& w, std::string_view key, bool value) {
  w.key(key);
  w.boolean(value);
}

void integer(RecordWriter& w, std::string_view key, std::int64_t value) {
  w.key(key);
  w.integer(value);
}

// An unset value writes neither key nor value, whereas a set but empty string is still written:
// eta holding "" gives an eta member, std::nullopt gives none.
void optionalText(RecordWriter& w, std::string_view key, const std::optional<std::string>& value) {
  if (value) textField(w, key, *value);
}

template <class T>
void optionalRecord(RecordWriter& w, std::string_view key, const std::optional<T>& value) {
  // Must return before the key goes out, as a key without a value would leave the object
  // malformed.
  if (!value) return;
  w.key(key);
  value->write(w);
}

template <class Record>
std::string textOf(const Record& record) {
  RecordWriter w;
  record.write(w);
  return w.take();
}

}  // namespace

// Expands to a whole member definition, which is why its uses take no semicolon. A record type
// added to the header needs a line in the list below or a text() of its own, or the declared
// function has no definition to link.
#define TAMRIN_RECORD_TEXT(Type) \
  std::string Type::text() const { return textOf(*this); }

void SpeedRampPointSummary::write(RecordWriter& w) const {
  w.beginObject();
  number(w, "relativeTimeSec", relativeTimeSec);
  number(w, "rate", rate);
  textField(w, "easing", easing);
  flag(w, "visible", visible);
  w.endObject();
}

void SpeedRampSummary::write(RecordWriter& w) const {
  w.beginObject();
  number(w, "fallbackRate", fallbackRate);
  items(w, "points", points);
  w.endObject();
}

void TransitionAlignmentSummary::write(RecordWriter& w) const {
  w.beginObject();
  number(w, "dx", dx);
  number(w, "dy", dy);
  number(w, "confidence", confidence);
  w.endObject();
}

void ClipTransitionSummary::write(RecordWriter& w) const {
  w.beginObject();
  number(w, "durationSec", durationSec);
  textField(w, "kind", kind);
  optionalRecord(w, "alignment", alignment);
  w.endObject();
}

void ClipSummary::write(RecordWriter& w) const {
  w.beginObject();
  textField(w, "id", id);
  textField(w, "sourcePath", sourcePath);
  flag(w, "isStale", isStale);
  number(w, "sourceStartSec", sourceStartSec);
  number(w, "durationSec", durationSec);
  number(w, "sourceDurationSec", sourceDurationSec);
  number(w, "sourceEndSec", sourceEndSec);
  number(w, "speedRate", speedRate);
  // The flag and the optional record are written independently, so whoever fills the clip must
  // keep them in agreement.
  flag(w, "hasSpeedRamp", hasSpeedRamp);
  optionalRecord(w, "speedRamp", speedRamp);
  number(w, "timelineStartSec", timelineStartSec);
  flag(w, "isEnabled", isEnabled);
  optionalRecord(w, "transition", transition);
  w.endObject();
}

void TrackSummary::write(RecordWriter& w) const {
  w.beginObject();
  textField(w, "id", id);
  textField(w, "kind", kind);
  flag(w, "isMuted", isMuted);
  flag(w, "isHidden", isHidden);
  flag(w, "isSoloed", isSoloed);
  flag(w, "isOverlay", isOverlay);
  number(w, "durationSec", durationSec);
  items(w, "clips", clips);
  w.endObject();
}

void TimelineResponse::write(RecordWriter& w) const {
  w.beginObject();
  textField(w, "project", project);
  // Comes from its own field, not from tracks.size(), so a record holding 2 tracks may state a
  // trackCount of 5.
  integer(w, "trackCount", trackCount);
  integer(w, "offset", offset);
  items(w, "tracks", tracks);
  w.endObject();
}

void SelectionResponse::write(RecordWriter& w) const {
  w.beginObject();
  optionalText(w, "selectedClipID", selectedClipID);
  strings(w, "selectedClipIDs", selectedClipIDs);
  optionalRecord(w, "clip", clip);
  number(w, "playheadSec", playheadSec);
  w.endObject();
}

void ProjectResponse::write(RecordWriter& w) const {
  w.beginObject();
  textField(w, "name", name);
  integer(w, "renderWidth", renderWidth);
  integer(w, "renderHeight", renderHeight);
  integer(w, "fps", fps);
  flag(w, "ntsc", ntsc);
  number(w, "frameRate", frameRate);
  number(w, "frameDurationSec", frameDurationSec);
  integer(w, "timescale", timescale);
  textField(w, "deliveryTarget", deliveryTarget);
  number(w, "totalDurationSec", totalDurationSec);
  flag(w, "isEmpty", isEmpty);
  flag(w, "hasRenderableContent", hasRenderableContent);
  integer(w, "trackCount", trackCount);
  w.endObject();
}

void ExportStatusResponse::write(RecordWriter& w) const {
  w.beginObject();
  // A record with none of its optionals set shrinks to two members, running and progress.
  flag(w, "running", running);
  optionalText(w, "kind", kind);
  number(w, "progress", progress);
  optionalText(w, "eta", eta);
  optionalText(w, "lastOutput", lastOutput);
  optionalText(w, "lastError", lastError);
  w.endObject();
}

void CaptionStatusResponse::write(RecordWriter& w) const {
  w.beginObject();
  flag(w, "running", running);
  flag(w, "hasCaptions", hasCaptions);
  integer(w, "segmentCount", segmentCount);
  optionalText(w, "lastError", lastError);
  w.endObject();
}

void BeatResponse::write(RecordWriter& w) const {
  w.beginObject();
  number(w, "bpm", bpm);
  number(w, "offsetSec", offsetSec);
  integer(w, "beatsPerBar", beatsPerBar);
  w.endObject();
}

void StyleListResponse::write(RecordWriter& w) const {
  w.beginObject();
  strings(w, "styles", styles);
  w.endObject();
}

void TemplateListResponse::write(RecordWriter& w) const {
  w.beginObject();
  strings(w, "templates", templates);
  w.endObject();
}

void LookListItem::write(RecordWriter& w) const {
  w.beginObject();
  textField(w, "filename", filename);
  textField(w, "name", name);
  w.endObject();
}

void LookListResponse::write(RecordWriter& w) const {
  w.beginObject();
  items(w, "looks", looks);
  w.endObject();
}

void ActionResponse::write(RecordWriter& w) const {
  w.beginObject();
  flag(w, "ok", ok);
  // These two are plain strings and so are present in every encoded action record, which
  // OutcomeEnvelope::decode depends on.
  textField(w, "action", action);
  textField(w, "status", status);
  optionalText(w, "detail", detail);
  optionalText(w, "reason", reason);
  w.endObject();
}

TAMRIN_RECORD_TEXT(SpeedRampPointSummary)
TAMRIN_RECORD_TEXT(SpeedRampSummary)
TAMRIN_RECORD_TEXT(TransitionAlignmentSummary)
TAMRIN_RECORD_TEXT(ClipTransitionSummary)
TAMRIN_RECORD_TEXT(ClipSummary)
TAMRIN_RECORD_TEXT(TrackSummary)
std::string TimelineResponse::text() const {
  // Counts the clips of all tracks so that room is reserved once: tracks with 2, 0 and 5 clips
  // give 7, and 256 + 400 * 7 = 3056. Only the reservation depends on the count, not the text
  // written.
  std::size_t clips = 0;
  for (const auto& track : tracks) clips += track.clips.size();
  RecordWriter w;
  // About what one clip's summary takes.
  w.reserve(256 + 400 * clips);
  // Calls write() directly because textOf() would make its own writer, without the reservation.
  write(w);
  return w.take();
}
TAMRIN_RECORD_TEXT(SelectionResponse)
TAMRIN_RECORD_TEXT(ProjectResponse)
TAMRIN_RECORD_TEXT(ExportStatusResponse)
TAMRIN_RECORD_TEXT(CaptionStatusResponse)
TAMRIN_RECORD_TEXT(BeatResponse)
TAMRIN_RECORD_TEXT(StyleListResponse)
TAMRIN_RECORD_TEXT(TemplateListResponse)
TAMRIN_RECORD_TEXT(LookListItem)
TAMRIN_RECORD_TEXT(LookListResponse)
TAMRIN_RECORD_TEXT(ActionResponse)

#undef TAMRIN_RECORD_TEXT

std::optional<OutcomeEnvelope> OutcomeEnvelope::decode(std::string_view text) {
  // A listing is no action record and need not be parsed again to tell: without the member name
  // "status", written out or with an escape in it, there is none.
  if (text.find("\"status\"") == std::string_view::npos && text.find("\\u") == std::string_view::npos)
    return std::nullopt;
  // With exceptions turned off, malformed text yields a discarded value, which fails the
  // is_object() test next. The search above only rules texts out: one holding "status" as a value
  // or in a nested object gets this far and is settled by the lookups.
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  // Looks at top-level members only, so {"clip":{"action":"a","status":"b"}} is refused.
  const auto action = json.find("action");
  const auto status = json.find("status");
  // The type is checked before get<std::string>(), which would throw on another one:
  // {"action":"cut","status":3} gives std::nullopt.
  if (action == json.end() || status == json.end() || !action->is_string() || !status->is_string()) return std::nullopt;
  return OutcomeEnvelope{action->get<std::string>(), status->get<std::string>()};
}

}  // namespace tamrin

/*
 * Defines the plain value structs behind the answers, along with an error type for numbers that
 * cannot be encoded and the reader for action records. They nest by value: a timeline owns its
 * tracks, a track its clips, and a clip its optional ramp and transition, so copying a record
 * copies everything beneath it. In the encodable records write() appends to a shared writer,
 * text() wraps that for a standalone string, and toJSON() parses the string. Nothing links a
 * struct's fields to its write(), so a new field must be added in both places, at the same
 * position.
 */
#pragma once

#include <nlohmann/json.hpp>

#include "MCP/RecordWriter.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tamrin {

// The JSON answers agents read, written as compact text. Keys are the field names, in field order;
// absent optionals are left out, never written as null. Encoding refuses a number that is not
// finite. toJSON() reads a record's text back, for callers that want the value.
using RecordJSON = nlohmann::ordered_json;

// The message names the field: for "rate" it reads "cannot encode a non-finite number in rate".
// Handlers for std::runtime_error or std::exception catch it as well.
class RecordEncodingError : public std::runtime_error {
 public:
  explicit RecordEncodingError(const std::string& field)
      : std::runtime_error("cannot encode a non-finite number in " + field) {}
};

struct SpeedRampPointSummary {
  double relativeTimeSec = 0;
  double rate = 0;
  std::string easing;
  bool visible = false;
  void write(RecordWriter& w) const;
  std::string text() const;
  // Goes through text() so that the value cannot differ from the encoded answer, at the cost of a
  // full encode and parse. An exception from text() passes on to the caller.
  RecordJSON toJSON() const { return RecordJSON::parse(text()); }
};

struct SpeedRampSummary {
  double fallbackRate = 1;
  std::vector<SpeedRampPointSummary> points;
  void write(RecordWriter& w) const;
  std::string text() const;
  RecordJSON toJSON() const { return RecordJSON::parse(text()); }
};

struct TransitionAlignmentSummary {
  double dx = 0;
  double dy = 0;
  double confidence = 0;
  void write(RecordWriter& w) const;
  std::string text() const;
  RecordJSON toJSON() const { return RecordJSON::parse(text()); }
};

struct ClipTransitionSummary {
  double durationSec = 0;
  std::string kind;
  std::optional<TransitionAlignmentSummary> alignment;
  void write(RecordWriter& w) const;
  std::string text() const;
  RecordJSON toJSON() const { return RecordJSON::parse(text()); }
};

struct ClipSummary {
  std::string id;
  std::string sourcePath;
  bool isStale = false;
  double sourceStartSec = 0;
  double durationSec = 0;
  double sourceDurationSec = 0;
  double sourceEndSec = 0;
  double speedRate = 1;
  bool hasSpeedRamp = false;
  std::optional<SpeedRampSummary> speedRamp;
  double timelineStartSec = 0;
  bool isEnabled = true;
  std::optional<ClipTransitionSummary> transition;
  void write(RecordWriter& w) const;
  std::string text() const;
  RecordJSON toJSON() const { return RecordJSON::parse(text()); }
};

struct TrackSummary {
  std::string id;
  std::string kind;
  bool isMuted = false;
  bool isHidden = false;
  bool isSoloed = false;
  bool isOverlay = false;
  double durationSec = 0;
  // Held as copies, so the record does not refer back to the project it was filled from.
  std::vector<ClipSummary> clips;
  void write(RecordWriter& w) const;
  std::string text() const;
  RecordJSON toJSON() const { return RecordJSON::parse(text()); }
};

struct TimelineResponse {
  std::string project;
  std::int64_t trackCount = 0;
  std::int64_t offset = 0;
  std::vector<TrackSummary> tracks;
  void write(RecordWriter& w) const;
  // The one text() written out by hand, so that it can reserve room according to the number of
  // clips.
  std::string text() const;
  RecordJSON toJSON() const { return RecordJSON::parse(text()); }
};

struct SelectionResponse {
  // Left out when unset, while the list beside it is always written, as an empty array if it holds
  // nothing.
  std::optional<std::string> selectedClipID;
  std::vector<std::string> selectedClipIDs;
  std::optional<ClipSummary> clip;
  double playheadSec = 0;
  void write(RecordWriter& w) const;
  std::string text() const;
  RecordJSON toJSON() const { return RecordJSON::parse(text()); }
};

struct ProjectResponse {
  std::string name;
  std::int64_t renderWidth = 0;
  std::int64_t renderHeight = 0;
  // A whole number beside the fractional frameRate below; both go out as filled in, and neither is
  // computed from the other here.
  std::int64_t fps = 0;
  bool ntsc = false;
  double frameRate = 0;
  double frameDurationSec = 0;
  std::int64_t timescale = 0;
  std::string deliveryTarget;
  double totalDurationSec = 0;
  // A default-constructed record describes an empty project: this flag starts true and the next
  // one false.
  bool isEmpty = true;
  bool hasRenderableContent = false;
  std::int64_t trackCount = 0;
  void write(RecordWriter& w) const;
  std::string text() const;
  RecordJSON toJSON() const { return RecordJSON::parse(text()); }
};

struct ExportStatusResponse {
  bool running = false;
  std::optional<std::string> kind;
  double progress = 0;
  std::optional<std::string> eta;
  std::optional<std::string> lastOutput;
  std::optional<std::string> lastError;
  void write(RecordWriter& w) const;
  std::string text() const;
  RecordJSON toJSON() const { return RecordJSON::parse(text()); }
};

struct CaptionStatusResponse {
  bool running = false;
  bool hasCaptions = false;
  std::int64_t segmentCount = 0;
  std::optional<std::string> lastError;
  void write(RecordWriter& w) const;
  std::string text() const;
  RecordJSON toJSON() const { return RecordJSON::parse(text()); }
};

// Has no state for a missing beat grid; the beat resource answers null instead of this record in
// that case.
struct BeatResponse {
  double bpm = 0;
  double offsetSec = 0;
  std::int64_t beatsPerBar = 0;
  void write(RecordWriter& w) const;
  std::string text() const;
  RecordJSON toJSON() const { return RecordJSON::parse(text()); }
};

struct StyleListResponse {
  std::vector<std::string> styles;
  void write(RecordWriter& w) const;
  std::string text() const;
  RecordJSON toJSON() const { return RecordJSON::parse(text()); }
};

struct TemplateListResponse {
  std::vector<std::string> templates;
  void write(RecordWriter& w) const;
  std::string text() const;
  RecordJSON toJSON() const { return RecordJSON::parse(text()); }
};

struct LookListItem {
  std::string filename;
  std::string name;
  void write(RecordWriter& w) const;
  std::string text() const;
  RecordJSON toJSON() const { return RecordJSON::parse(text()); }
};

struct LookListResponse {
  std::vector<LookListItem> looks;
  void write(RecordWriter& w) const;
  std::string text() const;
  RecordJSON toJSON() const { return RecordJSON::parse(text()); }
};

struct ActionResponse {
  // Starts false, so a record that was never filled in does not report success.
  bool ok = false;
  std::string action;
  std::string status;
  std::optional<std::string> detail;
  std::optional<std::string> reason;
  void write(RecordWriter& w) const;
  std::string text() const;
  RecordJSON toJSON() const { return RecordJSON::parse(text()); }
};

// An action record read back: both members must be strings; other keys are ignored.
struct OutcomeEnvelope {
  std::string action;
  std::string status;
  // Returns std::nullopt for text that is not JSON, is not an object, or lacks either string,
  // rather than throwing.
  static std::optional<OutcomeEnvelope> decode(std::string_view text);
  bool operator==(const OutcomeEnvelope&) const = default;
};


}  // namespace tamrin

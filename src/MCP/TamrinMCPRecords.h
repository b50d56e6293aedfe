#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tamrin {

// The JSON answers agents read. Keys are the field names, in field order; absent optionals are
// left out, never written as null. Encoding refuses a number that is not finite.
using RecordJSON = nlohmann::ordered_json;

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
  RecordJSON toJSON() const;
};

struct SpeedRampSummary {
  double fallbackRate = 1;
  std::vector<SpeedRampPointSummary> points;
  RecordJSON toJSON() const;
};

struct TransitionAlignmentSummary {
  double dx = 0;
  double dy = 0;
  double confidence = 0;
  RecordJSON toJSON() const;
};

struct ClipTransitionSummary {
  double durationSec = 0;
  std::string kind;
  std::optional<TransitionAlignmentSummary> alignment;
  RecordJSON toJSON() const;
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
  RecordJSON toJSON() const;
};

struct TrackSummary {
  std::string id;
  std::string kind;
  bool isMuted = false;
  bool isHidden = false;
  bool isSoloed = false;
  bool isOverlay = false;
  double durationSec = 0;
  std::vector<ClipSummary> clips;
  RecordJSON toJSON() const;
};

struct TimelineResponse {
  std::string project;
  std::int64_t trackCount = 0;
  std::int64_t offset = 0;
  std::vector<TrackSummary> tracks;
  RecordJSON toJSON() const;
};

struct SelectionResponse {
  std::optional<std::string> selectedClipID;
  std::vector<std::string> selectedClipIDs;
  std::optional<ClipSummary> clip;
  double playheadSec = 0;
  RecordJSON toJSON() const;
};

struct ProjectResponse {
  std::string name;
  std::int64_t renderWidth = 0;
  std::int64_t renderHeight = 0;
  std::int64_t fps = 0;
  bool ntsc = false;
  double frameRate = 0;
  double frameDurationSec = 0;
  std::int64_t timescale = 0;
  std::string deliveryTarget;
  double totalDurationSec = 0;
  bool isEmpty = true;
  bool hasRenderableContent = false;
  std::int64_t trackCount = 0;
  RecordJSON toJSON() const;
};

struct ExportStatusResponse {
  bool running = false;
  std::optional<std::string> kind;
  double progress = 0;
  std::optional<std::string> eta;
  std::optional<std::string> lastOutput;
  std::optional<std::string> lastError;
  RecordJSON toJSON() const;
};

struct CaptionStatusResponse {
  bool running = false;
  bool hasCaptions = false;
  std::int64_t segmentCount = 0;
  std::optional<std::string> lastError;
  RecordJSON toJSON() const;
};

struct BeatResponse {
  double bpm = 0;
  double offsetSec = 0;
  std::int64_t beatsPerBar = 0;
  RecordJSON toJSON() const;
};

struct StyleListResponse {
  std::vector<std::string> styles;
  RecordJSON toJSON() const;
};

struct TemplateListResponse {
  std::vector<std::string> templates;
  RecordJSON toJSON() const;
};

struct LookListItem {
  std::string filename;
  std::string name;
  RecordJSON toJSON() const;
};

struct LookListResponse {
  std::vector<LookListItem> looks;
  RecordJSON toJSON() const;
};

struct ActionResponse {
  bool ok = false;
  std::string action;
  std::string status;
  std::optional<std::string> detail;
  std::optional<std::string> reason;
  RecordJSON toJSON() const;
};

// An action record read back: both members must be strings; other keys are ignored.
struct OutcomeEnvelope {
  std::string action;
  std::string status;
  static std::optional<OutcomeEnvelope> decode(std::string_view text);
  bool operator==(const OutcomeEnvelope&) const = default;
};

// Compact UTF-8 text of a record (or of the literal null).
std::string recordText(const RecordJSON& json);

}  // namespace tamrin

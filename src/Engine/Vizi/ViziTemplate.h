#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Document/BeatGrid.h"
#include "Engine/Document/CodableCMTime.h"
#include "Engine/Document/GlobalAdjustments.h"
#include "Engine/Document/LUTRef.h"
#include "Engine/Document/MusicBed.h"
#include "Engine/Document/TransitionKind.h"
#include "Engine/Document/VideoProject.h"
#include "Platform/CoreMedia/CMTime.h"

// Qt's keyword macros would rewrite the member `slots` in files that also include Qt headers.
#pragma push_macro("slots")
#undef slots

namespace tamrin {

// What happens when a source clip is shorter than its slot: the slot shrinks to the clip, or it
// keeps its length and the clip ends early, leaving a gap.
enum class SlotFillPolicy { stretchSlot, leaveShort };

const std::array<SlotFillPolicy, 2>& allSlotFillPolicies();
std::string_view rawValue(SlotFillPolicy policy);
std::optional<SlotFillPolicy> slotFillPolicyFromRaw(std::string_view raw);

struct SlotTransition {
  CodableCMTime duration;
  TransitionKind kind = TransitionKind::dissolve;

  SlotTransition() = default;
  // An invalid time, or one of timescale 0, is stored as 0/600.
  SlotTransition(const platform::CMTime& duration, TransitionKind kind) : duration(duration), kind(kind) {}

  bool operator==(const SlotTransition&) const = default;
};

// One place in a template: the wanted timeline length, the transition into the next slot and the
// grade and look that replace the placed clip's own.
struct ClipSlot {
  CodableCMTime targetDuration;
  std::optional<SlotTransition> transition;
  std::optional<GlobalAdjustments> grade;
  std::optional<LUTRef> look;

  ClipSlot() = default;
  ClipSlot(const platform::CMTime& targetDuration, std::optional<SlotTransition> transition = std::nullopt,
           std::optional<GlobalAdjustments> grade = std::nullopt, std::optional<LUTRef> look = std::nullopt)
      : targetDuration(targetDuration), transition(std::move(transition)), grade(std::move(grade)),
        look(std::move(look)) {}

  bool operator==(const ClipSlot&) const = default;
};

// The reusable shape of a vizi. A plain value: it refers to no project and no file.
struct ViziTemplate {
  // The stored form's fallback name.
  inline static const std::string defaultName = "Template";
  // Template files are small; anything larger is refused before it is read.
  static constexpr std::size_t maximumFileBytes = 8u << 20;

  std::string name = defaultName;
  std::vector<ClipSlot> slots;
  SlotFillPolicy slotFill = SlotFillPolicy::stretchSlot;
  std::optional<MusicBed> music;
  std::optional<BeatGrid> beatGrid;

  ViziTemplate() = default;
  ViziTemplate(std::string name, std::vector<ClipSlot> slots, SlotFillPolicy slotFill = SlotFillPolicy::stretchSlot,
               std::optional<MusicBed> music = std::nullopt, std::optional<BeatGrid> beatGrid = std::nullopt)
      : name(std::move(name)), slots(std::move(slots)), slotFill(slotFill), music(std::move(music)),
        beatGrid(std::move(beatGrid)) {}

  // One slot per clip of the track, in stored order (enabled or not); no slots for an index out of
  // range. Music bed and beat grid are the project's.
  static ViziTemplate capture(const VideoProject& project, int trackIndex, const std::string& name);

  // Pretty-printed, sorted keys. Throws platform::JSONError for a number with no JSON form.
  std::string jsonData() const;
  // The bytes read leniently. Throws platform::JSONError when they are not JSON and
  // DocumentCodingError when the top level is not an object.
  static ViziTemplate decode(std::string_view bytes);
  // The whole file (at most maximumFileBytes, platform::FileError otherwise), then decode. The
  // result is exactly what the file says: callers that install it use TemplateImport first.
  static ViziTemplate load(const std::filesystem::path& url);

  bool operator==(const ViziTemplate&) const = default;
};

// Template times come from files others wrote: before any arithmetic a time is limited to one day
// either way (at its own timescale), so no sum of slots can overflow.
inline constexpr std::int64_t maximumTemplateTimeSeconds = 86'400;
CodableCMTime cappedTemplateTime(const CodableCMTime& time);

nlohmann::json toJson(const ClipSlot& slot);
nlohmann::json toJson(const ViziTemplate& viziTemplate);
// Never fails: every member falls back on its own.
ClipSlot clipSlotFromJson(const nlohmann::json& json);
// Throws DocumentCodingError only when `json` is not an object.
ViziTemplate viziTemplateFromJson(const nlohmann::json& json);

}  // namespace tamrin

#pragma pop_macro("slots")

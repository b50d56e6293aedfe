#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Document/PlatformAudioReference.h"
#include "Engine/Document/VideoClip.h"
#include "Engine/Document/VideoProject.h"
#include "Engine/Music/GuideAudioReference.h"
#include "Engine/Vizi/ViziTemplate.h"

namespace tamrin {

// A gallery category: any text, kept exactly; these are the ones the program knows.
struct TrendCutCategory {
  std::string rawValue;

  TrendCutCategory() = default;
  explicit TrendCutCategory(std::string rawValue) : rawValue(std::move(rawValue)) {}

  static TrendCutCategory trend() { return TrendCutCategory("trend"); }
  static TrendCutCategory travel() { return TrendCutCategory("travel"); }
  static TrendCutCategory lifestyle() { return TrendCutCategory("lifestyle"); }
  static TrendCutCategory sport() { return TrendCutCategory("sport"); }
  static TrendCutCategory food() { return TrendCutCategory("food"); }
  static TrendCutCategory fashion() { return TrendCutCategory("fashion"); }
  static TrendCutCategory uncategorized() { return TrendCutCategory("uncategorized"); }

  bool operator==(const TrendCutCategory&) const = default;
};

enum class TemplateCueKind { downbeat, beat, hit, sectionStart };

const std::array<TemplateCueKind, 4>& allTemplateCueKinds();
std::string_view rawValue(TemplateCueKind kind);
std::optional<TemplateCueKind> templateCueKindFromRaw(std::string_view raw);

// An accent of the format, in seconds from the start of the cut; the offset is always finite and
// not negative (anything else becomes 0).
class TemplateCue {
 public:
  TemplateCueKind kind = TemplateCueKind::beat;
  std::optional<std::string> label;

  TemplateCue(double offset, TemplateCueKind kind, std::optional<std::string> label = std::nullopt);

  double offset() const { return offset_; }

  bool operator==(const TemplateCue&) const = default;

 private:
  double offset_ = 0;
};

// A ready-made edit: a recipe (a vizi template that never carries music), timing cues kept
// sorted, de-duplicated and inside the recipe's length, catalogue data and references to music
// that is never embedded. Dates are seconds since 2001-01-01 00:00:00 UTC.
class TrendCutTemplate {
 public:
  inline static const std::string defaultName = "Trend Cut";
  static constexpr double maxCueOffsetSeconds = 86'400;
  static constexpr std::size_t maximumFileBytes = 8u << 20;

  std::int64_t formatVersion = 1;
  std::string name = defaultName;
  TrendCutCategory category = TrendCutCategory::uncategorized();
  std::vector<std::string> tags;
  std::optional<double> validFrom;
  std::optional<double> validUntil;
  std::optional<std::string> previewAssetName;
  std::optional<PlatformAudioReference> audio;
  std::optional<GuideAudioReference> guideAudio;

  TrendCutTemplate() = default;
  TrendCutTemplate(std::int64_t formatVersion, std::string name, TrendCutCategory category,
                   std::vector<std::string> tags, std::optional<double> validFrom, std::optional<double> validUntil,
                   std::optional<std::string> previewAssetName, std::vector<TemplateCue> cues,
                   std::optional<PlatformAudioReference> audio, std::optional<GuideAudioReference> guideAudio,
                   ViziTemplate recipe);

  const ViziTemplate& recipe() const { return storedRecipe_; }
  // Stored without music; the cues are then re-sanitised against the new length (a clamp is not
  // undone by a longer recipe later).
  void setRecipe(ViziTemplate recipe);
  const std::vector<TemplateCue>& cues() const { return storedCues_; }
  void setCues(std::vector<TemplateCue> cues);

  // The summed positive slot lengths in seconds, at most maxCueOffsetSeconds; that maximum when
  // no slot has a positive length.
  static double cueHorizon(const ViziTemplate& recipe);
  // Offsets past the horizon moved to it, sorted (stable), and of cues within 1e-9 s of the last
  // kept one only the first kept.
  static std::vector<TemplateCue> sanitizedCues(std::vector<TemplateCue> cues, double horizon);
  TrendCutTemplate sanitized() const;
  // Both ends inclusive; an absent end is open.
  bool isValid(double date) const;

  static TrendCutTemplate capture(const VideoProject& project, int trackIndex, const std::string& name,
                                  TrendCutCategory category, std::vector<std::string> tags,
                                  std::vector<TemplateCue> cues, std::optional<PlatformAudioReference> audio);

  // Pretty-printed, keys sorted at every depth. Throws platform::JSONError.
  std::string jsonData() const;
  // Throws platform::JSONError for bytes that are not JSON and DocumentCodingError when the top
  // level is not an object; everything else is repaired member by member.
  static TrendCutTemplate load(std::string_view bytes);
  // The whole file (at most maximumFileBytes, platform::FileError otherwise), then as above.
  static TrendCutTemplate load(const std::filesystem::path& url);

  bool operator==(const TrendCutTemplate&) const = default;

 private:
  ViziTemplate storedRecipe_{defaultName, {}};
  std::vector<TemplateCue> storedCues_;
};

nlohmann::json toJson(const TrendCutTemplate& trendCut);
TrendCutTemplate trendCutTemplateFromJson(const nlohmann::json& json);

namespace TrendCutApply {
// The recipe fills the track (TemplateApply); when that changed the project, its platform sound
// becomes the trend cut's (cleared when the trend cut has none).
VideoProject apply(const TrendCutTemplate& trendCut, const VideoProject& project,
                   const std::vector<VideoClip>& sourceClips, int trackIndex);
}  // namespace TrendCutApply

}  // namespace tamrin

template <>
struct std::hash<tamrin::TrendCutCategory> {
  std::size_t operator()(const tamrin::TrendCutCategory& c) const { return std::hash<std::string>()(c.rawValue); }
};

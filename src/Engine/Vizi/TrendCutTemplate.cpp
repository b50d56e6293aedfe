/*
 * Keeps a trend cut's recipe and cues in step, and reads, writes and applies the whole. The
 * constructor and both setters pass the cues through sanitizedCues, with the horizon that
 * cueHorizon measures on the stored recipe, and strip music from any recipe they take in. Decoding
 * repairs single members and then ends in that same constructor, so a file's cues meet the same
 * rules as cues built in code. Applying leaves the track to TemplateApply and then adds the
 * platform sound.
 */
#include "Engine/Vizi/TrendCutTemplate.h"

#include <algorithm>
#include <cmath>

#include "Engine/Document/JsonFields.h"
#include "Engine/Vizi/TemplateApply.h"
#include "Platform/Json/JSONReader.h"
#include "Platform/Json/JSONWriter.h"
#include "Platform/System/SafeFile.h"

namespace tamrin {

namespace {

// Reading a kind searches this list, so a new kind must be added here as well as in rawValue;
// otherwise it would be written but read back as a beat.
constexpr std::array<TemplateCueKind, 4> kCueKinds = {TemplateCueKind::downbeat, TemplateCueKind::beat,
                                                      TemplateCueKind::hit, TemplateCueKind::sectionStart};
constexpr double kCueTolerance = 1e-9;

// The constructor and setRecipe both store a recipe through this, so a recipe captured from a
// project with a music bed loses the bed here.
ViziTemplate withoutMusic(ViziTemplate recipe) {
  recipe.music.reset();
  return recipe;
}

nlohmann::json toJson(const TemplateCue& cue) {
  nlohmann::json json = {{"offset", cue.offset()}, {"kind", std::string(rawValue(cue.kind))}};
  if (cue.label) json["label"] = *cue.label;
  return json;
}

// A cue object is repaired rather than refused: without a usable offset it starts at 0, and a
// missing or unknown kind becomes a beat.
TemplateCue cueFromJson(const nlohmann::json& json) {
  const auto kind = fields::string(json, "kind");
  return TemplateCue(fields::number(json, "offset").value_or(0),
                     kind ? templateCueKindFromRaw(*kind).value_or(TemplateCueKind::beat) : TemplateCueKind::beat,
                     fields::string(json, "label"));
}

// An array whose every element `accept`s, read with `read`; any other element empties the list.
template <class T, class Accept, class Read>
std::vector<T> allOrNothing(const nlohmann::json& object, std::string_view key, Accept&& accept, Read&& read) {
  std::vector<T> result;
  const auto* array = fields::member(object, key);
  if (!array || !array->is_array()) return result;
  for (const auto& element : *array) {
    // One wrong element discards those already read too: the tags ["fast", 3] give an empty list,
    // not ["fast"].
    if (!accept(element)) return {};
    result.push_back(read(element));
  }
  return result;
}

}  // namespace

const std::array<TemplateCueKind, 4>& allTemplateCueKinds() { return kCueKinds; }

std::string_view rawValue(TemplateCueKind kind) {
  switch (kind) {
    case TemplateCueKind::downbeat: return "downbeat";
    case TemplateCueKind::beat: return "beat";
    case TemplateCueKind::hit: return "hit";
    case TemplateCueKind::sectionStart: return "sectionStart";
  }
  return "beat";
}

std::optional<TemplateCueKind> templateCueKindFromRaw(std::string_view raw) {
  for (const auto kind : kCueKinds) {
    if (rawValue(kind) == raw) return kind;
  }
  return std::nullopt;
}

// Infinity, NaN and negative values become 0. With no NaN among the offsets, the comparison in
// sanitizedCues is a valid order for sorting.
TemplateCue::TemplateCue(double offset, TemplateCueKind kind, std::optional<std::string> label)
    : kind(kind), label(std::move(label)), offset_(std::isfinite(offset) && offset >= 0 ? offset : 0) {}

TrendCutTemplate::TrendCutTemplate(std::int64_t formatVersion, std::string name, TrendCutCategory category,
                                   std::vector<std::string> tags, std::optional<double> validFrom,
                                   std::optional<double> validUntil, std::optional<std::string> previewAssetName,
                                   std::vector<TemplateCue> cues, std::optional<PlatformAudioReference> audio,
                                   std::optional<GuideAudioReference> guideAudio, ViziTemplate recipe)
    : formatVersion(formatVersion), name(std::move(name)), category(std::move(category)), tags(std::move(tags)),
      validFrom(validFrom), validUntil(validUntil), previewAssetName(std::move(previewAssetName)),
      audio(std::move(audio)), guideAudio(std::move(guideAudio)), storedRecipe_(withoutMusic(std::move(recipe))) {
  // The horizon is measured on the stored recipe, because the parameter has already been moved
  // from.
  storedCues_ = sanitizedCues(std::move(cues), cueHorizon(storedRecipe_));
}

void TrendCutTemplate::setRecipe(ViziTemplate recipe) {
  storedRecipe_ = withoutMusic(std::move(recipe));
  // The new recipe must be stored first, as it sets the horizon. If it shortens the cut from 6 s
  // to 3 s, a cue at 5 moves to 3, and is dropped if another cue already sits there.
  storedCues_ = sanitizedCues(std::move(storedCues_), cueHorizon(storedRecipe_));
}

void TrendCutTemplate::setCues(std::vector<TemplateCue> cues) {
  storedCues_ = sanitizedCues(std::move(cues), cueHorizon(storedRecipe_));
}

double TrendCutTemplate::cueHorizon(const ViziTemplate& recipe) {
  double sum = 0;
  for (const ClipSlot& slot : recipe.slots) {
    const CodableCMTime& t = slot.targetDuration;
    // Skips slots without a positive timescale, which also keeps the division below from dividing
    // by zero.
    if (t.timescale <= 0) continue;
    const double seconds = static_cast<double>(t.value) / static_cast<double>(t.timescale);
    if (std::isfinite(seconds) && seconds > 0) sum += seconds;
    if (sum >= maxCueOffsetSeconds) return maxCueOffsetSeconds;
  }
  // A recipe without any length gives the maximum instead of 0; a horizon of 0 would push all cues
  // to the start and leave just one.
  return sum > 0 ? sum : maxCueOffsetSeconds;
}

std::vector<TemplateCue> TrendCutTemplate::sanitizedCues(std::vector<TemplateCue> cues, double horizon) {
  // For a negative horizon every offset lies past it and moves to 0. A NaN horizon moves nothing,
  // because the comparison below is then false.
  const double clampTo = std::isfinite(horizon) && horizon >= 0 ? horizon : 0;
  for (TemplateCue& cue : cues) {
    if (cue.offset() > horizon) cue = TemplateCue(clampTo, cue.kind, cue.label);
  }
  // Stable, so among equal offsets the earlier cue in the list comes first and is the one kept
  // below. With a horizon of 4.8, cues at 3.6, 5 and 7 become 3.6 and 4.8, the latter with the
  // kind and label of the cue from 5.
  std::stable_sort(cues.begin(), cues.end(),
                   [](const TemplateCue& a, const TemplateCue& b) { return a.offset() < b.offset(); });
  std::vector<TemplateCue> kept;
  for (TemplateCue& cue : cues) {
    // Measured from the last kept cue, not the last one seen: of offsets 0, 0.8e-9 and 1.6e-9 the
    // second is dropped and the third stays.
    if (!kept.empty() && std::abs(cue.offset() - kept.back().offset()) <= kCueTolerance) continue;
    kept.push_back(std::move(cue));
  }
  return kept;
}

// Sends a copy through both setters and leaves this object as it was.
TrendCutTemplate TrendCutTemplate::sanitized() const {
  TrendCutTemplate copy = *this;
  copy.setRecipe(recipe());
  copy.setCues(cues());
  return copy;
}

bool TrendCutTemplate::isValid(double date) const {
  if (validFrom && date < *validFrom) return false;
  if (validUntil && date > *validUntil) return false;
  return true;
}

// The vizi capture brings the project's music along, and the constructor removes it. A track index
// out of range gives a recipe without slots, so the cues are then limited only by
// maxCueOffsetSeconds.
TrendCutTemplate TrendCutTemplate::capture(const VideoProject& project, int trackIndex, const std::string& name,
                                           TrendCutCategory category, std::vector<std::string> tags,
                                           std::vector<TemplateCue> cues, std::optional<PlatformAudioReference> audio) {
  return TrendCutTemplate(1, name, std::move(category), std::move(tags), std::nullopt, std::nullopt, std::nullopt,
                          std::move(cues), std::move(audio), std::nullopt,
                          ViziTemplate::capture(project, trackIndex, name));
}

std::string TrendCutTemplate::jsonData() const { return platform::encodeJSON(toJson(*this)); }

TrendCutTemplate TrendCutTemplate::load(std::string_view bytes) {
  return trendCutTemplateFromJson(platform::parseJSON(bytes));
}

TrendCutTemplate TrendCutTemplate::load(const std::filesystem::path& url) {
  // The explicit string_view picks the overload for bytes, since a string could also convert to a
  // path. The temporary text lives until that call has returned.
  return load(std::string_view(platform::readFileText(url, maximumFileBytes)));
}

nlohmann::json toJson(const TrendCutTemplate& trendCut) {
  nlohmann::json cues = nlohmann::json::array();
  for (const auto& cue : trendCut.cues()) cues.push_back(toJson(cue));
  nlohmann::json json = {{"formatVersion", trendCut.formatVersion},
                         {"name", trendCut.name},
                         {"category", trendCut.category.rawValue},
                         {"tags", trendCut.tags},
                         {"cues", cues},
                         {"recipe", toJson(trendCut.recipe())}};
  // Optional members are left out when unset, not written as null.
  if (trendCut.validFrom) json["validFrom"] = *trendCut.validFrom;
  if (trendCut.validUntil) json["validUntil"] = *trendCut.validUntil;
  if (trendCut.previewAssetName) json["previewAssetName"] = *trendCut.previewAssetName;
  if (trendCut.audio) json["audio"] = toJson(*trendCut.audio);
  if (trendCut.guideAudio) json["guideAudio"] = toJson(*trendCut.guideAudio);
  return json;
}

TrendCutTemplate trendCutTemplateFromJson(const nlohmann::json& json) {
  fields::requireObject(json, "TrendCutTemplate");
  const auto* version = fields::member(json, "formatVersion");
  const std::int64_t formatVersion = version ? fields::asInt64(*version).value_or(1) : 1;
  std::string name = fields::string(json, "name").value_or(TrendCutTemplate::defaultName);
  const std::string category = fields::string(json, "category").value_or("");
  auto tags = allOrNothing<std::string>(
      json, "tags", [](const nlohmann::json& e) { return e.is_string(); },
      [](const nlohmann::json& e) { return e.get<std::string>(); });
  // An element that is not an object empties the list, while faults inside an object are mended by
  // cueFromJson.
  auto cues = allOrNothing<TemplateCue>(
      json, "cues", [](const nlohmann::json& e) { return e.is_object(); }, cueFromJson);
  auto recipe = fields::decodeOptional(json, "recipe", viziTemplateFromJson).value_or(ViziTemplate(name, {}));
  return TrendCutTemplate(formatVersion, std::move(name),
                          category.empty() ? TrendCutCategory::uncategorized() : TrendCutCategory(category),
                          std::move(tags), fields::number(json, "validFrom"), fields::number(json, "validUntil"),
                          fields::string(json, "previewAssetName"), std::move(cues),
                          fields::decodeOptional(json, "audio", platformAudioReferenceFromJson),
                          fields::decodeOptional(json, "guideAudio", guideAudioReferenceFromJson), std::move(recipe));
}

namespace TrendCutApply {

VideoProject apply(const TrendCutTemplate& trendCut, const VideoProject& project,
                   const std::vector<VideoClip>& sourceClips, int trackIndex) {
  VideoProject result = TemplateApply::apply(trendCut.recipe(), project, sourceClips, trackIndex);
  // An unchanged result returns before the sound is touched, so a project the recipe did not alter
  // keeps its own platform audio.
  if (result == project) return project;
  result.platformAudio = trendCut.audio;
  return result;
}

}  // namespace TrendCutApply

}  // namespace tamrin

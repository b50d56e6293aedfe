/*
 * Stores a reference to a platform's sound as JSON and reads it back. Two small tables tie the
 * enum cases to their document strings; writing goes through them, while the JSON readers compare
 * strings themselves and turn anything unknown into a default. Both construction from values and
 * reading from JSON end in the same constructor, which filters the start offset. Optional fields
 * that hold nothing leave no key behind.
 */
#include "Engine/Document/PlatformAudioReference.h"

#include <cmath>

#include "Engine/Document/JsonFields.h"
#include "Engine/Document/RawValueTable.h"
#include "Engine/Document/UnicodeText.h"

namespace tamrin {
namespace {

// Rows must follow the enum's declaration order, because rawEntry uses the case's number as the
// index: tiktok is 1 and so takes the second row. A new case needs its row at the matching place.
constexpr std::array<RawValueEntry<TemplateAudioPlatform>, 3> platforms{{
    {TemplateAudioPlatform::instagram, "instagram", "Instagram"},
    {TemplateAudioPlatform::tiktok, "tiktok", "TikTok"},
    {TemplateAudioPlatform::none, "none", "None"},
}};
constexpr std::array<RawValueEntry<TemplateAudioExportPolicy>, 2> policies{{
    {TemplateAudioExportPolicy::platformOnly, "platformOnly", "Platform only"},
    {TemplateAudioExportPolicy::silentFallback, "silentFallback", "Silent fallback"},
}};

// Turns a value of the wrong type into text that matches no case, so the lenient readers need no
// error path and get<std::string> is not asked to convert a number.
std::string stringOrEmpty(const nlohmann::json& json) {
  return json.is_string() ? json.get<std::string>() : std::string();
}

}  // namespace

std::string_view rawValue(TemplateAudioPlatform platform) { return rawEntry(platforms, platform).raw; }
// The strict counterpart of the JSON reader: an unknown string gives nothing here, so a caller can
// tell it from a stored "none".
std::optional<TemplateAudioPlatform> templateAudioPlatformFromRaw(std::string_view raw) {
  return caseFromRaw(platforms, raw);
}
std::string_view rawValue(TemplateAudioExportPolicy policy) { return rawEntry(policies, policy).raw; }
std::optional<TemplateAudioExportPolicy> templateAudioExportPolicyFromRaw(std::string_view raw) {
  return caseFromRaw(policies, raw);
}

// Matching is exact, so "Instagram" with a capital reads as none, just as a number or null does.
TemplateAudioPlatform templateAudioPlatformFromJson(const nlohmann::json& json) {
  const std::string raw = stringOrEmpty(json);
  if (raw == "instagram") return TemplateAudioPlatform::instagram;
  if (raw == "tiktok") return TemplateAudioPlatform::tiktok;
  return TemplateAudioPlatform::none;
}

// Only the exact string "silentFallback" selects that policy; every other value, known or not,
// means platformOnly.
TemplateAudioExportPolicy templateAudioExportPolicyFromJson(const nlohmann::json& json) {
  return stringOrEmpty(json) == "silentFallback" ? TemplateAudioExportPolicy::silentFallback
                                                 : TemplateAudioExportPolicy::platformOnly;
}

std::optional<double> sanitizedNonNegative(std::optional<double> seconds) {
  // The finite test is needed besides the sign test, since NaN < 0 is false and would let NaN
  // through. So 0 and 2.5 are kept, while -0.5 and infinity become nothing.
  if (!seconds || !std::isfinite(*seconds) || *seconds < 0) return std::nullopt;
  return seconds;
}

// The start offset has no setter, so filtering it here keeps the rule for the object's whole life.
// The other fields are stored as given, including expiresAt.
PlatformAudioReference::PlatformAudioReference(TemplateAudioPlatform platform, std::optional<std::string> externalId,
                                               std::optional<std::string> externalURL,
                                               std::optional<std::string> region,
                                               std::optional<std::string> accountKind,
                                               std::optional<bool> commercialUse, std::optional<double> expiresAt,
                                               TemplateAudioExportPolicy exportPolicy,
                                               std::optional<double> soundStartOffset)
    : platform(platform), externalId(std::move(externalId)), externalURL(std::move(externalURL)),
      region(std::move(region)), accountKind(std::move(accountKind)), commercialUse(commercialUse),
      expiresAt(expiresAt), exportPolicy(exportPolicy), soundStartOffset_(sanitizedNonNegative(soundStartOffset)) {}

std::optional<std::string> PlatformAudioReference::usableSoundID() const {
  if (!externalId) return std::nullopt;
  std::string trimmed = trimmedWhitespace(*externalId);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

nlohmann::json toJson(const PlatformAudioReference& r) {
  nlohmann::json json = {{"platform", std::string(rawValue(r.platform))},
                         {"exportPolicy", std::string(rawValue(r.exportPolicy))}};
  if (r.externalId) json["externalId"] = *r.externalId;
  if (r.externalURL) json["externalURL"] = *r.externalURL;
  if (r.region) json["region"] = *r.region;
  if (r.accountKind) json["accountKind"] = *r.accountKind;
  // This tests presence, not the flag's value: a stored false is written as false and stays
  // distinct from an unknown.
  if (r.commercialUse) json["commercialUse"] = *r.commercialUse;
  if (r.expiresAt) json["expiresAt"] = *r.expiresAt;
  if (r.soundStartOffset()) json["soundStartOffset"] = *r.soundStartOffset();
  return json;
}

PlatformAudioReference platformAudioReferenceFromJson(const nlohmann::json& json) {
  fields::requireObject(json, "PlatformAudioReference");
  const auto* platform = fields::member(json, "platform");
  const auto* policy = fields::member(json, "exportPolicy");
  // Reading through the constructor applies the offset filter to document values too: a stored -1
  // loads as no offset, and the next toJson leaves the key out.
  return PlatformAudioReference(
      platform ? templateAudioPlatformFromJson(*platform) : TemplateAudioPlatform::none,
      fields::string(json, "externalId"), fields::string(json, "externalURL"), fields::string(json, "region"),
      fields::string(json, "accountKind"), fields::boolean(json, "commercialUse"), fields::number(json, "expiresAt"),
      policy ? templateAudioExportPolicyFromJson(*policy) : TemplateAudioExportPolicy::platformOnly,
      fields::number(json, "soundStartOffset"));
}

}  // namespace tamrin

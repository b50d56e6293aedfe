#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tamrin {

// The social platform whose library holds a referenced sound; none means no platform sound.
enum class TemplateAudioPlatform { instagram, tiktok, none };
// What export must tell the user about such a sound (it never renders it).
enum class TemplateAudioExportPolicy { platformOnly, silentFallback };

std::string_view rawValue(TemplateAudioPlatform platform);
std::optional<TemplateAudioPlatform> templateAudioPlatformFromRaw(std::string_view raw);
std::string_view rawValue(TemplateAudioExportPolicy policy);
std::optional<TemplateAudioExportPolicy> templateAudioExportPolicyFromRaw(std::string_view raw);
// The lenient readers of both: never fail.
TemplateAudioPlatform templateAudioPlatformFromJson(const nlohmann::json& json);
TemplateAudioExportPolicy templateAudioExportPolicyFromJson(const nlohmann::json& json);

// A reference to a sound in a social platform's own library; never embedded in the project.
// Dates are seconds since 2001-01-01 00:00:00 UTC, the document's date form.
class PlatformAudioReference {
 public:
  TemplateAudioPlatform platform = TemplateAudioPlatform::none;
  std::optional<std::string> externalId;
  std::optional<std::string> externalURL;
  std::optional<std::string> region;
  std::optional<std::string> accountKind;
  std::optional<bool> commercialUse;
  std::optional<double> expiresAt;
  TemplateAudioExportPolicy exportPolicy = TemplateAudioExportPolicy::platformOnly;

  PlatformAudioReference() = default;
  // The start offset is kept only when finite and not negative.
  PlatformAudioReference(TemplateAudioPlatform platform, std::optional<std::string> externalId,
                         std::optional<std::string> externalURL, std::optional<std::string> region,
                         std::optional<std::string> accountKind, std::optional<bool> commercialUse,
                         std::optional<double> expiresAt, TemplateAudioExportPolicy exportPolicy,
                         std::optional<double> soundStartOffset);

  const std::optional<double>& soundStartOffset() const { return soundStartOffset_; }

  // The expiry instant itself is not yet expired.
  bool isExpired(double now) const { return expiresAt && now > *expiresAt; }
  // externalId trimmed of white space and line breaks; nothing when that leaves nothing.
  std::optional<std::string> usableSoundID() const;

  bool operator==(const PlatformAudioReference&) const = default;

 private:
  std::optional<double> soundStartOffset_;
};

nlohmann::json toJson(const PlatformAudioReference& reference);
// Throws only when `json` is not an object.
PlatformAudioReference platformAudioReferenceFromJson(const nlohmann::json& json);

// The reading rule of a non-negative finite offset in seconds.
std::optional<double> sanitizedNonNegative(std::optional<double> seconds);

}  // namespace tamrin

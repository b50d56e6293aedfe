#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tamrin {

// A guide track a cut was timed to: an editing aid only, never exported. The tempo, when
// present, is finite and positive; the downbeat is finite and not negative.
class GuideAudioReference {
 public:
  std::string assetName;
  std::optional<std::string> licenseNote;

  GuideAudioReference() = default;
  GuideAudioReference(std::string assetName, std::optional<std::string> licenseNote, std::optional<double> bpm,
                      double downbeatOffset);

  const std::optional<double>& bpm() const { return bpm_; }
  double downbeatOffset() const { return downbeatOffset_; }

  bool operator==(const GuideAudioReference&) const = default;

 private:
  std::optional<double> bpm_;
  double downbeatOffset_ = 0;
};

nlohmann::json toJson(const GuideAudioReference& reference);
// Throws only when `json` is not an object.
GuideAudioReference guideAudioReferenceFromJson(const nlohmann::json& json);

}  // namespace tamrin

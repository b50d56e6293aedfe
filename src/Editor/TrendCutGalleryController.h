#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Editor/AutoViziController.h"
#include "Engine/Document/PlatformAudioReference.h"
#include "Engine/Vizi/TrendCutTemplate.h"
#include "Platform/Observation/Published.h"
#include "Playback/ObservableObject.h"

namespace tamrin {

// The trend-cut gallery's model: the catalogue, its category and text filter, the facts the
// cards show (rhythm, expiry, sound badge) and applying a trend cut to the base lane as a
// portrait vizi. Dates are seconds since 2001-01-01 UTC. Synchronous, main actor only.
class TrendCutGalleryController : public ObservableObject {
 public:
  struct ExpiryState {
    bool templateExpired = false;
    bool audioExpired = false;
    bool anyExpired() const { return templateExpired || audioExpired; }
    bool operator==(const ExpiryState&) const = default;
  };

  struct AudioBadge {
    enum class Kind {
      platformBound,            // a concrete, unexpired sound; `warns` under the platform-only policy
      nativeSelectionRequired,  // the sound has to be picked in the platform's own app
    };
    Kind kind = Kind::nativeSelectionRequired;
    TemplateAudioPlatform platform = TemplateAudioPlatform::none;
    bool warns = false;

    static AudioBadge platformBound(TemplateAudioPlatform p, bool warns) { return {Kind::platformBound, p, warns}; }
    static AudioBadge nativeSelectionRequired(TemplateAudioPlatform p) {
      return {Kind::nativeSelectionRequired, p, false};
    }
    bool operator==(const AudioBadge&) const = default;
  };

  using DisplayName = std::function<std::string(const TrendCutTemplate&)>;
  using CategoryDisplayName = std::function<std::string(const TrendCutCategory&)>;

  TrendCutGalleryController();

  AutoViziHost* host = nullptr;
  platform::Published<std::vector<TrendCutTemplate>> templates;
  platform::Published<std::optional<TrendCutCategory>> selectedCategory;
  platform::Published<std::string> filterText;

  void setSelectedCategory(std::optional<TrendCutCategory> category) { publish(selectedCategory, std::move(category)); }
  void setFilterText(std::string text) { publish(filterText, std::move(text)); }

  std::vector<TrendCutTemplate> filteredTemplates() const;
  std::vector<TrendCutCategory> availableCategories() const { return categories(templates.value()); }
  bool apply(const TrendCutTemplate& trendCut);

  // Case and accents are ignored on both sides; a query of white space alone matches everything.
  static std::vector<TrendCutTemplate> filtered(const std::vector<TrendCutTemplate>& list,
                                                const std::optional<TrendCutCategory>& category,
                                                const std::string& query, const DisplayName& templateDisplayName,
                                                const CategoryDisplayName& categoryDisplayName);
  // First occurrences, in list order.
  static std::vector<TrendCutCategory> categories(const std::vector<TrendCutTemplate>& list);
  // The recipe's slot lengths; a negative or non-finite one is left out.
  static std::vector<double> slotSeconds(const TrendCutTemplate& trendCut);
  static std::size_t cutCount(const TrendCutTemplate& trendCut) { return slotSeconds(trendCut).size(); }
  static double totalSeconds(const TrendCutTemplate& trendCut);
  static ExpiryState expiryState(const TrendCutTemplate& trendCut, double date);
  static bool isExpired(const TrendCutTemplate& trendCut, double date) { return expiryState(trendCut, date).anyExpired(); }
  static std::optional<AudioBadge> audioBadge(const std::optional<PlatformAudioReference>& audio,
                                              std::optional<double> date);
  static std::optional<std::string> soundID(const PlatformAudioReference& audio);
  static std::optional<std::string> nonEmpty(const std::optional<std::string>& text);
};

}  // namespace tamrin

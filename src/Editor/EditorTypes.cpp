/*
 * Holds the fixed strings and small lookups behind the inspector's tabs, batch domains and safe
 * zones. Raw names and display names are separate: the tab with raw value "look" is shown as
 * "Color".
 */
#include "Editor/EditorTypes.h"

#include "Localization/L10n.h"

namespace tamrin {

namespace {
// Both arrays are indexed by the enum's numeric value, so their order must match the declaration
// of ClipTab.
constexpr std::array<std::string_view, 5> clipTabRaw = {"look", "frame", "audio", "transition", "info"};
constexpr std::array<std::string_view, 5> clipTabNames = {"Color", "Frame", "Audio", "Transition", "Info"};
}  // namespace

const std::array<ClipTab, 5>& allClipTabs() {
  static const std::array<ClipTab, 5> tabs = {ClipTab::look, ClipTab::frame, ClipTab::audio, ClipTab::transition,
                                              ClipTab::info};
  return tabs;
}

std::string_view rawValue(ClipTab tab) { return clipTabRaw[static_cast<std::size_t>(tab)]; }

// The match is exact and case-sensitive; unknown text gives nothing.
std::optional<ClipTab> clipTabFromRaw(std::string_view raw) {
  for (auto tab : allClipTabs()) {
    if (rawValue(tab) == raw) return tab;
  }
  return std::nullopt;
}

std::string displayName(ClipTab tab) {
  return L10n::tr(clipTabNames[static_cast<std::size_t>(tab)], {}, "Inspector clip tab");
}

bool accepts(InspectorBatchDomain domain, const VideoTrack& track) {
  return domain == InspectorBatchDomain::anyClip || track.kind == VideoTrack::Kind::video;
}

std::string_view rawValue(SafeZone zone) {
  switch (zone) {
    case SafeZone::reels: return "reels";
    case SafeZone::tiktok: return "tiktok";
    case SafeZone::stories: return "stories";
  }
  // Reached only by a value outside the three named zones.
  return "reels";
}

}  // namespace tamrin

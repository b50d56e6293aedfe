/*
 * Builds trend-cut templates and platform sounds in memory from a few values, so that a gallery
 * test spells out only what it checks. Times of expiry are plain seconds on the same scale as the
 * clock's start, which lets a test place them just before or after it.
 */
#pragma once

// Trend-cut templates for the gallery's tests, built as a user's file would carry them.

#include <optional>
#include <string>
#include <vector>

#include "Engine/Document/BeatGrid.h"
#include "Engine/Vizi/TrendCutTemplate.h"
#include "Platform/CoreMedia/CMTime.h"

namespace tamrin::test {

// 2024-01-01T00:00:00Z, where the manual clock starts, in seconds since 2001-01-01.
inline constexpr double kClockStart = 725'760'000;

// The recipe copies the template's name, so the name has to be set first. Slot lengths use a
// timescale of 600, making 0.5 s exactly 300 units, and an empty list gives a recipe without
// slots.
inline TrendCutTemplate trendCutOf(std::string name, std::string category, std::vector<double> slotSeconds,
                                   std::optional<BeatGrid> grid = std::nullopt) {
  TrendCutTemplate made;
  made.name = std::move(name);
  made.category = TrendCutCategory(std::move(category));
  std::vector<ClipSlot> slots;
  for (double s : slotSeconds) slots.emplace_back(platform::CMTimeMakeWithSeconds(s, 600));
  made.setRecipe(ViziTemplate(made.name, std::move(slots), SlotFillPolicy::stretchSlot, std::nullopt, grid));
  return made;
}

// Fields that cannot be set here, such as the reference URL, stay empty; a test needing them calls
// the constructor itself.
inline PlatformAudioReference soundOf(TemplateAudioPlatform platform, std::optional<std::string> id,
                                      std::optional<double> expiresAt = std::nullopt,
                                      TemplateAudioExportPolicy policy = TemplateAudioExportPolicy::platformOnly,
                                      std::optional<double> startOffset = std::nullopt) {
  return PlatformAudioReference(platform, std::move(id), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                expiresAt, policy, startOffset);
}

}  // namespace tamrin::test

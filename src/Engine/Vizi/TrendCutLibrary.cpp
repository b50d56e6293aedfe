/*
 * Builds the shipped trend cuts from literal tables. Each trend cut function fills an Entry, and
 * make turns it into a TrendCutTemplate, whose constructor sorts the cues and pulls them inside
 * the summed slot lengths. Every cue time here is zero or a running sum of slot lengths, so cues
 * sit on cuts; a changed slot length moves the cuts but not the cues written beside them.
 */
#include "Engine/Vizi/TrendCutLibrary.h"

#include "Engine/Vizi/BuiltInSlots.h"

namespace tamrin::TrendCutLibrary {

namespace {

using TK = TransitionKind;
using CK = TemplateCueKind;
using builtin::slots;

// One row of the catalogue, filled by position, so the order of the fields matters. Without a bpm
// the recipe gets no beat grid, and without a platform the trend cut gets no audio reference.
struct Entry {
  const char* name;
  TrendCutCategory category;
  std::vector<std::string> tags;
  std::vector<TemplateCue> cues;
  std::vector<ClipSlot> slots;
  std::optional<double> bpm;
  std::optional<TemplateAudioPlatform> platform;
};

TrendCutTemplate make(Entry entry) {
  std::optional<BeatGrid> grid;
  if (entry.bpm) grid = BeatGrid(*entry.bpm, platform::CMTimeMake(0, 1), 4);
  std::optional<PlatformAudioReference> audio;
  if (entry.platform) {
    // Only the platform and the export policy are set; no particular sound is named.
    audio = PlatformAudioReference(*entry.platform, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                   std::nullopt, std::nullopt, TemplateAudioExportPolicy::silentFallback, std::nullopt);
  }
  // The name is a plain pointer, so it can serve both the recipe and the trend cut, while the
  // lists are moved out of the entry once each.
  ViziTemplate recipe(entry.name, std::move(entry.slots), SlotFillPolicy::stretchSlot, std::nullopt, grid);
  return TrendCutTemplate(1, entry.name, std::move(entry.category), std::move(entry.tags), std::nullopt,
                          std::nullopt, std::nullopt, std::move(entry.cues), std::move(audio), std::nullopt,
                          std::move(recipe));
}

GlobalAdjustments grade(double contrast, double saturation, double vibrance, double temperature) {
  GlobalAdjustments g;
  g.contrast = contrast;
  g.saturation = saturation;
  g.vibrance = vibrance;
  g.temperature = temperature;
  return g;
}

}  // namespace

TrendCutTemplate beatRush() {
  return make({"Beat Rush", TrendCutCategory::trend(), {"fast", "beat", "viral"},
               {{0.0, CK::downbeat, "Start"}, {1.2, CK::beat}, {2.4, CK::hit, "Drop"}, {3.6, CK::beat}},
               slots({{1.2, TK::whipPanLeft, 0.18}, {1.2, TK::pushLeft, 0.25}, {1.2, TK::whipPanRight, 0.18}, {1.2}}),
               100, TemplateAudioPlatform::instagram});
}

TrendCutTemplate citySprint() {
  return make({"City Sprint", TrendCutCategory::travel(), {"city", "street", "fast"},
               {{0.0, CK::downbeat}, {2.4, CK::sectionStart, "Turn"}, {4.0, CK::beat}},
               slots({{2.4, TK::whipPanLeft, 0.2}, {1.6, TK::pushLeft, 0.18}, {0.8, TK::whipPanRight, 0.15}, {0.8}}),
               75, std::nullopt});
}

TrendCutTemplate wanderlustFlow() {
  return make({"Wanderlust Flow", TrendCutCategory::travel(), {"travel", "montage", "calm"},
               {{0.0, CK::sectionStart, "Arrive"}, {2.5, CK::sectionStart}, {5.0, CK::sectionStart, "Vista"}},
               slots({{2.5, TK::dissolve, 0.6}, {2.5, TK::dissolve, 0.6}, {3.0}}), std::nullopt, std::nullopt});
}

// The cue at 5.0 s is the cut after the first two slots (3.0 + 2.0).
TrendCutTemplate goldenHour() {
  return make({"Golden Hour", TrendCutCategory::lifestyle(), {"sunset", "mood", "aesthetic"},
               {{0.0, CK::sectionStart}, {5.0, CK::hit, "Glow"}},
               slots({{3.0, TK::dissolve, 0.8}, {2.0, TK::dissolve, 0.5}, {2.0, TK::dissolve, 0.5}, {1.5}},
                     grade(0, 0, 0.08, 0.15)),
               std::nullopt, std::nullopt});
}

TrendCutTemplate powerPlay() {
  return make({"Power Play", TrendCutCategory::sport(), {"sport", "energy", "punch"},
               {{0.0, CK::downbeat, "Kickoff"}, {1.5, CK::hit}, {3.0, CK::hit, "Final"}},
               slots({{1.5, TK::zoomIn, 0.3}, {1.5, TK::zoomIn, 0.3}, {1.5, TK::zoomIn, 0.3}, {1.5}},
                     grade(0.12, 0.1, 0, 0)),
               80, TemplateAudioPlatform::tiktok});
}

// The 2.0 s rows name no transition. The cue at 3.0 s is the cut after the first of them (1.0 +
// 2.0).
TrendCutTemplate dailyVibe() {
  return make({"Daily Vibe", TrendCutCategory::lifestyle(), {"daily", "vlog", "casual"},
               {{0.0, CK::downbeat}, {3.0, CK::sectionStart, "Switch-up"}},
               slots({{1.0, TK::dissolve, 0.25}, {2.0}, {1.0, TK::dissolve, 0.25}, {2.0}, {1.5}}), 120, std::nullopt});
}

// The last cue follows the three short slots: 2.4 + 3 × 0.6 = 4.2 s.
TrendCutTemplate plateReveal() {
  return make({"Plate Reveal", TrendCutCategory::food(), {"food", "reveal", "recipe"},
               {{0.0, CK::sectionStart, "Set the scene"}, {2.4, CK::hit, "Reveal"}, {4.2, CK::sectionStart, "Taste"}},
               slots({{2.4, TK::dissolve, 0.4}, {0.6, TK::whipPanLeft, 0.15}, {0.6, TK::whipPanRight, 0.15},
                      {0.6, TK::zoomIn, 0.25}, {2.4}}),
               100, std::nullopt});
}

// Six slots of one 0.8 s beat each; the cues at 2.4 and 4.0 s are the cuts after the third and the
// fifth.
TrendCutTemplate fitSwitch() {
  return make({"Fit Switch", TrendCutCategory::fashion(), {"fashion", "outfit", "transition"},
               {{0.0, CK::downbeat}, {2.4, CK::hit, "Switch"}, {4.0, CK::beat}},
               slots({{0.8, TK::whipPanLeft, 0.15}, {0.8, TK::whipPanRight, 0.15}, {0.8, TK::whipPanLeft, 0.15},
                      {0.8, TK::whipPanRight, 0.15}, {0.8, TK::whipPanLeft, 0.15}, {0.8}}),
               75, std::nullopt});
}

std::vector<TrendCutTemplate> starterPack() {
  return {beatRush(), citySprint(), wanderlustFlow(), goldenHour(), powerPlay(), dailyVibe(), plateReveal(),
          fitSwitch()};
}

}  // namespace tamrin::TrendCutLibrary

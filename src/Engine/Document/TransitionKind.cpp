/*
 * Maps each transition kind to its stored string, display name and default length through one
 * table, and answers which settings a kind uses. Lookups by kind index the table directly; lookup
 * by string scans it, and the JSON functions build on both.
 */
#include "Engine/Document/TransitionKind.h"

#include "Engine/Document/DocumentText.h"

namespace tamrin {

namespace {

struct KindInfo {
  // Written to JSON, so changing one makes documents that hold the old string read as dissolve.
  std::string_view raw;
  const char* displayName;
  double seconds;
};

// Rows must follow the enum's order, since info uses the enum value as the index. A row left out
// would still compile, with an empty entry at the end.
constexpr std::array<KindInfo, transitionKindCount> kinds{{
    {"dissolve", "Cross-Dissolve", 0.5},  {"dipToBlack", "Dip to Black", 0.4},
    {"dipToWhite", "Dip to White", 0.4},  {"flash", "Flash", 0.15},
    {"pushLeft", "Push Left", 0.4},       {"pushRight", "Push Right", 0.4},
    {"pushUp", "Push Up", 0.4},           {"pushDown", "Push Down", 0.4},
    {"wipeLeft", "Wipe Left", 0.4},       {"wipeRight", "Wipe Right", 0.4},
    {"wipeUp", "Wipe Up", 0.4},           {"wipeDown", "Wipe Down", 0.4},
    {"zoomIn", "Zoom In", 0.5},           {"zoomOut", "Zoom Out", 0.5},
    {"spin", "Spin", 0.5},                {"whipPanLeft", "Whip Pan Left", 0.3},
    {"whipPanRight", "Whip Pan Right", 0.3}, {"zoomPunch", "Zoom Punch", 0.35},
    {"lumaCut", "Luma Cut", 0.5},         {"irisPunch", "Iris Punch", 0.4},
    {"shapeWipe", "Shape Wipe", 0.4},
}};

const KindInfo& info(TransitionKind kind) { return kinds[static_cast<std::size_t>(kind)]; }

}  // namespace

const std::array<TransitionKind, transitionKindCount>& allTransitionKinds() {
  // Built once, on first use; the returned reference stays valid afterwards.
  static const auto list = [] {
    std::array<TransitionKind, transitionKindCount> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<TransitionKind>(i);
    return out;
  }();
  return list;
}

std::string_view rawValue(TransitionKind kind) { return info(kind).raw; }

std::optional<TransitionKind> transitionKindFromRaw(std::string_view raw) {
  for (auto k : allTransitionKinds()) {
    // An exact match, so "Dissolve" with a capital finds nothing.
    if (info(k).raw == raw) return k;
  }
  return std::nullopt;
}

std::string displayName(TransitionKind kind) {
  return documentText(info(kind).displayName, "Transition kind");
}

platform::CMTime defaultDuration(TransitionKind kind) {
  // For example, 0.5 s becomes 300 ticks.
  return platform::CMTimeMakeWithSeconds(info(kind).seconds, 600);
}

// The groups overlap: irisPunch uses both an anchor and softness.
bool usesPunchAnchor(TransitionKind k) {
  return k == TransitionKind::zoomPunch || k == TransitionKind::irisPunch;
}
bool usesSoftness(TransitionKind k) {
  return k == TransitionKind::lumaCut || k == TransitionKind::irisPunch;
}
bool usesLumaDirection(TransitionKind k) { return k == TransitionKind::lumaCut; }
bool usesMaskGeometry(TransitionKind k) { return k == TransitionKind::shapeWipe; }
bool supportsMotionMatch(TransitionKind k) { return k == TransitionKind::dissolve; }

nlohmann::json toJson(TransitionKind kind) { return std::string(rawValue(kind)); }

TransitionKind transitionKindFromJson(const nlohmann::json& json) {
  // Tested first because get<std::string>() throws on other JSON types.
  if (!json.is_string()) return TransitionKind::dissolve;
  return transitionKindFromRaw(json.get<std::string>()).value_or(TransitionKind::dissolve);
}

}  // namespace tamrin

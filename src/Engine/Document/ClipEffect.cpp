/*
 * Describes the effect kinds in one table and builds, samples and stores single effects. Names,
 * default strengths and the temporal flag are all looked up in that table through info(), so a new
 * kind needs an entry there as well as in the enum and in allClipEffectKinds. Strengths are kept
 * as given and limited only when amountAt is asked for one.
 */
#include "Engine/Document/ClipEffect.h"

#include <algorithm>

#include "Engine/Document/DocumentText.h"
#include "Engine/Document/JsonFields.h"

namespace tamrin {

namespace {

struct KindInfo {
  std::string_view raw;
  const char* displayName;
  double defaultAmount;
  bool temporal;
};

// Rows must stand in the order of the ClipEffectKind enumerators, because info() uses the enum
// value as the index. The raw names are what documents store, so changing one makes stored effects
// of that kind read as gaussianBlur.
constexpr std::array<KindInfo, 6> kinds{{
    {"gaussianBlur", "Blur", 0.4, false},
    {"pixellate", "Pixellate", 0.4, false},
    {"shake", "Shake", 0.5, true},
    {"zoomPulse", "Zoom Pulse", 0.5, true},
    {"glitch", "Glitch", 0.5, true},
    {"grain", "Film Grain", 0.4, true},
}};

const KindInfo& info(ClipEffectKind kind) { return kinds[static_cast<std::size_t>(kind)]; }

}  // namespace

std::string_view rawValue(ClipEffectKind kind) { return info(kind).raw; }

std::optional<ClipEffectKind> clipEffectKindFromRaw(std::string_view raw) {
  for (auto k : allClipEffectKinds) {
    if (info(k).raw == raw) return k;
  }
  return std::nullopt;
}

std::string displayName(ClipEffectKind kind) {
  return documentText(info(kind).displayName, "Clip effect");
}

double defaultAmount(ClipEffectKind kind) { return info(kind).defaultAmount; }
bool isTemporal(ClipEffectKind kind) { return info(kind).temporal; }

// The fresh id takes part in equality, so two effects made with the same arguments still compare
// unequal.
ClipEffect ClipEffect::make(ClipEffectKind kind, std::optional<double> amount,
                            std::optional<KeyframeTrack<double>> amountKeyframes) {
  ClipEffect e;
  e.id = platform::UUID::random();
  e.kind = kind;
  e.amount = amount.value_or(defaultAmount(kind));
  e.amountKeyframes = std::move(amountKeyframes);
  return e;
}

// A sampled key replaces the constant amount and does not multiply it. The result is then limited:
// 1.4 gives 1 and -0.2 gives 0.
double ClipEffect::amountAt(const platform::CMTime& relative) const {
  double a = amount;
  if (amountKeyframes) {
    if (const auto sampled = amountKeyframes->sample(relative)) a = *sampled;
  }
  if (!(a > 0)) return 0.0;  // NaN as well: such a strength draws nothing
  return std::min(a, 1.0);
}

nlohmann::json toJson(const ClipEffect& effect) {
  nlohmann::json out = {{"id", effect.id.uuidString()},
                        {"kind", std::string(rawValue(effect.kind))},
                        {"amount", effect.amount}};
  if (effect.amountKeyframes) out["amountKeyframes"] = toJson(*effect.amountKeyframes);
  return out;
}

ClipEffect clipEffectFromJson(const nlohmann::json& json) {
  fields::requireObject(json, "ClipEffect");
  ClipEffect e;
  const auto idText = fields::string(json, "id");
  const auto id = idText ? platform::UUID::parse(*idText) : std::nullopt;
  // A missing or unparsable id gets a random one, so reading such an entry twice gives two
  // different identities.
  e.id = id ? *id : platform::UUID::random();
  const auto kindText = fields::string(json, "kind");
  e.kind = kindText ? clipEffectKindFromRaw(*kindText).value_or(ClipEffectKind::gaussianBlur)
                    : ClipEffectKind::gaussianBlur;
  // The kind must be known by now, since it sets the fallback: without an amount, a shake gets 0.5
  // and a grain 0.4.
  e.amount = fields::numberOr(json, "amount", defaultAmount(e.kind));
  e.amountKeyframes = nonEmptyKeyframeTrack<double>(json, "amountKeyframes");
  return e;
}

}  // namespace tamrin

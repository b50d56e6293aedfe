#pragma once

#include <initializer_list>
#include <optional>
#include <vector>

#include "Engine/Vizi/ViziTemplate.h"

// The slot tables of the built-in catalogues, written in seconds as the catalogues give them.
namespace tamrin::builtin {

struct SlotSpec {
  double seconds;
  std::optional<TransitionKind> kind;
  double transitionSeconds = 0;

  // A bare length is a slot without a transition.
  SlotSpec(double seconds) : seconds(seconds) {}  // NOLINT(google-explicit-constructor)
  SlotSpec(double seconds, TransitionKind kind, double transitionSeconds)
      : seconds(seconds), kind(kind), transitionSeconds(transitionSeconds) {}
};

// Times at timescale 600, the same grade (when given) in every slot, no looks.
inline std::vector<ClipSlot> slots(std::initializer_list<SlotSpec> specs,
                                   const std::optional<GlobalAdjustments>& grade = std::nullopt) {
  std::vector<ClipSlot> result;
  for (const SlotSpec& spec : specs) {
    std::optional<SlotTransition> transition;
    if (spec.kind) transition = SlotTransition(platform::CMTimeMakeWithSeconds(spec.transitionSeconds, 600), *spec.kind);
    result.emplace_back(platform::CMTimeMakeWithSeconds(spec.seconds, 600), transition, grade);
  }
  return result;
}

}  // namespace tamrin::builtin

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
inline std::vector<ClipSlot> slots(std::initializer_list<SlotSpec> table,
                                   const std::optional<GlobalAdjustments>& grade = std::nullopt) {
  std::vector<ClipSlot> result;
  for (const SlotSpec& slot : table) {
    std::optional<SlotTransition> transition;
    if (slot.kind) transition = SlotTransition(platform::CMTimeMakeWithSeconds(slot.transitionSeconds, 600), *slot.kind);
    result.emplace_back(platform::CMTimeMakeWithSeconds(slot.seconds, 600), transition, grade);
  }
  return result;
}

}  // namespace tamrin::builtin

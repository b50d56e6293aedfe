#pragma once

#include <cstdint>
#include <initializer_list>

#include "Engine/Timeline/TimelineFixtures.h"

namespace tamrin::test {

// Abutting clips on one video track, each asking for a transition into the next.
inline VideoProject withTransitions(std::initializer_list<std::int64_t> durationsMs, std::int64_t transitionMs) {
  auto project = adjacentClips(durationsMs);
  for (auto& clip : project.tracks[0].clips) clip.transitionToNext = CodableCMTime(ms(transitionMs));
  return project;
}

}  // namespace tamrin::test

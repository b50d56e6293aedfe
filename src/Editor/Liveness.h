#pragma once

// The one test a job that holds the editor state weakly makes before it touches it again.

#include <memory>

namespace tamrin {

// The editor state still exists for a job that holds it weakly.
inline bool living(const std::weak_ptr<bool>& alive) {
  const auto held = alive.lock();
  return held && *held;
}

}  // namespace tamrin

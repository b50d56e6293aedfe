#pragma once

#include <string>

namespace velka {

// How the consumer of a read file will use it. A consumer that can only take a path is refused:
// handing it a path would give up the containment the descriptor provides.
struct ScopedReadConsumerSupport {
  enum class Kind { descriptorBacked, urlOnly };
  Kind kind = Kind::descriptorBacked;
  std::string reason;  // why the consumer needs a path (urlOnly only)

  static ScopedReadConsumerSupport descriptorBacked() { return {}; }
  static ScopedReadConsumerSupport urlOnly(std::string reason) {
    return {Kind::urlOnly, std::move(reason)};
  }
  bool operator==(const ScopedReadConsumerSupport&) const = default;
};

}  // namespace velka

#pragma once

#include <string>
#include <string_view>

namespace velka {

// The secret an agent's bridge presents as its first line: 32 random bytes as 64 lower-case hex
// digits, new for every start. Compared in time that depends only on the length.
class SessionToken {
 public:
  static SessionToken generate();
  explicit SessionToken(std::string hex) : hex_(std::move(hex)) {}

  const std::string& hex() const { return hex_; }
  bool matches(std::string_view presented) const;
  bool operator==(const SessionToken&) const = default;

 private:
  std::string hex_;
};

}  // namespace velka

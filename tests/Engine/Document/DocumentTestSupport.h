#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Engine/Document/DocumentCodingError.h"
#include "Platform/CoreMedia/CMTime.h"

namespace tamrin::test {

inline platform::CMTime t(std::int64_t value, std::int32_t timescale) {
  return platform::CMTimeMake(value, timescale);
}
inline platform::CMTime seconds(std::int64_t s) { return platform::CMTimeMake(s, 1); }
inline platform::CMTime ticks(std::int64_t n) { return platform::CMTimeMake(n, 2'400'000); }

inline nlohmann::json json(const char* text) { return nlohmann::json::parse(text); }

// The description of the DocumentCodingError that `f` throws, or "" when it throws none.
template <class F>
std::string codingFailure(F&& f) {
  try {
    f();
  } catch (const DocumentCodingError& e) {
    return e.description();
  }
  return "";
}

// Same instant and same stored form.
inline void expectTime(const platform::CMTime& actual, std::int64_t value, std::int32_t timescale) {
  EXPECT_EQ(actual.value, value);
  EXPECT_EQ(actual.timescale, timescale);
  EXPECT_TRUE(platform::CMTimeIsNumeric(actual));
}

}  // namespace tamrin::test

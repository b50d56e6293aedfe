/*
 * Checks the tempo worked out from tap times in seconds, and the defaults, limits and JSON form of
 * a guide audio reference.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "Engine/Music/GuideAudioReference.h"
#include "Engine/Music/TapTempo.h"

namespace tamrin {
namespace {

TEST(TapTempo, TempoFromTaps) {
  EXPECT_EQ(TapTempo::bpm({0, 0.5, 1.0, 1.5}), 120);
  // The taps may come in any order.
  EXPECT_EQ(TapTempo::bpm({1.5, 0, 1.0, 0.5}), 120);
  // The 4.5 s gap is left out and the 0.5 s one decides; with only a 5 s gap, as below, there is
  // no tempo.
  EXPECT_EQ(TapTempo::bpm({0, 0.5, 5.0}), 120);
  EXPECT_FALSE(TapTempo::bpm({0, 5}));
  EXPECT_FALSE(TapTempo::bpm({0, 0.02, 0.04}));
  // Gaps of 0.1 s would mean 600 bpm but give 300, while gaps of 0.02 s give nothing.
  EXPECT_EQ(TapTempo::bpm({0, 0.1, 0.2}), 300);
  EXPECT_FALSE(TapTempo::bpm({3}));
}

TEST(GuideAudioReferenceValue, ConstructionAndStoredForm) {
  const GuideAudioReference odd("Guide", std::nullopt, std::nan(""), INFINITY);
  EXPECT_FALSE(odd.bpm());
  EXPECT_EQ(odd.downbeatOffset(), 0);
  const auto empty = guideAudioReferenceFromJson(nlohmann::json::object());
  EXPECT_EQ(empty, GuideAudioReference("", std::nullopt, std::nullopt, 0));
  // Absent values are left out of the object, not stored as null.
  EXPECT_EQ(toJson(empty), nlohmann::json::parse(R"({"assetName": "", "downbeatOffset": 0})"));
  EXPECT_FALSE(guideAudioReferenceFromJson(nlohmann::json::parse(R"({"bpm": 0})")).bpm());
  EXPECT_FALSE(guideAudioReferenceFromJson(nlohmann::json::parse(R"({"bpm": -120})")).bpm());
  EXPECT_EQ(guideAudioReferenceFromJson(nlohmann::json::parse(R"({"downbeatOffset": -0.5})")).downbeatOffset(), 0);
  const GuideAudioReference full("Beat", " CC-BY ", 96, 0.25);
  EXPECT_EQ(guideAudioReferenceFromJson(toJson(full)), full);
  EXPECT_THROW((void)guideAudioReferenceFromJson(nlohmann::json::array()), std::exception);
}

}  // namespace
}  // namespace tamrin

/*
 * Checks the table of safe zones: their stored names, the insets of each zone, the rectangle those
 * insets leave in a unit frame, and the names shown to users. Stored names must survive a trip
 * through rawValue and fromRawValue, and must keep their order.
 */
#include <gtest/gtest.h>

#include "Engine/Document/SafeZone.h"

using namespace tamrin;

namespace {

TEST(SafeZone, RawValuesAreExactAndOrdered) {
  EXPECT_EQ(SafeZones::fromRawValue("tiktok"), SafeZone::tiktok);
  EXPECT_EQ(SafeZones::fromRawValue("TikTok"), std::nullopt);
  EXPECT_EQ(SafeZones::fromRawValue(""), std::nullopt);
  std::vector<std::string_view> raws;
  for (const auto zone : SafeZones::allCases) {
    raws.push_back(SafeZones::rawValue(zone));
    EXPECT_EQ(SafeZones::fromRawValue(SafeZones::rawValue(zone)), zone);
    EXPECT_EQ(SafeZones::id(zone), SafeZones::rawValue(zone));
  }
  EXPECT_EQ(raws, (std::vector<std::string_view>{"reels", "tiktok", "stories"}));
}

TEST(SafeZone, SafeRectangleIsWhatTheInsetsLeave) {
  struct Case {
    SafeZone zone;
    double x, y, width, height;
  };
  // Widths and heights are what remains of 1: for reels 1 - 0.03 - 0.12 = 0.85 and 1 - 0.07 - 0.20
  // = 0.73. The subtraction rounds, so sizes are compared with a tolerance, while origins are the
  // insets themselves.
  for (const auto& c : {Case{SafeZone::reels, 0.03, 0.07, 0.85, 0.73}, Case{SafeZone::tiktok, 0.03, 0.05, 0.83, 0.75},
                        Case{SafeZone::stories, 0.05, 0.10, 0.90, 0.78}}) {
    const auto rect = SafeZones::safeRect(c.zone);
    EXPECT_DOUBLE_EQ(rect.origin.x, c.x);
    EXPECT_DOUBLE_EQ(rect.origin.y, c.y);
    EXPECT_NEAR(rect.size.width, c.width, 1e-12);
    EXPECT_NEAR(rect.size.height, c.height, 1e-12);
  }
  // Stories is centred horizontally.
  const auto stories = SafeZones::safeRect(SafeZone::stories);
  EXPECT_NEAR(1.0 - (stories.origin.x + stories.size.width), stories.origin.x, 1e-12);
  EXPECT_EQ(SafeZones::insets(SafeZone::reels), (SafeZoneInsets{0.07, 0.20, 0.03, 0.12}));
}

TEST(SafeZone, DisplayNamesFallBackToTheirKeys) {
  EXPECT_EQ(SafeZones::displayName(SafeZone::reels), "Instagram Reels");
  EXPECT_EQ(SafeZones::displayName(SafeZone::tiktok), "TikTok");
  EXPECT_EQ(SafeZones::displayName(SafeZone::stories), "Stories");
}

}  // namespace

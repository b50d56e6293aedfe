/*
 * Pins how an optional text becomes an update channel. The parameterised cases call the resolver
 * directly, while the plain tests go through a parsed property list and the application's own. The
 * result is optional too: "stable" gives no channel, and missing or blank text gives "beta".
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "App/UpdateChannel.h"

using tamrin::UpdateChannel::resolve;

namespace {

struct ChannelCase {
  // Ends up in the test's name, which GoogleTest requires to be unique and free of spaces and
  // punctuation.
  const char* name;
  std::optional<std::string> value;
  std::optional<std::string> channel;
};

class UpdateChannelResolve : public ::testing::TestWithParam<ChannelCase> {};

TEST_P(UpdateChannelResolve, MapsThePropertyListValue) {
  EXPECT_EQ(resolve(GetParam().value), GetParam().channel);
}

// Trimming comes before matching, so " stable\n" still gives no channel. Matching heeds case:
// "Stable" passes through as a channel of its own.
INSTANTIATE_TEST_SUITE_P(
    Values, UpdateChannelResolve,
    ::testing::Values(ChannelCase{"missing", std::nullopt, "beta"}, ChannelCase{"empty", "", "beta"},
                      ChannelCase{"blank", " \n", "beta"}, ChannelCase{"unicodeBlank", "\u00a0\u2028\t", "beta"},
                      ChannelCase{"stable", "stable", std::nullopt},
                      ChannelCase{"stableWithBreak", " stable\n", std::nullopt},
                      ChannelCase{"capitalised", "Stable", "Stable"}, ChannelCase{"beta", "beta", "beta"},
                      ChannelCase{"betaWithBreak", " beta\n", "beta"},
                      ChannelCase{"spaced", "  nightly  ", "nightly"},
                      ChannelCase{"innerSpaceKept", " early access ", "early access"}),
    [](const auto& info) { return std::string(info.param.name); });

// A number or a boolean under the key gives the same "beta" as a dictionary without the key.
TEST(UpdateChannel, ValueThatIsNotTextCountsAsMissing) {
  EXPECT_EQ(resolve(platform::InfoPlist::parse(R"({"VELKAUpdateChannel": 3})")), "beta");
  EXPECT_EQ(resolve(platform::InfoPlist::parse(R"({"VELKAUpdateChannel": true})")), "beta");
  EXPECT_EQ(resolve(platform::InfoPlist::parse(R"({})")), "beta");
  EXPECT_EQ(resolve(platform::InfoPlist::parse(R"({"VELKAUpdateChannel": " stable\n"})")), std::nullopt);
  EXPECT_EQ(resolve(platform::InfoPlist::parse(R"({"VELKAUpdateChannel": "Stable"})")), "Stable");
}

TEST(UpdateChannel, CurrentReadsTheApplicationPropertyList) {
  // The shipped dictionary names the beta channel.
  EXPECT_EQ(tamrin::UpdateChannel::current(), "beta");
}

}  // namespace

/*
 * Checks the text form of random UUIDs and what UUID::parse accepts: hyphenated hex digits in
 * either case, printed back in upper case.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "Platform/System/UUID.h"

using platform::UUID;

TEST(UUID, RandomIsVersionFourUpperCase) {
  // The fixed 4 is the version digit; [89AB] holds the variant, whose top two bits are binary 10.
  const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const auto text = UUID::random().uuidString();
    EXPECT_TRUE(std::regex_match(text, form)) << text;
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(UUID, ParsesEitherCaseAndRejectsOtherShapes) {
  const auto parsed = UUID::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_EQ(UUID::parse(parsed->uuidString()), parsed);
  // The misplaced hyphen case still has 36 characters, so a length check alone would let it
  // through, as it would the G and the underscore.
  for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
                          "E621E1F8-C36C-495A-93FC-0C247A3E6E5FF", "E621E1F-8C36C-495A-93FC-0C247A3E6E5F",
                          "G621E1F8-C36C-495A-93FC-0C247A3E6E5F", "E621E1F8-C36C-495A-93FC_0C247A3E6E5F",
                          "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}"}) {
    EXPECT_EQ(UUID::parse(bad), std::nullopt) << bad;
  }
}

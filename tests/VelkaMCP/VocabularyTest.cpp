/*
 * Pins the exact results of the value types and text rules that the server builds on: cleaned
 * text, schema violations, tool hints, reason codes, versions, call summaries and registry
 * lookups. Most tests compare a table of inputs with exact expected values, so a changed wording
 * or limit shows up here. The schema test works in two steps, closing a published schema first and
 * then checking arguments against the closed form, so its cases depend on both.
 */
#include "VelkaMCP/MCPAuditText.h"
#include "VelkaMCP/MCPInputSchemaValidator.h"
#include "VelkaMCP/MCPPreparedToolCall.h"
#include "VelkaMCP/MCPServerIdentity.h"
#include "VelkaMCP/MCPToolCallOutcome.h"
#include "VelkaMCP/MCPToolDescriptor.h"
#include "VelkaMCP/Registries.h"

#include <gtest/gtest.h>

using namespace velka;
using platform::MCPValue;

TEST(MCPAuditText, NormalisesToOneBoundedLine) {
  const std::string ellipsis = "\u2026";
  struct Case {
    std::string input;
    std::string expected;
  };
  // Runs of white space become one space, and text with nothing visible left becomes the fallback
  // "-". A joiner stays between two emoji but is dropped before a plain x. The limit of 512 counts
  // characters, not bytes, and includes the ellipsis: 513 letters become 511 plus the ellipsis. In
  // the last case 510 + 3 = 513 is too long, and a cut after 511 would part the e from its
  // accents, so the whole accented letter goes.
  const std::vector<Case> cases = {
      {"", "-"},
      {" \n\t ", "-"},
      {"\u0301", "-"},
      {"\uE000\U000E0080", "-"},
      {"  a \n\tb  ", "a b"},
      {"line1\r\nline2", "line1 line2"},
      {"a\u00A0b", "a b"},
      {std::string("a\0b", 3), "ab"},
      {"e\u0301", "e\u0301"},
      {"a \u0301b", "a b"},
      {"a\u200Bb\uFEFFc", "abc"},
      {"\U0001F469\u200D\U0001F4BB", "\U0001F469\u200D\U0001F4BB"},
      {"\u200Dx", "x"},
      {std::string(512, 'a'), std::string(512, 'a')},
      {std::string(513, 'a'), std::string(511, 'a') + ellipsis},
      {std::string(511, 'a') + " b", std::string(511, 'a') + ellipsis},
      {std::string(510, 'a') + "e\u0301\u0302", std::string(510, 'a') + ellipsis},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 20));
    auto result = MCPAuditText::normalized(c.input, 512, "-");
    EXPECT_EQ(result, c.expected);
    // Normalising a second time must change nothing, so text that was already cleaned can pass
    // through again. This also shows that a shortened result, ellipsis included, fits the limit.
    EXPECT_EQ(MCPAuditText::normalized(result, 512, "-"), result);
  }
  // A text of megabytes costs only its leading part.
  EXPECT_EQ(MCPAuditText::normalized(std::string(16 << 20, 'x'), 4, "-"), "xxx" + ellipsis);
}

TEST(MCPInputSchemaValidator, ReportsTheFirstViolation) {
  MCPValue schema = MCPValue::parse(R"({
    "type": "object",
    "required": ["clipID", "odd-name"],
    "properties": {
      "clipID": {"type": "string"},
      "odd-name": {},
      "count": {"type": "integer", "minimum": 0.5, "maximum": 4},
      "kind": {"enum": [1, 2]},
      "level": {"maximum": 4},
      "either": {"type": ["string", "string", "null"]},
      "loose": {"type": ["string", "bogus"]},
      "alpha": {"type": "string"},
      "beta": {"type": "string"},
      "nested": {"properties": {"x": {}}},
      "open": {},
      "list": {"type": "array"}
    },
    "additionalProperties": true
  })");
  // Closing overrides even the explicit "additionalProperties": true of the published schema, and
  // it reaches into nested schemas that list properties.
  MCPValue closed = MCPInputSchemaValidator::closingPublishedObjectSchemas(schema);
  EXPECT_EQ(closed["additionalProperties"], false);
  EXPECT_EQ(closed["properties"]["nested"]["additionalProperties"], false);
  // An empty schema says nothing about being an object, so it stays open; the case with "anything"
  // inside "open" relies on that.
  EXPECT_FALSE(closed["properties"]["open"].contains("additionalProperties"));

  // Holds both required members, so a case built on it can fail only through what it adds.
  auto base = MCPValue{{"clipID", "c"}, {"odd-name", 1}};
  auto with = [&](MCPValue extra) {
    MCPValue args = base;
    // A name that base already has is replaced, which lets the binary clipID case swap the valid
    // string for data.
    for (auto it = extra.begin(); it != extra.end(); ++it) args[it.key()] = it.value();
    return args;
  };
  struct Case {
    MCPValue arguments;
    std::optional<std::string> message;
  };
  // A property name such as odd-name is not repeated in the message but shown as <property>.
  // Number types count: 2.0 is no integer, and 1.0 does not match the enum value 1. Bounds are
  // inclusive, so level 4 passes a maximum of 4 while 4.5 fails. A repeated type is named once in
  // the message, and a type list with an unknown name is not enforced, so loose accepts 3. With
  // two wrong members, alpha is reported before beta although beta was given first.
  const std::vector<Case> cases = {
      {base, std::nullopt},
      {MCPValue{{"odd-name", 1}}, "arguments.clipID: required property is missing"},
      {MCPValue{{"clipID", "c"}}, "arguments.<property>: required property is missing"},
      {with({{"surprise", 1}}), "arguments: unknown property is not allowed"},
      {with({{"count", 2.0}}), "arguments.count: expected integer, got number"},
      {with({{"count", 2}}), std::nullopt},
      {with({{"count", 0}}), "arguments.count: must be greater than or equal to 0.5"},
      {with({{"level", 4.5}}), "arguments.level: must be less than or equal to 4"},
      {with({{"level", 4}}), std::nullopt},
      {with({{"kind", 1.0}}), "arguments.kind: expected a published enum value, got number"},
      {with({{"either", 3}}), "arguments.either: expected string or null, got number"},
      {with({{"loose", 3}}), std::nullopt},
      {with({{"beta", 1}, {"alpha", 2}}), "arguments.alpha: expected string, got number"},
      {with({{"nested", {{"y", 1}}}}), "arguments.nested: unknown property is not allowed"},
      {with({{"open", {{"anything", 1}}}}), std::nullopt},
      {with({{"list", {1, "two", nullptr}}}), std::nullopt},
      {with({{"clipID", MCPValue::binary({1, 2})}}), "arguments.clipID: expected string, got data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    EXPECT_EQ(MCPInputSchemaValidator::violation(c.arguments, closed), c.message);
  }
  // A required member is reported before a member's own violation, and that before an unknown one.
  EXPECT_EQ(MCPInputSchemaValidator::violation({{"odd-name", 1}, {"count", "x"}, {"zzz", 1}}, closed),
            "arguments.clipID: required property is missing");
  // Here the required members are present, so the wrong type of count is reported and the unknown
  // zzz is not.
  EXPECT_EQ(MCPInputSchemaValidator::violation(with({{"count", "x"}, {"zzz", 1}}), closed),
            "arguments.count: expected integer, got string");
  // minimum above maximum: the minimum message only.
  MCPValue crossed = {{"properties", {{"n", {{"minimum", 5}, {"maximum", 1}}}}}};
  EXPECT_EQ(MCPInputSchemaValidator::violation({{"n", 3}}, crossed), "arguments.n: must be greater than or equal to 5");
  // A "required" holding a number is ignored and does not close a nested schema.
  MCPValue badRequired = MCPInputSchemaValidator::closingPublishedObjectSchemas({{"properties", {{"n", {{"required", {1}}}}}}});
  EXPECT_FALSE(badRequired["properties"]["n"].contains("additionalProperties"));
}

TEST(MCPToolDescriptor, HintsFollowTheTier) {
  MCPToolDescriptor read("r", "d", {{"type", "object"}}, ToolTier::read, "Read it", true, true);
  EXPECT_EQ(read.tool().annotations.readOnlyHint, true);
  EXPECT_EQ(read.tool().annotations.destructiveHint, false);
  // The descriptor was built with both trailing flags true, yet a read tool publishes no
  // idempotence hint.
  EXPECT_EQ(read.tool().annotations.idempotentHint, std::nullopt);
  EXPECT_EQ(read.tool().annotations.openWorldHint, false);
  EXPECT_EQ(read.tool().annotations.title, "Read it");
  // The given title appears in the annotations only; the tool's own title field stays unset.
  EXPECT_EQ(read.tool().title, std::nullopt);
  // The schema passed in had no such member, so the descriptor closes it itself.
  EXPECT_EQ(read.tool().inputSchema["additionalProperties"], false);

  MCPToolDescriptor write("w", "d", MCPValue::object(), ToolTier::write);
  EXPECT_EQ(write.tool().annotations.destructiveHint, false);
  // Unset and false are different answers: no flag was passed here and the hint is absent, while
  // the destructive tool below passes false and publishes false.
  EXPECT_EQ(write.tool().annotations.idempotentHint, std::nullopt);
  MCPToolDescriptor destructive("x", "d", MCPValue::object(), ToolTier::destructive, std::nullopt, false, false, true);
  EXPECT_EQ(destructive.tool().annotations.destructiveHint, true);
  EXPECT_EQ(destructive.tool().annotations.idempotentHint, false);
  EXPECT_EQ(destructive.tool().annotations.openWorldHint, true);
  EXPECT_FALSE(destructive.tool().toJSON().contains("title"));
}

TEST(ReasonCodes, PreflightKeepsOrDropsWholeAndOutcomesRepair) {
  // A valid code is kept in lower case, and anything else is replaced as a whole by "unspecified",
  // never repaired. The code must not begin with a hyphen, dot or underscore, and the length limit
  // is 64: 64 letters pass, 65 do not.
  const std::vector<std::pair<std::string, std::string>> preflight = {
      {"export-in-progress", "export-in-progress"}, {"EXPORT-IN-PROGRESS", "export-in-progress"},
      {"-x", "unspecified"}, {".x", "unspecified"}, {"_x", "unspecified"}, {"a b", "unspecified"},
      {"caf\u00e9", "unspecified"}, {std::string(64, 'A'), std::string(64, 'a')}, {std::string(65, 'a'), "unspecified"},
      {"", "unspecified"}};
  for (const auto& [in, out] : preflight) EXPECT_EQ(MCPPreflightRejection(in).reason(), out) << in;
  // Outcome codes are repaired instead: each character that is not allowed becomes one hyphen, so
  // "Disk Full!" gives "disk-full-" and the two-byte é gives a single one. A code that is too long
  // is cut to 64 characters, and only the empty code becomes "unspecified".
  const std::vector<std::pair<std::string, std::string>> outcome = {
      {"persistence.save-failed", "persistence.save-failed"}, {"Disk Full!", "disk-full-"}, {"a/b", "a-b"},
      {"  ", "--"}, {"caf\u00e9", "caf-"}, {"", "unspecified"}, {std::string(100, 'a'), std::string(64, 'a')}};
  for (const auto& [in, out] : outcome) EXPECT_EQ(MCPToolCallOutcome::normalizedReasonCode(in), out) << in;
  EXPECT_EQ(MCPToolCallOutcome::started({}).reason(), std::nullopt);
  // The reason passes through the same lower-casing, whereas a started outcome has none at all.
  EXPECT_EQ(MCPToolCallOutcome::skipped("Nothing", {}).reason(), "nothing");
  // Raw values are matched with exact case, so "Success" is not recognised.
  EXPECT_EQ(outcomeStatusFromRawValue("Success"), std::nullopt);
  EXPECT_EQ(toolTierFromRawValue("Read"), std::nullopt);
  EXPECT_EQ(toolTierFromRawValue("destructive"), ToolTier::destructive);
}

TEST(MCPServerIdentity, VersionMustBePrintableASCII) {
  // The longest accepted version has 128 characters, and '~' is the last printable ASCII
  // character, so this tests both upper limits at once.
  for (const auto& ok : std::vector<std::string>{"0.0.0-dev", std::string(128, '~')})
    EXPECT_NO_THROW(MCPServerIdentity("n", "t", ok));
  // A space is refused as well, and 129 letters are one over the limit.
  for (const auto& bad : std::vector<std::string>{"", "1 0", "1\t0", "1\u00e9", std::string(129, 'a')})
    EXPECT_THROW(MCPServerIdentity("n", "t", bad), MCPServerIdentityError) << bad;
}

TEST(MCPPreparedToolCall, DefaultsOfTheAdapterProtocol) {
  MCPPreparedToolCall call({{"a", 1}}, "  two\nlines  ");
  // The summary is reduced to one trimmed line, and a blank one is replaced by a fixed sentence.
  EXPECT_EQ(call.summary(), "two lines");
  EXPECT_EQ(MCPPreparedToolCall(MCPValue::object(), " ").summary(), "Summary unavailable.");
  // Integer 1 and floating-point 1.0 make different calls, so comparing arguments by numeric value
  // alone would break this.
  EXPECT_NE(MCPPreparedToolCall({{"a", 1}}, "s"), MCPPreparedToolCall({{"a", 1.0}}, "s"));
  // Leaving out the third argument is not the same as passing a null value.
  EXPECT_NE(MCPPreparedToolCall({}, "s"), MCPPreparedToolCall({}, "s", MCPValue()));
}

TEST(Registries, FirstOfANameWinsAndOrderIsKept) {
  ToolRegistry tools({MCPToolDescriptor("same", "first", {}, ToolTier::read), MCPToolDescriptor("other", "", {}, ToolTier::write),
                      MCPToolDescriptor("same", "second", {}, ToolTier::destructive)});
  // A duplicate stays in the published list, in its place; only lookups by name settle on the
  // first entry.
  ASSERT_EQ(tools.tools().size(), 3u);
  EXPECT_EQ(tools.tools()[2].description, "second");
  // The later "same" is destructive, so this would fail if the last entry won.
  EXPECT_EQ(tools.tier("same"), ToolTier::read);
  EXPECT_FALSE(tools.contains("SAME"));
  EXPECT_TRUE(tools.contains("other"));
  EXPECT_FALSE(ToolRegistry().contains("same"));
  ResourceRegistry resources({MCPResourceDescriptor("tamrin://x", "a"), MCPResourceDescriptor("tamrin://x", "b")});
  EXPECT_EQ(resources.resources().size(), 2u);
  EXPECT_TRUE(resources.contains("tamrin://x"));
  EXPECT_FALSE(resources.contains("tamrin://x/"));
  ResourceRegistry composed({MCPResourceDescriptor("tamrin://caf\u00e9", "c")});
  // The accented letter matches whether it is one code point or an e followed by a combining
  // accent, although the bytes differ. Other differences count, such as the trailing slash above.
  EXPECT_TRUE(composed.contains("tamrin://cafe\u0301"));
}

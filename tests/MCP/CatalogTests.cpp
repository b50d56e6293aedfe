// The tool catalogue, its published document, the consent texts and the activity words.
#include <gtest/gtest.h>

#include <set>

#include "MCP/MCPAuditActivityPresentation.h"
#include "MCP/TamrinMCPConsent.h"
#include "MCP/TamrinMCPToolCatalog.h"

namespace tamrin::test {
namespace {

namespace C = TamrinMCPToolCatalog;
using velka::ToolTier;

// Looks a tool up by its exact name and throws when there is none, so a misspelt name ends the
// test instead of handing on a null. The reference returned points into the list that C::all()
// yields, so it relies on that list outliving the call.
const velka::MCPToolDescriptor& tool(const std::string& name) {
  for (const auto& t : C::all())
    if (t.tool().name == name) return t;
  throw std::runtime_error("no tool " + name);
}

TEST(ToolCatalog, ThirtySixToolsInThreeTiers) {
  const auto& all = C::all();
  // Asserted rather than expected, because the fixed indexes 8 and 27 below would run past the end
  // of a shorter list.
  ASSERT_EQ(all.size(), 36u);
  std::set<std::string> names;
  std::map<ToolTier, int> tiers;
  for (const auto& t : all) {
    names.insert(t.tool().name);
    ++tiers[t.tier()];
    // A title must be present exactly when the tier is not read: a read tool with one fails here,
    // and so does a write or destructive tool without one.
    EXPECT_EQ(t.tool().annotations.title.has_value(), t.tier() != ToolTier::read) << t.tool().name;
    EXPECT_EQ(t.tool().inputSchema["additionalProperties"], false);
  }
  // The set drops duplicates, so 36 names out of 36 tools means that no two tools share one.
  EXPECT_EQ(names.size(), 36u);
  EXPECT_EQ(tiers[ToolTier::read], 8);
  EXPECT_EQ(tiers[ToolTier::write], 19);
  EXPECT_EQ(tiers[ToolTier::destructive], 9);
  // The positions follow from the counts above: 8 read tools take indexes 0 to 7, 19 write tools 8
  // to 26, and the destructive ones start at 8 + 19 = 27. Moving a tool across one of these
  // borders breaks the checks.
  EXPECT_EQ(all.front().tool().name, "list_timeline");
  EXPECT_EQ(all[8].tool().name, "select_clip");
  EXPECT_EQ(all[27].tool().name, "new_project");
  EXPECT_EQ(all.back().tool().name, "save_project");
  EXPECT_EQ(tool("new_project").tool().annotations.destructiveHint, true);
  EXPECT_EQ(tool("get_project").tool().annotations.readOnlyHint, true);
}

TEST(ToolCatalog, SchemasAndAssembledDescriptions) {
  for (const std::string name : {"get_project", "undo", "new_project"}) {
    const auto& schema = tool(name).tool().inputSchema;
    // A tool without parameters still publishes an empty object here, which is not equal to null,
    // and leaves "required" out altogether.
    EXPECT_EQ(schema["properties"], nlohmann::json::object()) << name;
    EXPECT_FALSE(schema.contains("required")) << name;
    EXPECT_EQ(schema["type"], "object");
  }
  // Two plain strings in braces make a JSON array, not an object, and arrays compare in order, so
  // clipID has to come before path.
  EXPECT_EQ(tool("replace_clip_source").tool().inputSchema["required"], (nlohmann::json{"clipID", "path"}));
  EXPECT_EQ(tool("import_media").tool().inputSchema["properties"]["paths"]["items"], (nlohmann::json{{"type", "string"}}));
  // The ban on extra properties belongs to the schema of the whole argument object and must not be
  // copied into the schema of an array property.
  EXPECT_FALSE(tool("import_media").tool().inputSchema["properties"]["paths"].contains("additionalProperties"));
  for (const std::string name : {"set_transition", "apply_transition_to_all_cuts"})
    EXPECT_TRUE(tool(name).tool().description->ends_with("irisPunch, shapeWipe.")) << name;
  EXPECT_TRUE(tool("set_clip_crop").tool().description->ends_with("Shapes: free, portrait9x16, square1x1, portrait4x5, "
                                                                  "landscape16x9."));
  // Examples that the tools accept.
  EXPECT_EQ(tool("generate_vizi").tool().inputSchema["properties"]["style"]["description"],
            "Style name from list_styles (e.g. Fast & Punchy, Cinematic).");
  EXPECT_EQ(tool("apply_template").tool().inputSchema["properties"]["template"]["description"],
            "Template name from list_templates (e.g. Quick Cuts).");
  // Without a description the property holds its type and nothing else, not an empty description.
  EXPECT_EQ(C::prop("string"), (nlohmann::json{{"type", "string"}}));
}

TEST(ToolCatalog, ConsentPhrasesFollowTheTiers) {
  EXPECT_TRUE(C::consentPhrases(ToolTier::read).empty());
  const auto write = C::consentPhrases(ToolTier::write);
  // The size is asserted first because front() and back() on an empty vector are undefined.
  ASSERT_EQ(write.size(), 19u);
  EXPECT_EQ(write.front(), "select clips");
  EXPECT_EQ(write.back(), "crop a clip");
  const auto destructive = C::consentPhrases(ToolTier::destructive);
  ASSERT_EQ(destructive.size(), 9u);
  EXPECT_EQ(destructive.front(), "start a new project");
  EXPECT_EQ(destructive.back(), "save the project");
  EXPECT_EQ(TamrinMCPConsent::writeVerbs().size(), 19u);
  // The verbs are tool names while the phrases are words for people: the same first entry reads
  // "new_project" here and "start a new project" above.
  EXPECT_EQ(TamrinMCPConsent::destructiveVerbs().front(), "new_project");
}

TEST(ToolCatalog, PublishedDocument) {
  const auto document = C::publishedCatalogJSON(C::all());
  ASSERT_FALSE(document.empty());
  EXPECT_EQ(document.back(), '\n');
  // JSON also allows a slash to be written with a backslash before it; the published text has to
  // carry it plain.
  EXPECT_NE(document.find("select_clip/replace_clip_source"), std::string::npos);
  // This compares bytes, so it fixes the key order, the two-space indent and the space before each
  // colon. The parsed checks below cannot see any of these.
  EXPECT_TRUE(document.starts_with("{\n  \"product\" : \"tamrin\",\n  \"schema_version\" : 1,\n  \"tools\" : [\n    {\n"
                                   "      \"description\" : \"List the timeline"))
      << document.substr(0, 200);
  const auto parsed = nlohmann::json::parse(document);
  ASSERT_EQ(parsed["tools"].size(), 36u);
  EXPECT_EQ(parsed["tools"][35], (nlohmann::json{{"name", "save_project"},
                                                 {"tier", "destructive"},
                                                 {"description", *C::all().back().tool().description}}));
  // An empty catalogue still publishes a "tools" array; a null or a missing key would not compare
  // equal.
  EXPECT_EQ(nlohmann::json::parse(C::publishedCatalogJSON({}))["tools"], nlohmann::json::array());

  // Two of the three tools lack a description, so the catch below also shows that the first one in
  // list order, b, is the one reported.
  const std::vector<velka::MCPToolDescriptor> gaps{
      velka::MCPToolDescriptor("a", "fine", C::objectSchema({}, {}), ToolTier::read),
      velka::MCPToolDescriptor("b", "", C::objectSchema({}, {}), ToolTier::read),
      velka::MCPToolDescriptor("c", "", C::objectSchema({}, {}), ToolTier::read)};
  // Caught by hand because both the tool name and the message are examined. FAIL is reached only
  // when nothing is thrown.
  try {
    C::publishedCatalogJSON(gaps);
    FAIL();
  } catch (const MCPCatalogPublicationError& error) {
    EXPECT_EQ(error.tool(), "b");
    EXPECT_STREQ(error.what(), "MCP tool b has no description, so it cannot be published");
  }
}

TEST(ConsentTexts, LabelsAndTheConfirmationTitle) {
  const auto write = TamrinMCPConsent::writeLabel();
  EXPECT_TRUE(write.starts_with("Let it edit the timeline (select clips, move the playhead, ")) << write;
  EXPECT_TRUE(write.ends_with(", crop a clip)")) << write;
  const auto destructive = TamrinMCPConsent::destructiveLabel();
  EXPECT_TRUE(destructive.starts_with("Let it run big actions (start a new project, ")) << destructive;
  EXPECT_TRUE(destructive.ends_with(", save the project)")) << destructive;
  EXPECT_EQ(TamrinMCPConsent::confirmationTitle("open_project"), "Allow the AI agent to run \u201Copen a project\u201D?");
  // A name without a phrase of its own is shown as it is. That holds for an unknown tool and also
  // for get_project, which is known but belongs to the read tier, whose phrase list is empty.
  EXPECT_EQ(TamrinMCPConsent::confirmationTitle("mystery_tool"), "Allow the AI agent to run \u201Cmystery_tool\u201D?");
  EXPECT_EQ(TamrinMCPConsent::confirmationTitle("get_project"), "Allow the AI agent to run \u201Cget_project\u201D?");
  // An unknown identifier falls back to the same text as the call without an argument.
  EXPECT_EQ(TamrinMCPConsent::writeLabel("xx-no-such"), write);
}

TEST(AgentActivityWords, SystemEventsReadAsSentencesOtherEntriesAsStored) {
  using velka::AuditEntry;
  using velka::AuditPhase;
  namespace P = MCPAuditActivityPresentation;
  const velka::AuditDate at{1};
  struct Case {
    std::optional<std::string> reason;
    std::string detail;
  };
  // Each entry is stored with the same detail text, so a different sentence can come only from the
  // reason. "consent:write" shows that a reason of a familiar shape but without a sentence of its
  // own keeps the stored text, as does having no reason.
  const std::vector<Case> cases{
      {"connection:closed", "Agent connection closed."},
      {"consent:enabled", "MCP service enabled."},
      {"authentication:timeout", "Agent authentication failed."},
      {"consent:write", "stored detail"},
      {std::nullopt, "stored detail"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(P::detail(AuditEntry(at, "service", ToolTier::read, AuditPhase::allowed, "stored detail", c.reason)),
              c.detail);
  // The empty detail leaves no trailing separator: the label is the tool, a comma and the phase.
  EXPECT_EQ(P::accessibilityLabel(AuditEntry(at, "undo", ToolTier::write, AuditPhase::skipped, "")), "undo, Skipped");
  EXPECT_EQ(P::phase(AuditPhase::completed), "Completed");
  EXPECT_EQ(P::phase(AuditPhase::denied, "xx-no-such"), "Denied");
}

}  // namespace
}  // namespace tamrin::test

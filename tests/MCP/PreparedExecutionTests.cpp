// Preparation and prepared execution: what the user confirmed is what runs, or nothing does.
#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

#include "MCP/AdapterFixture.h"
#include "MCP/TamrinMCPPath.h"
#include "VelkaFileAccess/PathScopeGuard.h"

namespace tamrin::test {
namespace {

namespace fs = std::filesystem;
using velka::MCPPreflightRejection;
using velka::MCPToolCallOutcome;

// Runs the whole cycle of a prepared call: preparation freezes arguments, summary and context, an
// edit makes that context stale, execution refuses it, and a second preparation against the new
// state goes through.
TEST_F(AdapterFixture, NewProjectPreparedThenAnEditRefusesIt) {
  state->setProject(ThreeClips().project);
  const auto prepared = adapter.prepareToolCall("new_project", {{"junk", true}}, std::nullopt);
  // The stray "junk" key is dropped here, so the frozen call carries nothing the user was not told
  // about.
  EXPECT_EQ(prepared.arguments(), nlohmann::json::object());
  EXPECT_EQ(prepared.summary(), "Start a new empty project and discard the current timeline");
  ASSERT_TRUE(prepared.context());
  // The revision is kept in the context as decimal text, hence the to_string before comparing.
  EXPECT_EQ((*prepared.context())["revision"], std::to_string(state->currentProjectRevision()));

  // The user trims a clip while the confirmation is up.
  state->modifyProject([](VideoProject& p) { p.tracks[0].clips[0].duration = CodableCMTime(sec(1)); });
  // Both values are taken after the trim, so the comparisons below show that the refused call
  // neither undid the user's edit nor added an undo step.
  const auto edited = state->project();
  const auto undo = state->undoDepth();
  EXPECT_EQ(thrown<AdapterError>([&] { adapter.executePreparedToolCall("new_project", prepared); }).errorCase(),
            AdapterError::Case::projectChanged);
  EXPECT_EQ(state->project(), edited);
  EXPECT_EQ(state->undoDepth(), undo);

  // The same tool with no edit in between succeeds, which shows that the refusal came from the
  // stale revision and not from the tool itself.
  const auto fresh = adapter.prepareToolCall("new_project", {}, std::nullopt);
  const auto outcome = adapter.executePreparedToolCall("new_project", fresh);
  EXPECT_EQ(outcome.status(), MCPToolCallOutcome::Status::success);
  // A new project may hold no tracks at all or an empty first track; either counts as empty, so
  // the default track layout is not pinned here.
  EXPECT_TRUE(state->project().tracks.empty() || state->project().tracks[0].clips.empty());
}

// An unsaved project is recorded as null in the context. Saving gives it a document, so the
// recorded project no longer matches although no clip was touched.
TEST_F(AdapterFixture, AFirstSaveBetweenPreparationAndExecutionRefusesTheCall) {
  const auto prepared = adapter.prepareToolCall("new_project", {}, std::nullopt);
  EXPECT_TRUE((*prepared.context())["project"].is_null());
  saveAs("A.tamrin");
  EXPECT_EQ(thrown<AdapterError>([&] { adapter.executePreparedContent("new_project", prepared); }).errorCase(),
            AdapterError::Case::projectChanged);
}

TEST_F(AdapterFixture, OpenProjectReadsTheConfirmedDocumentOnly) {
  // Two real documents in the project folder.
  state->modifyProject([](VideoProject& p) { p.name = "Other"; });
  const auto other = saveAs("Other.tamrin");
  state->modifyProject([](VideoProject& p) { p.name = "Mine"; });
  // The second save makes Mine.tamrin the open document and leaves Other.tamrin as a plain file
  // beside it, so opening Other later is a visible change.
  const auto mine = saveAs("Mine.tamrin");
  const auto root = mine.parent_path();
  // An empty path and one that climbs out with ".." are both turned down during preparation, so no
  // confirmation exists for them.
  EXPECT_EQ(thrown<MCPPreflightRejection>([&] { adapter.prepareToolCall("open_project", {{"path", ""}}, std::nullopt); })
                .reason(),
            "invalid-path");
  EXPECT_EQ(thrown<MCPPreflightRejection>([&] {
              adapter.prepareToolCall("open_project", {{"path", "../Other.tamrin"}}, std::nullopt);
            }).reason(),
            "path-outside-project");

  const auto prepared = adapter.prepareToolCall("open_project", {{"path", "Other.tamrin"}}, std::nullopt);
  // The relative name is resolved against the folder of the open project and frozen as an absolute
  // path. The summary shows that same path, so the text the user agrees to and the file that is
  // opened cannot differ.
  EXPECT_EQ(prepared.arguments(), (nlohmann::json{{"path", other.string()}}));
  EXPECT_EQ(prepared.summary(), "Open project " + other.string() + " and replace the current timeline");

  // The confirmed file is swapped for a link to another document: nothing is opened.
  fs::rename(other, root / "Other-real.tamrin");
  // The link points to a document inside the same folder, so a check of the folder alone would let
  // it pass. The call is refused because the confirmed path now resolves to a different file.
  fs::create_symlink(root / "Mine.tamrin", other);
  EXPECT_EQ(thrown<AdapterError>([&] { adapter.executePreparedContent("open_project", prepared); }).errorCase(),
            AdapterError::Case::pathChangedSinceConfirmation);
  EXPECT_EQ(state->projectURL, mine);
  // Removing a symlink deletes the link and leaves its target Mine.tamrin in place. With the real
  // file moved back, the same prepared call is valid again: a refusal does not use it up.
  fs::remove(other);
  fs::rename(root / "Other-real.tamrin", other);

  const auto outcome = adapter.executePreparedToolCall("open_project", prepared);
  EXPECT_EQ(outcome.status(), MCPToolCallOutcome::Status::success);
  EXPECT_EQ(nlohmann::json::parse(outcome.content()[0]["text"].get<std::string>()),
            (nlohmann::json{{"ok", true}, {"action", "open_project"}, {"status", "done"}, {"detail", "Other"}}));
  EXPECT_EQ(state->project().name, "Other");
  EXPECT_EQ(state->projectURL, other);
}

// An agent's open confirms its document in one turn of the main actor and installs it in a later
// one: the read and decode run on the agent's own thread, and the window answers meanwhile.
TEST_F(AdapterFixture, AnAgentsOpenReadsTheDocumentOnItsOwnThread) {
  state->modifyProject([](VideoProject& p) { p.name = "Other"; });
  const auto other = saveAs("Other.tamrin");
  const auto mine = saveAs("Mine.tamrin");
  const auto prepared = adapter.prepareToolCall("open_project", {{"path", "Other.tamrin"}}, std::nullopt);
  // The flag is atomic because the test thread polls it while the agent thread sets it. The
  // outcome needs no such care, as it is read only after the join.
  std::atomic<bool> finished = false;
  std::optional<MCPToolCallOutcome> outcome;
  std::thread agent([&] {
    outcome = adapter.executePreparedToolCall("open_project", prepared);
    finished = true;
  });
  // The test thread plays the main actor, so it must wait until the agent has queued its first
  // turn. The deadline keeps a call that never queues anything from spinning forever.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (actor.pendingCount() == 0 && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
  ASSERT_TRUE(actor.runOneReady());
  EXPECT_EQ(state->projectURL, mine) << "the first turn read nothing";
  // The remaining turns have to be served before the join. Joining first would block the very
  // thread the agent is waiting on.
  actor.runUntil([&] { return finished.load(); });
  agent.join();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->status(), MCPToolCallOutcome::Status::success);
  EXPECT_EQ(state->projectURL, other);
  EXPECT_EQ(state->project().name, "Other");
}

// Preparation looks at the path and not at the content, so a file that is no project still gets
// prepared. The load error then comes back as a failed outcome instead of an exception.
TEST_F(AdapterFixture, AnUnreadableDocumentIsAFailedOpenAndKeepsTheProject) {
  const auto mine = saveAs("Mine.tamrin");
  { std::ofstream(mine.parent_path() / "notes.tamrin") << "not a project"; }
  const auto prepared = adapter.prepareToolCall("open_project", {{"path", "notes.tamrin"}}, std::nullopt);
  const auto outcome = adapter.executePreparedToolCall("open_project", prepared);
  EXPECT_EQ(outcome.status(), MCPToolCallOutcome::Status::failed);
  EXPECT_EQ(outcome.reason(), "persistence.load-failed");
  const auto record = nlohmann::json::parse(outcome.content()[0]["text"].get<std::string>());
  EXPECT_EQ(record["status"], "skipped");
  EXPECT_TRUE(record["reason"].get<std::string>().starts_with("Couldn't open: ")) << record;
  EXPECT_EQ(state->projectURL, mine);
  // A new project has no document and so no folder to resolve against; even the absolute path of
  // an existing file is rejected.
  EXPECT_EQ(thrown<MCPPreflightRejection>([&] {
              state->newProject();
              adapter.prepareToolCall("open_project", {{"path", mine.string()}}, std::nullopt);
            }).reason(),
            "project-not-saved");
}

TEST_F(AdapterFixture, FrozenPathsMustResolveToThemselves) {
  // The temporary folder may itself be reached through a link. Its canonical form is used so that
  // a frozen path below it resolves to itself until the test swaps a directory.
  const auto root = fs::canonical(folder.path());
  fs::create_directories(root / "P");
  fs::create_directories(root / "Q");
  TempDir outside{"mcp-outside"};
  const velka::PathScopeGuard guard(root.string());
  // The file out.mov is never created: a frozen path may name a file that does not exist yet.
  const std::string frozen = (root / "P" / "out.mov").string();
  EXPECT_EQ(TamrinMCPAdapter::revalidateFrozenPath(frozen, root, guard), root / "P" / "out.mov");

  fs::rename(root / "P", root / "P-moved");
  // P now leads to Q, so the frozen P/out.mov resolves to Q/out.mov. That is still inside the
  // root, yet no longer the path that was confirmed.
  fs::create_directory_symlink(root / "Q", root / "P");
  EXPECT_EQ(thrown<AdapterError>([&] { TamrinMCPAdapter::revalidateFrozenPath(frozen, root, guard); }).errorCase(),
            AdapterError::Case::pathChangedSinceConfirmation);
  fs::remove(root / "P");
  // With P leading out of the root, the answer is the scope error and not the changed-path error.
  fs::create_directory_symlink(outside.path(), root / "P");
  EXPECT_EQ(thrown<AdapterError>([&] { TamrinMCPAdapter::revalidateFrozenPath(frozen, root, guard); }).description(),
            "Bad argument: path must stay inside the open project folder");

  const std::string inside = (root / "Q" / "a.mov").string();
  struct Case {
    nlohmann::json arguments;
    std::string message;
  };
  // A missing key, an empty array and a bare string share one message. In the last two rows one
  // bad element refuses the whole list, although the element before it is valid.
  const std::vector<Case> cases{
      {nlohmann::json::object(), "Bad argument: missing string array 'paths'"},
      {{{"paths", nlohmann::json::array()}}, "Bad argument: missing string array 'paths'"},
      {{{"paths", "a.mov"}}, "Bad argument: missing string array 'paths'"},
      {{{"paths", {inside, ""}}}, "Bad argument: paths must be non-empty strings"},
      {{{"paths", {inside, 3}}}, "Bad argument: paths must be non-empty strings"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(thrown<AdapterError>([&] { TamrinMCPAdapter::revalidateFrozenPaths(c.arguments, "paths", root, guard); })
                  .description(),
              c.message);
  EXPECT_EQ(TamrinMCPAdapter::revalidateFrozenPaths({{"paths", {inside}}}, "paths", root, guard),
            std::vector<fs::path>{root / "Q" / "a.mov"});
}

// The key differs by tool ("path", "outputPath" or "paths"), and a tool without a path argument
// has no role at all.
TEST(PathRoles, ToolsNameTheirPathArgument) {
  EXPECT_EQ(pathRoleOf("open_project"), PathRole(PathRoles::ReadFile{"path", true}));
  EXPECT_EQ(pathRoleOf("replace_clip_source"), PathRole(PathRoles::ReadFile{"path", false}));
  EXPECT_EQ(pathRoleOf("save_project"), PathRole(PathRoles::WriteFile{"outputPath"}));
  EXPECT_EQ(pathRoleOf("import_media"), PathRole(PathRoles::ReadFiles{"paths"}));
  EXPECT_EQ(pathRoleOf("get_project"), std::nullopt);
}

}  // namespace
}  // namespace tamrin::test

// The adapter's dispatch, action records, outcome classification and shared checks on a real
// editor state and real folders.
#include <unistd.h>

#include <chrono>
#include <future>

#include "MCP/AdapterFixture.h"
#include "MCP/TamrinMCPToolCatalog.h"
#include "VelkaFileAccess/PathScopeGuard.h"

namespace tamrin::test {
namespace {

namespace fs = std::filesystem;
using velka::MCPToolCallOutcome;
using velka::MCPPreflightRejection;

TEST_F(AdapterFixture, ListToolsAndNewProjectAnswerTheirExactTexts) {
  EXPECT_EQ(text(adapter.callTool("list_styles", {}, nullptr)),
            R"({"styles":["Fast & Punchy","Smooth Flow","Hype","Cinematic"]})");
  EXPECT_EQ(text(adapter.callTool("list_templates", {}, nullptr)),
            R"({"templates":["Quick Cuts","Smooth Montage","Zoom Punch","Luma Cut"]})");
  const auto looks = call("list_looks");
  // ASSERT stops the test here, so the index below can't run on a shorter list.
  ASSERT_EQ(looks["looks"].size(), 11u);
  EXPECT_EQ(looks["looks"][1], (nlohmann::json{{"filename", "02-TealOrange.cube"}, {"name", "Cinematic Teal-Orange"}}));

  state->setProject(ThreeClips().project);
  // An argument the tool doesn't know is ignored; it doesn't fail the call.
  const auto created = adapter.callTool("new_project", nlohmann::json{{"ignored", 1}}, nullptr);
  EXPECT_EQ(text(created), R"({"ok":true,"action":"new_project","status":"done","detail":"new empty project"})");
  // A new project may have no tracks at all, so the empty check has to come before tracks[0].
  EXPECT_TRUE(state->project().tracks.empty() || state->project().tracks[0].clips.empty());
  const auto outcome = TamrinMCPAdapter::classify(created);
  EXPECT_EQ(outcome.status(), MCPToolCallOutcome::Status::success);
  EXPECT_FALSE(outcome.reason());
}

TEST_F(AdapterFixture, NamesAreExactAndUnservedToolsAreUnknownAsSent) {
  // Names are neither trimmed nor case-folded, and the error carries the name just as it was sent,
  // even when it is empty. Calling and preparing must fail with equal errors.
  for (const std::string name : {" list_styles", "List_styles", "list_styles ", "Select_clip", "Generate_vizi", ""}) {
    const auto error = thrown<AdapterError>([&] { adapter.callTool(name, {}, nullptr); });
    EXPECT_EQ(error.errorCase(), AdapterError::Case::unknownTool);
    EXPECT_EQ(error.payload(), name);
    EXPECT_EQ(error.description(), "Unknown tool: " + name);
    EXPECT_EQ(thrown<AdapterError>([&] { adapter.prepareToolCall(name, {}, std::nullopt); }), error);
  }
  // A read tool's preparation needs no confirmation text or context: the summary is the bare tool
  // name, the arguments pass through unchanged and the context stays empty.
  const auto readTool = adapter.prepareToolCall("get_project", nlohmann::json{{"x", 1}}, std::nullopt);
  EXPECT_EQ(readTool.summary(), "get_project");
  EXPECT_EQ(readTool.arguments(), (nlohmann::json{{"x", 1}}));
  EXPECT_FALSE(readTool.context());
}

// The host prepares from its own thread: a read tool's preparation is the main actor's, made there
// without waiting for the main thread (which here runs nothing until told).
TEST_F(AdapterFixture, ReadToolsArePreparedOffTheMainThreadAsOnIt) {
  const auto reads = TamrinMCPToolCatalog::names(velka::ToolTier::read);
  ASSERT_FALSE(reads.empty());
  const nlohmann::json arguments{{"x", 1}};
  for (const auto& name : reads) {
    SCOPED_TRACE(name);
    auto prepared = std::async(std::launch::async, [&] { return adapter.prepareToolCall(name, arguments); });
    // The main actor isn't run during this wait, so a preparation that depended on it would time
    // out instead of finishing.
    const bool answered = prepared.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // On a timeout the actor is run until the worker finishes. The destructor of a future from
    // std::async blocks, so failing the assertion with the worker still waiting would hang the
    // test.
    if (!answered) actor.runUntil([&] { return prepared.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    ASSERT_TRUE(answered) << "waited for the main thread";
    const auto off = prepared.get();
    // The same request prepared on this thread is the reference the worker's result must match.
    const auto on = adapter.prepareToolCall(name, arguments, std::nullopt);
    EXPECT_EQ(off.summary(), on.summary());
    EXPECT_EQ(off.arguments(), on.arguments());
    EXPECT_EQ(off.context(), on.context());
  }
  // A write tool still goes through the main thread.
  auto write = std::async(std::launch::async, [&] { return adapter.prepareToolCall("new_project", {}); });
  // The worker's call finishes while this loop runs the actor. Calling get() first would block
  // this thread, and nothing would be left to run the actor.
  EXPECT_TRUE(actor.runUntil([&] { return write.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  // Unlike a read tool, a write tool gets a summary of its own, not just its name.
  EXPECT_NE(write.get().summary(), "new_project");
}

TEST(AdapterOutcomes, EveryStatusMapsToItsOutcomeAndReason) {
  using S = MCPToolCallOutcome::Status;
  auto item = [](const std::string& text) { return platform::mcpTextContent(text); };
  struct Case {
    TamrinMCPAdapter::Content content;
    S status;
    std::optional<std::string> reason;
  };
  // The reason depends on action and status together: failed gives load-failed for open_project
  // but save-failed for save_project. Items that aren't a JSON record are passed over, as the text
  // before the export record shows. A status that isn't recognised, such as queued, or is missing
  // counts as success, and so does an action that isn't a string.
  const std::vector<Case> cases{
      {TamrinMCPAdapter::soft("seek", "nothing"), S::skipped, "persistence.noop"},
      {TamrinMCPAdapter::soft("open_project", "Couldn't open: bad"), S::failed, "persistence.load-failed"},
      {{item("not json"), item(R"({"ok":true,"action":"export","status":"started"})")}, S::started, "export.started"},
      {{item(R"({"ok":false,"action":"save_project","status":"failed","reason":"x"})")}, S::failed,
       "persistence.save-failed"},
      {TamrinMCPAdapter::done("undo"), S::success, std::nullopt},
      {{item(R"({"ok":true,"action":"x","status":"queued"})")}, S::success, std::nullopt},
      {{item(R"({"trackCount":3})")}, S::success, std::nullopt},
      {{nlohmann::json{{"type", "image"}, {"data", ""}}, item(R"({"action":1,"status":"done"})")}, S::success,
       std::nullopt},
      // Only the record's own members count, the last of a repeated one, in a whole record.
      {{item(R"({"ok":true,"detail":{"action":"export","status":"started"},"list":[{"status":"failed"}]})")},
       S::success, std::nullopt},
      {{item(R"({"action":"export","status":"failed","status":"started"})")}, S::started, "export.started"},
      {{item(R"({"action":"export","status":"started","status":{"x":1}})")}, S::success, std::nullopt},
      {{item(R"([{"action":"export","status":"started"}])")}, S::success, std::nullopt},
      {{item(R"({"action":"export","\u0073tatus":"started"})")}, S::started, "export.started"},
      {{item(R"({"action":"export","status":"started"} x)")}, S::success, std::nullopt},
      {{item(R"({"action":"export","status":"started")")}, S::success, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto outcome = TamrinMCPAdapter::classify(c.content);
    EXPECT_EQ(outcome.status(), c.status) << c.content.front().dump();
    EXPECT_EQ(outcome.reason(), c.reason) << c.content.front().dump();
    // Classifying must hand the content on unchanged, including items it couldn't read.
    EXPECT_EQ(outcome.content(), c.content);
  }
  // For seek, soft writes the status skipped; the open_project case above comes out as failed from
  // the same function.
  const auto skipped = nlohmann::json::parse(TamrinMCPAdapter::soft("seek", "why").front()["text"].get<std::string>());
  EXPECT_EQ(skipped, (nlohmann::json{{"ok", false}, {"action", "seek"}, {"status", "skipped"}, {"reason", "why"}}));
}

TEST_F(AdapterFixture, ClipIdentifiersAreCheckedInOrder) {
  const ThreeClips clips;
  state->setProject(clips.project);
  std::string lower = clips.videoB.uuidString();
  // The cast matters because std::tolower is undefined for negative values other than EOF, and
  // char may be signed.
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The identifier is accepted in lower case and comes back equal to the clip's own.
  EXPECT_EQ(adapter.requireClipID(nlohmann::json{{"clipID", lower}}), clips.videoB);

  // A well-formed UUID behind two spaces: it is refused as invalid, so the argument isn't trimmed
  // before parsing.
  const std::string stranger = "  " + platform::UUID::random().uuidString();
  const std::string unknown = platform::UUID::random().uuidString();
  struct Case {
    nlohmann::json arguments;
    std::string message;
    std::string reason;
  };
  // The first check that fails decides the message: present, a string, not empty, a valid UUID,
  // then on the timeline. Two spaces pass the empty check and fail as a UUID. The unknown
  // identifier gets through to the lookup, so it alone has the reason clip-not-found.
  const std::vector<Case> cases{
      {nlohmann::json::object(), "Bad argument: missing string 'clipID'", "invalid-clip-id"},
      {{{"clipID", 7}}, "Bad argument: clipID must be a string", "invalid-clip-id"},
      {{{"clipID", ""}}, "Bad argument: clipID must not be empty", "invalid-clip-id"},
      {{{"clipID", "  "}}, "Bad argument: clipID is not a valid UUID", "invalid-clip-id"},
      {{{"clipID", stranger}}, "Bad argument: clipID is not a valid UUID", "invalid-clip-id"},
      {{{"clipID", unknown}}, "No clip with id " + unknown + " on the timeline \u2014 call list_timeline first.",
       "clip-not-found"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(thrown<AdapterError>([&] { adapter.requireClipID(c.arguments); }).description(), c.message);
    // Both functions refuse the same arguments. One throws a message to read, the other a short
    // reason, and the first five cases share one reason.
    EXPECT_EQ(thrown<MCPPreflightRejection>([&] { adapter.requirePreflightClipID(c.arguments); }).reason(), c.reason);
  }
  // The general string check reports an empty value as missing, whereas clipID has its own message
  // for it.
  EXPECT_EQ(thrown<AdapterError>([] { TamrinMCPAdapter::requireString({{"path", ""}}, "path"); }).description(),
            "Bad argument: missing string 'path'");
}

TEST_F(AdapterFixture, TheProjectContextFollowsTheDocument) {
  edit();
  const auto unsaved = adapter.currentProjectContext(false);
  // The revision is a string, hence the quotes around the number. The members come out in
  // alphabetical order because nlohmann::json sorts its keys, so the text can be compared whole.
  EXPECT_EQ(unsaved.value.dump(), R"({"project":null,"revision":")" +
                                      std::to_string(state->currentProjectRevision()) + R"(","root":null})");
  EXPECT_FALSE(unsaved.root);
  // Passing true demands a saved project; with false the same state gave null members instead of
  // an error.
  EXPECT_EQ(thrown<MCPPreflightRejection>([&] { adapter.currentProjectContext(true); }).reason(), "project-not-saved");

  // Through a link to the folder, the context names the canonical places.
  fs::create_directory(folder / "real");
  fs::create_directory_symlink(folder / "real", folder / "link");
  state->saveProject(folder / "link" / "A.tamrin");
  // Runs the work the save left on the main actor before the context is read.
  actor.runUntilIdle();
  const auto real = fs::canonical(folder / "real");
  const auto saved = adapter.currentProjectContext(true);
  EXPECT_EQ(saved.value["project"], (real / "A.tamrin").string());
  EXPECT_EQ(saved.value["root"], real.string());
  EXPECT_EQ(saved.root, real);

  // Once the folder is gone its canonical path can't be found again. The context then throws
  // projectChanged even with false, and doesn't fall back to the nulls of an unsaved project.
  fs::remove_all(folder / "real");
  EXPECT_EQ(thrown<AdapterError>([&] { adapter.currentProjectContext(false); }).errorCase(),
            AdapterError::Case::projectChanged);
}

TEST_F(AdapterFixture, PathsStayInsideTheProjectFolder) {
  // The temporary folder may itself lie behind a link, so the expected paths are built from its
  // resolved form.
  const auto root = fs::canonical(folder.path());
  fs::create_directory(root / "media");
  TempDir outside{"mcp-outside"};
  // By its text, escape/clip.mov lies inside the root; following the link shows that it doesn't.
  fs::create_directory_symlink(outside.path(), root / "escape");
  struct Case {
    std::string path;
    std::optional<fs::path> resolved;  // none: refused as outside
  };
  // Absolute paths are allowed if they end up inside: media/../new.mov resolves to new.mov in the
  // root. The files needn't exist yet, since none of the accepted ones is created here.
  const std::vector<Case> cases{
      {".", root},
      {"media/clip.mov", root / "media" / "clip.mov"},
      {(root / "media").string() + "/../new.mov", root / "new.mov"},
      {"../x", std::nullopt},
      {"escape/clip.mov", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"~/x.mov", std::nullopt},
  };
  for (const auto& c : cases) {
    if (c.resolved) {
      EXPECT_EQ(TamrinMCPAdapter::preflightScopedURL(c.path, root), *c.resolved) << c.path;
      EXPECT_EQ(TamrinMCPAdapter::scopedURL(c.path, root), *c.resolved) << c.path;
    } else {
      EXPECT_EQ(thrown<MCPPreflightRejection>([&] { TamrinMCPAdapter::preflightScopedURL(c.path, root); }).reason(),
                "path-outside-project")
          << c.path;
      EXPECT_EQ(thrown<AdapterError>([&] { TamrinMCPAdapter::scopedURL(c.path, root); }).description(),
                "Bad argument: path must stay inside the open project folder");
    }
  }
  // The path itself would be fine; a root that can't be found has a reason of its own, separate
  // from path-outside-project.
  EXPECT_EQ(thrown<MCPPreflightRejection>([&] { TamrinMCPAdapter::preflightScopedURL("a", root / "gone"); }).reason(),
            "project-root-unavailable");
}

TEST_F(AdapterFixture, OutputBlocksInTheirOrder) {
  // A real save is needed, because one case below aims the output at the open project's own file.
  const auto document = saveAs("A.tamrin");
  const auto root = document.parent_path();
  fs::create_directory(root / "folder");
  { std::ofstream(root / "taken.mov") << "x"; }
  struct Case {
    fs::path url;
    bool overwrite;
    std::optional<TamrinOutputBlock> block;
  };
  // Overwrite lifts just the Exists block: with it set, taken.mov is free, but the folder and the
  // project document are still refused. The document exists too, so its case shows the collision
  // being found even where overwriting is allowed. An empty optional means the output may be
  // written.
  const std::vector<Case> cases{
      {root / "folder", true, OutputBlock::IsDirectory{}},
      {root / "taken.mov", false, OutputBlock::Exists{}},
      {root / "taken.mov", true, std::nullopt},
      {document, true, OutputBlock::CollidesWithSource{true}},
      {"/a/b/out.mov", false, OutputBlock::ParentMissing{}},
      {root / "new.mov", false, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(adapter.outputBlock(c.url, c.overwrite), c.block) << c.url;
  // With false as the third argument the document is no longer compared with the output, so the
  // path refused above passes.
  EXPECT_EQ(adapter.outputBlock(document, true, false), std::nullopt);
  EXPECT_EQ(message(OutputBlock::ParentMissing{}, "/a/b/out.mov"),
            "The folder /a/b doesn't exist \u2014 create it or choose another path.");
  // The superuser isn't held back by permission bits, so the folder would still count as writable.
  if (::geteuid() != 0) {
    // Without the write bit, names in the folder can be looked up but no file can be created in
    // it.
    fs::permissions(root / "folder", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(adapter.outputBlock(root / "folder" / "x.mov", false), TamrinOutputBlock(OutputBlock::ParentUnwritable{}));
  }
}

TEST_F(AdapterFixture, TimesClampToTheTimeline) {
  // With no clips there is no end to clamp to, so 7 seconds stays 7; the lower bound of zero still
  // holds.
  EXPECT_EQ(adapter.clampToTimeline(7), sec(7));
  EXPECT_EQ(adapter.clampToTimeline(-2), platform::kCMTimeZero);
  state->setProject(projectWith({trackOf(VideoTrack::Kind::video, {clipAt(sec(0), sec(10))})}));
  // The one clip ends at 10 seconds, so 12.5 is pulled back to 10, while 2.5 lies inside and is
  // kept.
  EXPECT_EQ(adapter.clampToTimeline(12.5), sec(10));
  EXPECT_EQ(adapter.clampToTimeline(2.5), ms(2500));
  EXPECT_EQ(adapter.clampToTimeline(-2), platform::kCMTimeZero);
  // Times come back in units of 1/600 second, so 7 seconds is the value 4200.
  EXPECT_EQ(adapter.clampToTimeline(7).timescale, 600);
}

TEST(AdapterErrors, MessagesAndCodes) {
  // The identifier is quoted as sent, so its own spaces show up as double spaces in the message.
  EXPECT_EQ(AdapterError::unknownClip(" abc ").description(),
            "No clip with id  abc  on the timeline \u2014 call list_timeline first.");
  EXPECT_EQ(AdapterError::unknownStyle("x").description(), "No auto-vizi style named \u201Cx\u201D \u2014 call list_styles.");
  EXPECT_EQ(AdapterError::unknownResource("tamrin://Project").description(), "Unknown resource: tamrin://Project");
  EXPECT_EQ(AdapterError::projectChanged().description(),
            "The project changed after confirmation; review the updated state and try again.");
  EXPECT_EQ(AdapterError::pathChangedSinceConfirmation().description(),
            "The prepared path changed after confirmation; review the destination and try again.");
  EXPECT_EQ(preflightReasonFromRaw("project-not-saved"), TamrinPreflightReason::projectNotSaved);
  // Raw reasons match by exact case, and an unknown one gives an empty optional, not an error.
  EXPECT_EQ(preflightReasonFromRaw("Project-not-saved"), std::nullopt);
  EXPECT_EQ(rawValue(TamrinPreflightReason::exportBitrateNotApplicable), "export-bitrate-not-applicable");
  EXPECT_EQ(outcomeReasonFromRaw("persistence.noop"), TamrinOutcomeReason::persistenceNoop);
  const fs::path out = "/Users/me/Movies/out.mov";
  EXPECT_EQ(preflightReason(OutputBlock::CollidesWithSource{false}), TamrinPreflightReason::outputCollidesWithSource);
  EXPECT_EQ(preflightReason(OutputBlock::CollidesWithSource{true}), TamrinPreflightReason::outputCollidesWithSource);
  // Both kinds of collision share one reason, so the message is what tells them apart.
  EXPECT_NE(message(OutputBlock::CollidesWithSource{false}, out), message(OutputBlock::CollidesWithSource{true}, out));
  // The message names the parent folder, derived from the output path, not the file.
  EXPECT_EQ(message(OutputBlock::ParentUnwritable{}, out), "The folder /Users/me/Movies isn't writable \u2014 choose another path.");
  EXPECT_EQ(message(OutputBlock::Exists{}, out),
            "A file already exists at /Users/me/Movies/out.mov. Pass overwrite=true or choose another path.");
  EXPECT_EQ(message(OutputBlock::IsDirectory{}, out), "/Users/me/Movies/out.mov is a folder, not a file \u2014 choose a file path.");
}

}  // namespace
}  // namespace tamrin::test

// The vizi, template, source, import, save and look tools: preparation and execution.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "Engine/Document/BuiltInLookLibrary.h"
#include "MCP/AdapterFixture.h"
#include "Platform/System/SafeFile.h"

namespace tamrin::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using velka::MCPPreflightRejection;
using velka::MCPToolCallOutcome;

// Gives each test a project with two video clips and one audio clip, saved as P.tamrin, whose
// folder is the base for relative paths. The tests run a tool in two ways: prepared first, where
// bad arguments are rejected with a short code and good ones rewritten to their exact form, or
// called directly, where execution makes its own checks and answers with errors or skipped
// results. Snapshots taken around a call show whether it touched the project.
class DocumentTools : public AdapterFixture {
 protected:
  DocumentTools() {
    state->setProject(clips.project);
    document = saveAs("P.tamrin");
    root = document.parent_path();
  }
  // Runs preparation alone, so nothing is executed, and returns the code carried by the rejection.
  std::string reason(const std::string& tool, const json& arguments) {
    return thrown<MCPPreflightRejection>([&] { adapter.prepareToolCall(tool, arguments, std::nullopt); }).reason();
  }
  // What a refused or failed call must leave as it was.
  struct Snapshot {
    // The three values catch different traces: the revision an edit, the undo depth a new undo
    // step, the selection a changed choice of clips.
    std::uint64_t revision;
    std::size_t undo;
    std::set<platform::UUID> selection;
    // Compares member by member, so one differing value is enough to fail. The open document's
    // path and the last error are not part of it, and tests that care check those separately.
    bool operator==(const Snapshot&) const = default;
  };
  Snapshot snapshot() const { return {state->currentProjectRevision(), state->undoDepth(), state->selectedClipIDs()}; }

  // Members are built before the constructor body runs, which is why the body can already use
  // clips.project.
  ThreeClips clips;
  fs::path document, root;
};

TEST_F(DocumentTools, StylesAndTemplatesByNameInAnyCase) {
  struct Case {
    const char* tool;
    const char* key;
    json value;
    std::optional<std::string> prepared;  // none: refused
  };
  // A name matches as it is displayed, in any case. An identifier such as fastPunchy or a near
  // spelling with "and" is refused, and so are an empty string and a number, with the same code as
  // an unknown name.
  const std::vector<Case> cases{
      {"generate_vizi", "style", "cinematic", "Cinematic"},
      {"generate_vizi", "style", "FAST & PUNCHY", "Fast & Punchy"},
      {"generate_vizi", "style", "fastPunchy", std::nullopt},
      {"generate_vizi", "style", "Fast and Punchy", std::nullopt},
      {"generate_vizi", "style", "", std::nullopt},
      {"generate_vizi", "style", 3, std::nullopt},
      {"apply_template", "template", "zoom punch", "Zoom Punch"},
      {"apply_template", "template", "Luma", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    const json arguments{{c.key, c.value}};
    if (!c.prepared) {
      EXPECT_EQ(reason(c.tool, arguments),
                std::string(c.tool) == "generate_vizi" ? "unknown-vizi-style" : "unknown-template");
      continue;
    }
    const auto prepared = adapter.prepareToolCall(c.tool, arguments, std::nullopt);
    // The prepared arguments carry the catalogue's spelling, not the caller's: "cinematic" comes
    // back as "Cinematic", and the summary repeats that form.
    EXPECT_EQ(prepared.arguments(), json({{c.key, *c.prepared}}));
    EXPECT_EQ(prepared.summary(), std::string("Rebuild the current timeline using the \u201C") + *c.prepared +
                                      (std::string(c.tool) == "generate_vizi" ? "\u201D auto-vizi style"
                                                                              : "\u201D template"));
  }
  // A missing argument is refused like an unknown one.
  EXPECT_EQ(reason("apply_template", json::object()), "unknown-template");

  // A context taken before an edit differs from one taken after it.
  const auto before = adapter.prepareToolCall("generate_vizi", {{"style", "hype"}}, std::nullopt);
  // The edit between the two preparations moves the project on, so the same request yields two
  // contexts with different revisions.
  edit();
  const auto after = adapter.prepareToolCall("generate_vizi", {{"style", "hype"}}, std::nullopt);
  EXPECT_NE((*before.context())["revision"], (*after.context())["revision"]);
  // Taken after the edit, so the comparison below covers the refused call alone.
  const auto unchanged = snapshot();
  // The first preparation was made for a project state that no longer exists. Its style is still
  // valid, so the stale context is what stops it, and the flag checked at the end shows that no
  // build was begun.
  EXPECT_EQ(thrown<AdapterError>([&] { adapter.executePreparedContent("generate_vizi", before); }).errorCase(),
            AdapterError::Case::projectChanged);
  EXPECT_EQ(snapshot(), unchanged);
  EXPECT_FALSE(state->isGeneratingVizi());
}

TEST_F(DocumentTools, ViziAndTemplateExecution) {
  // The answer is "started", not "done", because the timeline is built in the background after the
  // call returns.
  EXPECT_EQ(call("generate_vizi", {{"style", "hype"}}),
            json({{"ok", true}, {"action", "generate_vizi"}, {"status", "started"},
                  {"detail", "building \u201CHype\u201D \u2014 check the timeline shortly"}}));
  // Called directly, an unknown name surfaces as an AdapterError instead of the rejection that
  // preparation gives.
  EXPECT_EQ(thrown<AdapterError>([&] { call("generate_vizi", {{"style", "Fast and Punchy"}}); }).errorCase(),
            AdapterError::Case::unknownStyle);
  EXPECT_EQ(thrown<AdapterError>([&] { call("apply_template", {{"template", "nope"}}); }).errorCase(),
            AdapterError::Case::unknownTemplate);
  EXPECT_EQ(thrown<AdapterError>([&] { call("apply_template", json::object()); }).payload(),
            "missing string 'template'");
  // The build started above has to end before the next step replaces the project underneath it.
  settleBackgroundWork(actor);

  // Tracks without clips: nothing to build from, and an unknown name is still reported first.
  state->setProject(projectWith({trackOf(VideoTrack::Kind::video, {})}));
  EXPECT_EQ(thrown<AdapterError>([&] { call("apply_template", {{"template", "nope"}}); }).errorCase(),
            AdapterError::Case::unknownTemplate);
  // Both names are valid and in lower case, so the calls get past the name check and reach the
  // empty timeline. That counts as a skip with a reason, not as an error.
  for (const auto& [tool, arguments] : std::vector<std::pair<std::string, json>>{
           {"generate_vizi", {{"style", "hype"}}}, {"apply_template", {{"template", "quick cuts"}}}}) {
    const auto outcome = TamrinMCPAdapter::classify(adapter.callTool(tool, arguments, nullptr));
    EXPECT_EQ(outcome.status(), MCPToolCallOutcome::Status::skipped);
    EXPECT_EQ(outcome.reason(), "persistence.noop");
    EXPECT_EQ(answer(outcome.content())["reason"], "Import clips first \u2014 the timeline is empty.");
  }
}

TEST_F(DocumentTools, ATemplateThatChangesNothingIsSkippedWithTheStatusLine) {
  // Audio alone gives a template no pictures to cut.
  state->setProject(projectWith({trackOf(VideoTrack::Kind::audio, {clipAt(sec(0), sec(4))})}));
  const auto kept = snapshot();
  const auto skipped = call("apply_template", {{"template", "Quick Cuts"}});
  EXPECT_EQ(skipped["status"], "skipped");
  // The answer passes on the editor's own status line when there is one, and the fixed sentence
  // stands in when there is none.
  EXPECT_EQ(skipped["reason"], state->statusMessage().value_or("The template produced no usable clips."));
  EXPECT_EQ(snapshot(), kept);
}

TEST_F(DocumentTools, AClipDeletedAfterPreparationIsNotTouched) {
  // Both calls are prepared while videoB still exists; the deletion below comes between
  // preparation and execution.
  const auto look = adapter.prepareToolCall("apply_look", {{"look", "02-TealOrange.cube"}, {"clipID", clips.videoB.uuidString()}},
                                            std::nullopt);
  const auto source = adapter.prepareToolCall(
      "replace_clip_source", {{"clipID", clips.videoB.uuidString()}, {"path", "b.mov"}}, std::nullopt);
  // Removes the last clip of the first track, which has to be videoB for the checks below to mean
  // anything.
  state->modifyProject([](VideoProject& p) { p.tracks[0].clips.pop_back(); });
  const auto kept = snapshot();
  // The same deletion is reported in two ways: the look call fails to find its clip, while the
  // source replacement is refused because the project changed.
  EXPECT_EQ(thrown<AdapterError>([&] { adapter.executePreparedToolCall("apply_look", look); }).errorCase(),
            AdapterError::Case::unknownClip);
  EXPECT_EQ(thrown<AdapterError>([&] { adapter.executePreparedToolCall("replace_clip_source", source); }).errorCase(),
            AdapterError::Case::projectChanged);
  EXPECT_EQ(snapshot(), kept);
}

TEST_F(DocumentTools, ReplaceSourcePreparationAndExecution) {
  const auto id = clips.videoA.uuidString();
  std::string lower = id;
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char may hold.
  for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  const auto prepared =
      adapter.prepareToolCall("replace_clip_source", {{"clipID", lower}, {"path", "b.mov"}}, std::nullopt);
  // An identifier given in lower case comes back in its stored form, and the relative path becomes
  // absolute under the document's folder, so the summary shows exactly what will be used.
  EXPECT_EQ(prepared.arguments(), json({{"clipID", id}, {"path", (root / "b.mov").string()}}));
  EXPECT_EQ(prepared.summary(), "Replace video clip " + id + " source with " + (root / "b.mov").string());

  struct Case {
    json arguments;
    const char* reason;
  };
  // Each row has one fault. The last three separate an identifier that cannot be parsed, one that
  // parses but matches no clip, and one that names a clip of the wrong kind.
  const std::vector<Case> cases{
      {{{"clipID", id}}, "invalid-path"},
      {{{"clipID", id}, {"path", "../b.mov"}}, "path-outside-project"},
      {{{"clipID", "nope"}, {"path", "b.mov"}}, "invalid-clip-id"},
      {{{"clipID", platform::UUID::random().uuidString()}, {"path", "b.mov"}}, "clip-not-found"},
      {{{"clipID", clips.audio.uuidString()}, {"path", "b.mov"}}, "clip-not-video"},
  };
  for (const auto& c : cases) EXPECT_EQ(reason("replace_clip_source", c.arguments), c.reason) << c.arguments.dump();

  const auto kept = snapshot();
  // The clip kind that preparation rejects with a code is, in a direct call, a skip with a
  // sentence. The path lies outside the document's folder and does not change that answer.
  EXPECT_EQ(call("replace_clip_source", {{"clipID", clips.audio.uuidString()}, {"path", "/x/b.mov"}})["reason"],
            "Replace source works on video clips only.");
  EXPECT_EQ(snapshot(), kept);
  // An unknown clip is reported before the path is looked at.
  EXPECT_EQ(thrown<AdapterError>([&] { call("replace_clip_source", {{"clipID", platform::UUID::random().uuidString()}}); })
                .errorCase(),
            AdapterError::Case::unknownClip);
  EXPECT_EQ(call("replace_clip_source", {{"clipID", id}, {"path", (root / "b.mov").string()}}),
            json({{"ok", true}, {"action", "replace_clip_source"}, {"status", "started"},
                  {"detail", "swapping source \u2014 check the clip shortly"}}));
  // The replaced clip becomes the whole selection, although the swap itself is still running in
  // the background.
  EXPECT_EQ(state->selectedClipIDs(), std::set<platform::UUID>{clips.videoA});
  settleBackgroundWork(actor);
}

TEST_F(DocumentTools, ImportPreparationAndItsSummaries) {
  // A single string in inner braces is a JSON array of one, so "paths" is a list here too.
  const auto one = adapter.prepareToolCall("import_media", {{"paths", {"a.mov"}}}, std::nullopt);
  EXPECT_EQ(one.arguments(), json({{"paths", {(root / "a.mov").string()}}}));
  EXPECT_EQ(one.summary(), "Import \u201Ca.mov\u201D onto the timeline");
  const auto three = adapter.prepareToolCall("import_media", {{"paths", {"a.mov", "sub/b.mov", "c.wav"}}}, std::nullopt);
  // The summary shortens each path to its file name, so "sub/b.mov" appears as b.mov, while the
  // arguments keep the full path.
  EXPECT_EQ(three.summary(), "Import 3 files (a.mov, b.mov, c.wav) onto the timeline");
  EXPECT_EQ(three.arguments()["paths"][1], (root / "sub" / "b.mov").string());

  // One bad element spoils the whole list: a number or an empty string next to a good name is
  // refused, as are an empty array and a bare string.
  for (const auto& paths : {json::array(), json({"a.mov", 3}), json("a.mov"), json({"a.mov", ""})})
    EXPECT_EQ(reason("import_media", {{"paths", paths}}), "invalid-path") << paths.dump();
  // The first path is fine, yet the import is refused as a whole; there is no partial import of
  // the acceptable files.
  EXPECT_EQ(reason("import_media", {{"paths", {"a.mov", "../x.mov", "/etc/passwd"}}}), "path-outside-project");

  // A new project has no saved document, so there is no folder against which a relative path could
  // be resolved.
  state->newProject();
  EXPECT_EQ(reason("import_media", {{"paths", {"a.mov"}}}), "project-not-saved");
}

TEST_F(DocumentTools, ImportExecutionStartsTheJob) {
  EXPECT_EQ(thrown<AdapterError>([&] { call("import_media", {{"paths", {"a", 4}}}); }).payload(),
            "paths must be non-empty strings");
  // One file is named in the detail; several are merely counted, as the second call shows.
  EXPECT_EQ(call("import_media", {{"paths", {(root / "a.mov").string()}}})["detail"],
            "importing a.mov \u2014 check the timeline shortly");
  // The first import is brought to its end before the second one starts.
  settleBackgroundWork(actor);
  EXPECT_EQ(call("import_media", {{"paths", {"/x/a.mov", "/x/b.mov", "/x/c.wav"}}}),
            json({{"ok", true}, {"action", "import_media"}, {"status", "started"},
                  {"detail", "importing 3 files \u2014 check the timeline shortly"}}));
  settleBackgroundWork(actor);
}

TEST_F(DocumentTools, SavePreparationAndExecution) {
  // Onto the open document: overwrite is implied.
  const auto self = adapter.prepareToolCall("save_project", {{"outputPath", "P.tamrin"}}, std::nullopt);
  EXPECT_EQ(self.arguments(), json({{"outputPath", document.string()}, {"overwrite", true}}));
  EXPECT_EQ(self.summary(), "Save project as " + document.string() + "; overwrite allowed");

  { std::ofstream(root / "other.tamrin") << "old"; }
  // Another file in the same folder gets no implied permission: without the flag it is refused,
  // and with it the same call is accepted.
  EXPECT_EQ(reason("save_project", {{"outputPath", "other.tamrin"}}), "output-exists");
  EXPECT_EQ(adapter.prepareToolCall("save_project", {{"outputPath", "other.tamrin"}, {"overwrite", true}}, std::nullopt)
                .summary(),
            "Save project as " + (root / "other.tamrin").string() + "; overwrite allowed");
  EXPECT_EQ(reason("save_project", {{"outputPath", ""}}), "invalid-path");
  EXPECT_EQ(reason("save_project", {{"outputPath", "../x.tamrin"}}), "path-outside-project");

  // A source clip of the project is never overwritten.
  const auto source = root / "clip.mov";
  { std::ofstream(source) << "media"; }
  // Points a clip at the file, so that clip.mov is now project media. The calls below pass
  // overwrite as true to show that the flag does not lift this refusal.
  state->modifyProject([&](VideoProject& p) { p.tracks[0].clips[0].source = MediaReference::make(source); });
  EXPECT_EQ(reason("save_project", {{"outputPath", "clip.mov"}, {"overwrite", true}}), "output-collides-with-source");
  // Execution repeats the check for itself, so a direct call is skipped as well.
  EXPECT_EQ(call("save_project", {{"outputPath", source.string()}, {"overwrite", true}})["status"], "skipped");
  // The file still holds the five bytes of "media".
  EXPECT_EQ(platform::readFile(source, 100).size(), 5u);

  // A save with the real staged write.
  const auto saved = TamrinMCPAdapter::classify(
      adapter.callTool("save_project", {{"outputPath", (root / "new.tamrin").string()}}, nullptr));
  EXPECT_EQ(saved.status(), MCPToolCallOutcome::Status::success);
  EXPECT_EQ(answer(saved.content()), json({{"ok", true}, {"action", "save_project"}, {"status", "done"},
                                           {"detail", "new.tamrin"}}));
  // A successful save makes the new path the open document.
  EXPECT_EQ(state->projectURL, root / "new.tamrin");
  // Reading the file back and decoding it shows that a complete project was written, with both
  // tracks. The read is limited to 1 << 20 bytes, which is 1,048,576.
  EXPECT_EQ(VideoProject::decode(platform::readFileText(root / "new.tamrin", 1 << 20)).tracks.size(), 2u);

  // A write that fails is a failure that names the editor's error: here a link out of the folder.
  TempDir outside{"mcp-save-outside"};
  { std::ofstream(outside / "victim.tamrin") << "keep"; }
  // The link's own name lies in the document's folder, but its target does not, so checking the
  // name alone would not notice.
  fs::create_symlink(outside / "victim.tamrin", root / "link.tamrin");
  const auto failed = TamrinMCPAdapter::classify(
      adapter.callTool("save_project", {{"outputPath", (root / "link.tamrin").string()}, {"overwrite", true}}, nullptr));
  EXPECT_EQ(failed.status(), MCPToolCallOutcome::Status::failed);
  EXPECT_EQ(failed.reason(), "persistence.save-failed");
  // Asserted because the lines below dereference the error.
  ASSERT_TRUE(state->lastError());
  EXPECT_EQ(answer(failed.content()), json({{"ok", false}, {"action", "save_project"}, {"status", "failed"},
                                            {"reason", state->lastError()->title + ": " + state->lastError()->message}}));
  EXPECT_EQ(state->lastError()->title, "Couldn't save");
  EXPECT_EQ(platform::readFileText(outside / "victim.tamrin", 100), "keep");
  // The failed save leaves the open document where the earlier successful one had put it.
  EXPECT_EQ(state->projectURL, root / "new.tamrin");
}

TEST_F(DocumentTools, AConfirmedOpenReadsOnlyARegularFileOfDocumentSize) {
  // Opening a pipe for reading normally blocks until somebody opens it for writing, and here
  // nobody does. A plain open would therefore hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((root / "fifo.tamrin").c_str(), 0600), 0);
  fs::create_directory(root / "folder.tamrin");
  // The comma expression first creates an empty file through the temporary stream and then yields
  // the path, which is extended to one byte over the limit without writing that much from memory.
  fs::resize_file((std::ofstream(root / "big.tamrin"), root / "big.tamrin"), VideoProject::maximumDocumentBytes + 1);
  const auto kept = snapshot();
  for (const char* name : {"fifo.tamrin", "folder.tamrin", "big.tamrin"}) {
    SCOPED_TRACE(name);
    // Preparation accepts all three names; what kind of file each is and how large gets decided at
    // execution.
    const auto prepared = adapter.prepareToolCall("open_project", {{"path", name}}, std::nullopt);
    // Refused at once: nothing waits on a writer, and nothing is read past the limit.
    const auto outcome = adapter.executePreparedToolCall("open_project", prepared);
    EXPECT_EQ(outcome.status(), MCPToolCallOutcome::Status::failed);
    EXPECT_EQ(outcome.reason(), "persistence.load-failed");
    EXPECT_EQ(snapshot(), kept);
    EXPECT_EQ(state->projectURL, document);
  }
}

// What the editor saved, an agent opens: the confirmed read takes as many bytes as a document
// may hold, 256 MiB (here a stored project padded with the spaces JSON allows after it), and
// hands them all to the reader; a byte more is refused before anything of it is read.
TEST_F(DocumentTools, AConfirmedOpenReadsAsMuchAsADocumentMayHold) {
  // This is 268,435,456 bytes, spelled out here instead of taken from
  // VideoProject::maximumDocumentBytes, so a change to that constant shows up in this test.
  constexpr std::size_t bound = std::size_t{256} << 20;
  VideoProject padded;
  padded.name = "As large as a document may be";
  std::string text = padded.encodedData();
  // The oversized file has to come first: its branch expects P.tamrin to be still open, and the
  // accepted file replaces it as the open document.
  for (const std::size_t size : {bound + 1, bound}) {
    SCOPED_TRACE(size);
    // The first round pads the project with spaces up to the bound plus one; the second cuts a
    // single space off again. The JSON in front stays the same in both.
    text.resize(size, ' ');
    // The temporary stream is closed at the end of this statement, so the whole file is written
    // before the tool opens it.
    std::ofstream(root / "limit.tamrin", std::ios::binary | std::ios::trunc) << text;
    const auto prepared = adapter.prepareToolCall("open_project", {{"path", "limit.tamrin"}}, std::nullopt);
    const auto outcome = adapter.executePreparedToolCall("open_project", prepared);
    if (size == bound) {
      EXPECT_NE(outcome.status(), MCPToolCallOutcome::Status::failed) << answer(outcome.content());
      EXPECT_EQ(state->projectURL, root / "limit.tamrin");
      // The name comes out of the file's own JSON, so a match shows that the content was decoded
      // and not just the path taken over.
      EXPECT_EQ(state->project().name, padded.name);
    } else {
      EXPECT_EQ(outcome.status(), MCPToolCallOutcome::Status::failed);
      const auto why = answer(outcome.content())["reason"].get<std::string>();
      EXPECT_NE(why.find("larger than allowed"), std::string::npos) << why;
      EXPECT_EQ(state->projectURL, document);
    }
  }
}

TEST_F(DocumentTools, LooksByFileOrEnglishName) {
  struct Case {
    json arguments;
    std::optional<std::string> reason;
  };
  // A look is found by its full file name, extension included, or by its full English name, in any
  // case. Part of either is refused. A clipID of null counts as a bad identifier, not as one left
  // out.
  const std::vector<Case> cases{
      {{{"look", "02-tealorange.CUBE"}}, std::nullopt},
      {{{"look", "cinematic teal-orange"}}, std::nullopt},
      {{{"look", "Teal-Orange"}}, "unknown-look"},
      {{{"look", "02-TealOrange"}}, "unknown-look"},
      {{{"look", ""}}, "unknown-look"},
      {json::object(), "unknown-look"},
      {{{"look", "02-TealOrange.cube"}, {"clipID", nullptr}}, "invalid-clip-id"},
      {{{"look", "02-TealOrange.cube"}, {"clipID", platform::UUID::random().uuidString()}}, "clip-not-found"},
  };
  // Ties the second row to the library: the entry with this English name is the one whose file the
  // prepared arguments must name.
  ASSERT_EQ(BuiltInLookLibrary::builtIn()[1].name, "Cinematic Teal-Orange");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    if (c.reason) {
      EXPECT_EQ(reason("apply_look", c.arguments), *c.reason);
      continue;
    }
    const auto prepared = adapter.prepareToolCall("apply_look", c.arguments, std::nullopt);
    // Both spellings end in the same file name, and no clipID is added when none was given, so the
    // target remains the selection.
    EXPECT_EQ(prepared.arguments(), json({{"look", "02-TealOrange.cube"}}));
    EXPECT_FALSE(prepared.context());
  }
  const auto targeted = adapter.prepareToolCall(
      "apply_look", {{"look", "02-TealOrange.cube"}, {"clipID", clips.videoB.uuidString()}}, std::nullopt);
  EXPECT_EQ(targeted.arguments()["clipID"], clips.videoB.uuidString());

  // HDR is refused before any clip is looked at.
  state->modifyProject([](VideoProject& p) { p.deliveryTarget = DeliveryTarget::hdrHLG; });
  // On an SDR project this clipID would give invalid-clip-id, so getting the HDR code shows which
  // check comes first.
  EXPECT_EQ(reason("apply_look", {{"look", "02-TealOrange.cube"}, {"clipID", "nope"}}), "looks-not-applicable-on-hdr");
  EXPECT_EQ(answer(adapter.applyLook("02-TealOrange.cube", std::nullopt))["reason"],
            "Looks are skipped on HDR projects \u2014 creative LUTs are Rec.709-only.");
}

TEST_F(DocumentTools, LooksLandOnTheTargetedVideoClipsOnly) {
  // Returns a copy of the clip's look as it is at that moment, so each call after an undo or redo
  // reads the current state. The clip must exist, because the result of the lookup is
  // dereferenced.
  const auto look = [&](const platform::UUID& id) { return state->clip(id)->color().look; };
  // Only its revision is compared further down, since the test itself changes the selection in
  // between.
  const auto kept = snapshot();
  EXPECT_EQ(answer(adapter.applyLook("02-TealOrange.cube", std::nullopt))["reason"],
            "No clip is selected \u2014 pass clipID or select one first.");
  state->setSelectedClipIDs({clips.audio});
  EXPECT_EQ(answer(adapter.applyLook("02-TealOrange.cube", std::nullopt))["reason"], "Looks apply to video clips only.");
  EXPECT_EQ(thrown<AdapterError>([&] { adapter.applyLook("nope", std::nullopt); }).errorCase(),
            AdapterError::Case::unknownLook);
  EXPECT_EQ(thrown<AdapterError>([&] { adapter.applyLook("02-TealOrange.cube", platform::UUID::random()); }).errorCase(),
            AdapterError::Case::unknownClip);
  EXPECT_EQ(state->currentProjectRevision(), kept.revision);

  // In a mixed selection the audio clip is passed over instead of causing a refusal, so three
  // selected clips give "2 clips". The detail lists videoA before videoB although the selection
  // names them the other way round.
  state->setSelectedClipIDs({clips.audio, clips.videoB, clips.videoA});
  EXPECT_EQ(answer(adapter.applyLook("02-TealOrange.cube", std::nullopt)),
            json({{"ok", true}, {"action", "apply_look"}, {"status", "done"},
                  {"detail", "02-TealOrange.cube on 2 clips: " + clips.videoA.uuidString() + ", " +
                                 clips.videoB.uuidString()}}));
  ASSERT_TRUE(look(clips.videoA));
  EXPECT_EQ(look(clips.videoA)->path, "02-TealOrange.cube");
  EXPECT_EQ(look(clips.videoA)->amount, 1.0);
  EXPECT_FALSE(look(clips.audio));
  // One step of the editor's undo for the two clips.
  state->undo();
  // A single undo has to clear both clips; one undo step per clip would leave one of them with its
  // look.
  EXPECT_FALSE(look(clips.videoA));
  EXPECT_FALSE(look(clips.videoB));
  state->redo();
  ASSERT_TRUE(look(clips.videoB));

  // Given a clipID, the look goes to that clip alone: videoB changes while videoA keeps the
  // earlier one.
  EXPECT_EQ(answer(adapter.applyLook("01-PortraitNeutral.cube", clips.videoB))["detail"],
            "01-PortraitNeutral.cube on 1 clip: " + clips.videoB.uuidString());
  EXPECT_EQ(look(clips.videoA)->path, "02-TealOrange.cube");
  EXPECT_EQ(look(clips.videoB)->path, "01-PortraitNeutral.cube");
}

}  // namespace
}  // namespace tamrin::test

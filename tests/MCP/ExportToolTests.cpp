// The export tools: an exact, frozen format at preparation; the same checks again at execution.
#include <fstream>

#include "Editor/ExportController.h"
#include "MCP/AdapterFixture.h"
#include "Platform/System/SafeFile.h"
#include "Playback/PlaybackController.h"
#include "VelkaFileAccess/PathScopeGuard.h"
#include "VelkaFileAccess/ScopedParent.h"

namespace tamrin::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using velka::MCPPreflightRejection;
using Codec = ExportController::ExportCodecChoice;

// Gives each test the three-clip project saved as P.tamrin, with its folder as the base for output
// paths. Preparation turns the arguments and the current export controls into one fixed format or
// rejects them with a code. Execution checks the arguments anew, writes the controls and starts a
// background job, which the tests wait for before they look at files or start another.
class ExportTools : public AdapterFixture {
 protected:
  ExportTools() {
    state->setProject(ThreeClips().project);
    document = saveAs("P.tamrin");
    root = document.parent_path();
  }
  std::string reason(const std::string& tool, const json& arguments) {
    return thrown<MCPPreflightRejection>([&] { adapter.prepareToolCall(tool, arguments, std::nullopt); }).reason();
  }
  // Calls the tool directly, without preparation, and returns the message of the error. The kind
  // is checked with EXPECT, so the message is still returned and compared when the kind is wrong.
  std::string badArgument(const std::string& tool, const json& arguments) {
    const auto error = thrown<AdapterError>([&] { adapter.callTool(tool, arguments, nullptr); });
    EXPECT_EQ(error.errorCase(), AdapterError::Case::badArgument);
    return error.payload();
  }
  fs::path document, root;
};

TEST_F(ExportTools, PreparationFreezesOneExactFormat) {
  struct Case {
    const char* what;
    json arguments;
    ShareTarget target;
    Codec codec;
    bool hdr;
    json prepared;  // without outputPath and overwrite
    std::string label;
  };
  // A preset decides the format by itself, so the hevc8 control is ignored in the reels rows. A
  // rate of 0.25 is raised to 1.0. The number 7 is no preset name and is treated as none given,
  // which leaves the custom control's proRes4444. On an HDR project even a named preset gives way
  // to hevc10.
  const std::vector<Case> cases{
      {"current reels", json::object(), ShareTarget::reels, Codec::hevc8, false, {{"preset", "reels"}},
       "reels (h264 at 12 Mbps)"},
      {"given youtube", {{"preset", "youtube"}}, ShareTarget::reels, Codec::hevc8, false, {{"preset", "youtube"}},
       "youtube (h264 at 20 Mbps)"},
      {"master", {{"preset", "proResMaster"}}, ShareTarget::reels, Codec::hevc8, false, {{"preset", "proResMaster"}},
       "proResMaster (proRes422)"},
      {"low rate raised", {{"codec", "h264"}, {"bitrateMbps", 0.25}}, ShareTarget::standard, Codec::hevc8, false,
       {{"codec", "h264"}, {"bitrateMbps", 1.0}}, "h264 at 1.0 Mbps"},
      {"integer rate", {{"codec", "h264"}, {"bitrateMbps", 8}}, ShareTarget::standard, Codec::hevc8, false,
       {{"codec", "h264"}, {"bitrateMbps", 8.0}}, "h264 at 8.0 Mbps"},
      {"custom current codec", {{"preset", 7}}, ShareTarget::custom, Codec::proRes4444, false,
       {{"codec", "proRes4444"}}, "proRes4444"},
      {"custom current h264", json::object(), ShareTarget::custom, Codec::h264, false,
       {{"codec", "h264"}, {"bitrateMbps", 20.0}}, "h264 at 20.0 Mbps"},
      {"hdr forces hevc10", {{"preset", "reels"}}, ShareTarget::standard, Codec::h264, true, {{"codec", "hevc10"}},
       "hevc10 (HDR-forced)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The controls carry over from one row to the next, so each row sets both of them and the
    // delivery target before it prepares.
    state->setShareTarget(c.target);
    state->setExportCodec(c.codec);
    state->modifyProject([&](VideoProject& p) {
      p.deliveryTarget = c.hdr ? DeliveryTarget::hdrPQ : DeliveryTarget::sdrRec709;
    });
    auto arguments = c.arguments;
    arguments["outputPath"] = "out.mov";
    const auto prepared = adapter.prepareToolCall("export", arguments, std::nullopt);
    json expected = c.prepared;
    expected["outputPath"] = (root / "out.mov").string();
    // Overwrite is written into the prepared arguments even though the call left it out, so
    // execution has nothing left to assume.
    expected["overwrite"] = false;
    EXPECT_EQ(prepared.arguments(), expected);
    EXPECT_EQ(prepared.summary(),
              "Export to " + (root / "out.mov").string() + " using " + c.label + "; overwrite not allowed");
    // The context names the document for which the format was settled.
    EXPECT_EQ((*prepared.context())["project"], document.string());
  }
}

TEST_F(ExportTools, PreparationRefusesInItsOrder) {
  { std::ofstream(root / "taken.mov") << "x"; }
  struct Case {
    json arguments;
    bool hdr;
    const char* reason;
  };
  // Where a row has two faults, its code shows which check wins: the unknown codec hevc9 next to a
  // preset reports the codec, not the conflict. "." is the document's folder itself. Unlike vizi
  // styles, preset names are case sensitive. For 1e13 the product is 1e19, above the largest
  // signed 64-bit value of about 9.22e18.
  const std::vector<Case> cases{
      {{{"outputPath", ""}}, false, "invalid-path"},
      {{{"outputPath", "../out.mov"}}, false, "path-outside-project"},
      {{{"outputPath", "/etc/out.mov"}}, false, "path-outside-project"},
      {{{"outputPath", "taken.mov"}}, false, "output-exists"},
      {{{"outputPath", "P.tamrin"}, {"overwrite", true}}, false, "output-collides-with-source"},
      {{{"outputPath", "."}, {"overwrite", true}}, false, "output-is-directory"},
      {{{"outputPath", "gone/out.mov"}}, false, "output-parent-missing"},
      {{{"outputPath", "out.mov"}, {"preset", "Reels"}}, false, "invalid-export-preset"},
      {{{"outputPath", "out.mov"}, {"preset", "standard"}, {"codec", "hevc9"}}, false, "invalid-export-codec"},
      {{{"outputPath", "out.mov"}, {"preset", "standard"}, {"codec", "hevc8"}}, false, "export-format-conflict"},
      {{{"outputPath", "out.mov"}, {"preset", "custom"}, {"codec", "h264"}}, false, "export-format-conflict"},
      {{{"outputPath", "out.mov"}, {"codec", "h264"}, {"bitrateMbps", "8"}}, false, "invalid-export-bitrate"},
      // Times 1,000,000 this no longer fits 64 bits, so the export controls could not keep it.
      {{{"outputPath", "out.mov"}, {"codec", "h264"}, {"bitrateMbps", 1e13}}, false, "invalid-export-bitrate"},
      {{{"outputPath", "out.mov"}, {"codec", "h264"}, {"bitrateMbps", 1e308}}, false, "invalid-export-bitrate"},
      {{{"outputPath", "out.mov"}, {"preset", "youtube"}, {"bitrateMbps", 8}}, false, "export-bitrate-not-applicable"},
      {{{"outputPath", "out.mov"}, {"codec", "hevc8"}, {"bitrateMbps", 8}}, false, "export-bitrate-not-applicable"},
      {{{"outputPath", "out.mov"}, {"codec", "h264"}, {"bitrateMbps", 8}}, true, "export-bitrate-not-applicable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    // Set in both directions on each pass, so the HDR row cannot influence another one.
    state->modifyProject([&](VideoProject& p) {
      p.deliveryTarget = c.hdr ? DeliveryTarget::hdrHLG : DeliveryTarget::sdrRec709;
    });
    EXPECT_EQ(reason("export", c.arguments), c.reason);
  }
  // Overwriting an existing file is allowed when asked for.
  const auto replacing = adapter.prepareToolCall("export", {{"outputPath", "taken.mov"}, {"overwrite", true}}, std::nullopt);
  EXPECT_TRUE(replacing.summary().ends_with("; overwrite allowed"));
}

TEST_F(ExportTools, TitlesAloneRenderAFrameButNoMovie) {
  // One empty video track and a title of two seconds: there is something to draw but no clip to
  // encode, and here the two export tools part ways.
  VideoProject titlesOnly = projectWith({trackOf(VideoTrack::Kind::video, {})});
  titlesOnly.titles.push_back(Title(platform::UUID::random(), "Hi", sec(0), sec(2)));
  state->setProject(titlesOnly);
  saveAs("T.tamrin");
  EXPECT_EQ(reason("export", {{"outputPath", "out.mov"}}), "timeline-empty");
  // The direct call makes the same check and answers with a skip instead of a rejection.
  EXPECT_EQ(call("export", {{"outputPath", (root / "out.mov").string()}}),
            json({{"ok", false}, {"action", "export"}, {"status", "skipped"},
                  {"reason", "The timeline is empty \u2014 nothing to export."}}));
  // The time lies beyond the end of the title, and the frame is still accepted.
  const auto frame = adapter.prepareToolCall("export_frame", {{"outputPath", "f.png"}, {"seconds", 2.5}}, std::nullopt);
  EXPECT_EQ(frame.arguments()["outputPath"], (root / "f.png").string());
  EXPECT_EQ(adapter.executePreparedToolCall("export_frame", frame).status(), velka::MCPToolCallOutcome::Status::started);
  // The frame is rendered in the background. Waiting is asserted, so the file is not looked for
  // while the job is still running.
  ASSERT_TRUE(actor.runUntil([&] { return !state->isExporting(); }));
  EXPECT_TRUE(fs::exists(root / "f.png"));

  // Without the title there is nothing left to draw, and the frame export is refused too.
  state->setProject(VideoProject());
  saveAs("E.tamrin");
  EXPECT_EQ(reason("export_frame", {{"outputPath", "f.png"}}), "timeline-empty");
}

TEST_F(ExportTools, FrameTimesClampToTheTimeline) {
  struct Case {
    json seconds;
    double prepared;
    const char* text;
  };
  // The playhead is put at 3 so that falling back to it can be told apart from clamping, which
  // gives 0.0 or 4.0 on this timeline. A time that is not a number, or is absent, takes the
  // playhead's position.
  state->playback().seek(sec(3));
  const std::vector<Case> cases{{2.5, 2.5, "2.5"}, {3, 3.0, "3.0"}, {-5, 0.0, "0.0"}, {1e308, 4.0, "4.0"},
                                {"soon", 3.0, "3.0"}, {nullptr, 3.0, "3.0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds.dump());
    json arguments{{"outputPath", "f.png"}, {"overwrite", true}};
    // Null in the table means that the argument is left out; it is not sent as a JSON null.
    if (!c.seconds.is_null()) arguments["seconds"] = c.seconds;
    const auto prepared = adapter.prepareToolCall("export_frame", arguments, std::nullopt);
    EXPECT_EQ(prepared.arguments(),
              json({{"outputPath", (root / "f.png").string()}, {"seconds", c.prepared}, {"overwrite", true}}));
    // JSON comparison treats 3 and 3.0 as equal, so this text is what shows that an integer is
    // written with its decimal place.
    EXPECT_EQ(prepared.summary(), std::string("Export frame at ") + c.text + " seconds to " + (root / "f.png").string() +
                                      "; overwrite allowed");
  }
}

TEST_F(ExportTools, ExecutionChecksAgainBeforeChangingAnySetting) {
  // No row below asks for youtube or hevc8, so if a refused call wrote either control before its
  // last check, the comparison would show it.
  state->setShareTarget(ShareTarget::youtube);
  state->setExportCodec(Codec::hevc8);
  const std::string out = (root / "out.mov").string();
  struct Case {
    json arguments;
    const char* message;
  };
  // These are the sentences given at execution, where preparation has short codes for the same
  // faults. The limit on the bit rate holds here as well: 1e13 is a finite number but gets the
  // same message.
  const std::vector<Case> cases{
      {json::object(), "missing string 'outputPath'"},
      {{{"outputPath", out}, {"preset", "Reels"}}, "preset must be standard/reels/youtube/square/proResMaster/custom"},
      {{{"outputPath", out}, {"codec", "H264"}}, "codec must be proRes422/proRes4444/hevc8/hevc10/h264"},
      {{{"outputPath", out}, {"preset", "reels"}, {"codec", "h264"}}, "choose either preset or codec, not both"},
      {{{"outputPath", out}, {"codec", "h264"}, {"bitrateMbps", "8"}}, "bitrateMbps must be a finite number"},
      {{{"outputPath", out}, {"codec", "h264"}, {"bitrateMbps", 1e13}}, "bitrateMbps must be a finite number"},
      {{{"outputPath", out}, {"preset", "standard"}, {"bitrateMbps", 8}},
       "bitrateMbps applies only to custom H.264 SDR exports"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    EXPECT_EQ(badArgument("export", c.arguments), c.message);
    EXPECT_EQ(state->shareTarget(), ShareTarget::youtube);
    EXPECT_EQ(state->exportCodec(), Codec::hevc8);
    EXPECT_FALSE(state->isExporting());
  }
  // Codec and rate fit together on an SDR project, so the delivery target alone turns this call
  // into an error.
  state->modifyProject([](VideoProject& p) { p.deliveryTarget = DeliveryTarget::hdrPQ; });
  EXPECT_EQ(badArgument("export", {{"outputPath", out}, {"codec", "h264"}, {"bitrateMbps", 8}}),
            "bitrateMbps applies only to custom H.264 SDR exports");
  EXPECT_EQ(state->exportCodec(), Codec::hevc8);

  // A file that appeared after confirmation is not replaced.
  { std::ofstream(root / "late.mov") << "late"; }
  EXPECT_EQ(call("export", {{"outputPath", (root / "late.mov").string()}})["reason"],
            "A file already exists at " + (root / "late.mov").string() +
                ". Pass overwrite=true or choose another path.");
  // The file still holds the four bytes of "late".
  EXPECT_EQ(platform::readFile(root / "late.mov", 100).size(), 4u);
}

TEST_F(ExportTools, ExecutionWritesTheControlsAndStartsTheJob) {
  // A codec different from what the preset would suggest, so the check after the call can show
  // that choosing a preset leaves the codec control alone.
  state->setExportCodec(Codec::proRes422);
  const std::string out = (root / "out.mov").string();
  // The call receives a raw pointer to the opened parent folder, so the owner is kept in a local
  // variable that outlives it.
  const auto parent = velka::PathScopeGuard(root.string()).openParent(out);
  EXPECT_EQ(answer(adapter.callTool("export", {{"outputPath", out}, {"preset", "reels"}}, parent.get())),
            json({{"ok", true}, {"action", "export"}, {"status", "started"},
                  {"detail", "encoding \u2192 " + out + "; poll export_status"}}));
  EXPECT_EQ(state->shareTarget(), ShareTarget::reels);
  EXPECT_EQ(state->exportCodec(), Codec::proRes422);
  EXPECT_TRUE(state->isExporting());
  // These two refusals depend on the first job still running, so they have to come before the
  // wait. One running export blocks both tools.
  EXPECT_EQ(call("export", {{"outputPath", out}})["reason"],
            "An export is already running \u2014 wait or call export_cancel.");
  EXPECT_EQ(call("export_frame", {{"outputPath", (root / "f.png").string()}})["reason"],
            "An export is already running \u2014 wait or call export_cancel.");
  ASSERT_TRUE(actor.runUntil([&] { return !state->isExporting(); }));
  // The job ends without leaving a file at this path, which is also why the later exports to the
  // same path need no overwrite flag.
  EXPECT_FALSE(fs::exists(out));

  // Naming a codec switches the share target to custom, and the rate of 0.25 is stored as 1.0, the
  // same floor that preparation applies.
  EXPECT_EQ(call("export", {{"outputPath", out}, {"codec", "h264"}, {"bitrateMbps", 0.25}})["status"], "started");
  EXPECT_EQ(state->shareTarget(), ShareTarget::custom);
  EXPECT_EQ(state->exportCodec(), Codec::h264);
  EXPECT_EQ(state->exportBitrateMbps(), 1.0);
  ASSERT_TRUE(actor.runUntil([&] { return !state->isExporting(); }));

  // A bit rate alone, on a custom H.264 export of an SDR project.
  EXPECT_EQ(call("export", {{"outputPath", out}, {"bitrateMbps", 30}})["status"], "started");
  // This call is accepted without a codec because the previous one left custom and h264 in the
  // controls; on a named preset a rate alone would be refused.
  EXPECT_EQ(state->exportBitrateMbps(), 30.0);
  ASSERT_TRUE(actor.runUntil([&] { return !state->isExporting(); }));

  // A frame beyond the end moves the playhead to the end; a negative one to the start.
  EXPECT_EQ(call("export_frame", {{"outputPath", (root / "f.png").string()}, {"seconds", 99}})["detail"],
            "rendering frame \u2192 " + (root / "f.png").string() + "; poll export_status");
  // The request for second 99 is held to the end of the four-second timeline, and the playhead is
  // moved there as well.
  EXPECT_EQ(platform::CMTimeGetSeconds(state->playback().currentTime.value()), 4.0);
  ASSERT_TRUE(actor.runUntil([&] { return !state->isExporting(); }));
  // Overwrite is passed because the previous call was given the same path. Only the playhead
  // matters here, so the answer is not looked at.
  call("export_frame", {{"outputPath", (root / "f.png").string()}, {"seconds", -1}, {"overwrite", true}});
  EXPECT_EQ(platform::CMTimeGetSeconds(state->playback().currentTime.value()), 0.0);
  // The last job is waited for too, so that it does not outlive the test that started it.
  ASSERT_TRUE(actor.runUntil([&] { return !state->isExporting(); }));
}

}  // namespace
}  // namespace tamrin::test

// The write tier on a real editor state: argument parsing and summaries alone, then preparation
// and execution through the adapter's dispatchers, each answer checked against the project after it.
#include "Editor/ExportController.h"
#include "Engine/Analysis/SpeechTranscriber.h"
#include "MCP/AdapterFixture.h"
#include "MCP/TamrinMCPWrite.h"
#include "Support/MediaFixtures.h"

namespace tamrin::test {
namespace {

namespace W = TamrinMCPWrite;
using velka::MCPPreflightRejection;
using Json = nlohmann::json;

// Folds the three possible ends of a parse into one string so that a table can hold them. The
// "rejected " prefix keeps a preflight rejection apart from an adapter error with a similar text.
std::string badArgumentOf(const std::string& tool, const Json& arguments) {
  try {
    W::parse(tool, arguments);
  } catch (const AdapterError& error) {
    return error.description();
  } catch (const MCPPreflightRejection& rejection) {
    return "rejected " + rejection.reason();
  }
  return "parsed";
}

TEST(WriteIntents, VerbsAreTheToolNamesInOrder) {
  // Asserted, not just expected, because front() and back() below need a list that is not empty. A
  // new verb has to change this number.
  ASSERT_EQ(W::allCases().size(), 19u);
  EXPECT_EQ(W::rawValue(W::allCases().front()), "select_clip");
  EXPECT_EQ(W::rawValue(W::Verb::applyTransitionToAllCuts), "apply_transition_to_all_cuts");
  EXPECT_EQ(W::rawValue(W::allCases().back()), "set_clip_crop");
  // Each verb must survive the trip to its name and back. The lookup is case sensitive, so "Seek"
  // finds nothing.
  for (const auto verb : W::allCases()) EXPECT_EQ(W::verbFromRaw(W::rawValue(verb)), verb);
  EXPECT_FALSE(W::verbFromRaw("Seek"));
  // Parsing passes over keys the tool does not know.
  EXPECT_EQ(W::action(W::parse("clear_markers", Json{{"x", 1}})), "clear_markers");
}

TEST(WriteIntents, ArgumentsParseOrFailWithTheirTexts) {
  const auto id = platform::UUID::random();
  // The lower-case spelling is fed in below and compared with the UUID itself, which shows that
  // either case is read as the same clip.
  std::string lower = id.uuidString();
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Values are not converted: the string "1" is no number, and "Beat" is not "beat". Crop edges
  // end exactly at 1, so 1.0000001 fails here while 1 is accepted in the table further down.
  const std::vector<std::pair<std::pair<std::string, Json>, std::string>> failures{
      {{"nope", {}}, "Unknown tool: nope"},
      {{"select_clip", {{"clipIDs", Json::array()}}}, "Bad argument: missing string array 'clipIDs'"},
      {{"select_clip", {{"clipIDs", "x"}}}, "Bad argument: missing string array 'clipIDs'"},
      {{"select_clip", {{"clipIDs", {"not-a-uuid"}}}}, "Bad argument: clipIDs must be clip UUID strings"},
      {{"split_at_playhead", {{"clipID", nullptr}}}, "Bad argument: missing string 'clipID'"},
      {{"seek", {{"seconds", "1"}}}, "Bad argument: missing number 'seconds'"},
      {{"set_bpm", {}}, "Bad argument: missing number 'bpm'"},
      {{"add_marker", {{"kind", "Beat"}}}, "Bad argument: kind must be generic/beat/chapter"},
      {{"apply_look", {{"look", ""}}}, "Bad argument: missing string 'look'"},
      {{"set_transition", {{"kind", "dissolve"}, {"seconds", "1"}}},
       "Bad argument: seconds must be a positive finite number"},
      {{"set_transition", {{"kind", "dissolve"}, {"seconds", 0}}}, "Bad argument: seconds must be a positive finite number"},
      // The kind is read first, and is a preflight rejection.
      {{"set_transition", {{"kind", "Dissolve"}, {"seconds", 0}}}, "rejected unknown-transition-kind"},
      {{"apply_transition_to_all_cuts", {}}, "rejected unknown-transition-kind"},
      {{"set_clip_crop", {{"crop_right", 1.0000001}}}, "Bad argument: crop_right must be a fraction between 0 and 1"},
      {{"set_clip_crop", {{"crop_top", -0.1}}}, "Bad argument: crop_top must be a fraction between 0 and 1"},
      {{"set_clip_crop", {{"crop_left", 1.5}}}, "Bad argument: crop_left must be a fraction between 0 and 1"},
      {{"set_clip_crop", {{"crop_bottom", "0.1"}}}, "Bad argument: crop_bottom must be a fraction between 0 and 1"},
      {{"set_clip_crop", {{"crop_aspect", ""}}}, "Bad argument: crop_aspect must be a string"},
      {{"set_clip_crop", {{"crop_aspect", 1}}}, "Bad argument: crop_aspect must be a string"},
      {{"set_clip_crop", {{"crop_aspect", "Free"}}},
       "Bad argument: crop_aspect must be free or one of portrait9x16, square1x1, portrait4x5, landscape16x9"},
  };
  for (const auto& [call, text] : failures)
    EXPECT_EQ(badArgumentOf(call.first, call.second), text) << call.first << " " << call.second.dump();

  using namespace W::Intents;
  using Aspect = ClipTransform::AspectUpdate;
  // These calls are read leniently. Optional values of the wrong type fall back to their default:
  // ripple "false" is a string and not a boolean, so it stays true, and a numeric kind becomes
  // generic. Repeated clip ids are kept, and -3 seconds or 500 BPM pass unclamped, since limits
  // are applied at execution.
  const std::vector<std::pair<std::pair<std::string, Json>, W::Intent>> parsed{
      {{"select_clip", {{"clipIDs", {lower, lower}}}}, SelectClip{{id, id}}},
      {{"seek", {{"seconds", -3}}}, Seek{-3.0}},
      {{"split_at_playhead", {}}, SplitAtPlayhead{}},
      {{"delete_selected", {{"ripple", "false"}}}, DeleteSelected{std::nullopt, true}},
      {{"delete_selected", {{"ripple", false}, {"clipID", lower}}}, DeleteSelected{id, false}},
      {{"set_bpm", {{"bpm", 500}}}, SetBPM{500.0}},
      {{"add_marker", {{"kind", 7}, {"label", 3}}}, AddMarker{MarkerKind::generic, "", std::nullopt}},
      {{"add_marker", {{"kind", ""}, {"label", "x"}, {"seconds", 2}}}, AddMarker{MarkerKind::generic, "x", 2.0}},
      {{"add_marker", {{"kind", "chapter"}}}, AddMarker{MarkerKind::chapter, "", std::nullopt}},
      {{"remove_marker", {{"seconds", "2"}}}, RemoveMarker{}},
      {{"undo", {{"clipID", 7}}}, Undo{}},
      {{"set_transition", {{"kind", "lumaCut"}, {"seconds", 1}}}, SetTransition{TransitionKind::lumaCut, 1.0, {}}},
      {{"set_clip_crop", {{"crop_right", 1}}}, SetClipCrop{W::CropArguments({}, 1.0, {}, {}), {}}},
      {{"set_clip_crop", {{"crop_aspect", "free"}, {"crop_top", 0}}},
       SetClipCrop{W::CropArguments({}, {}, 0.0, {}, Aspect::free()), {}}},
      {{"set_clip_crop", {{"crop_aspect", "square1x1"}}},
       SetClipCrop{W::CropArguments({}, {}, {}, {}, Aspect::locked(ClipTransform::CropAspect::square1x1)), {}}},
  };
  // The comparison is wrapped in EXPECT_TRUE, so the message has to carry the tool and its
  // arguments for a failing row to be found.
  for (const auto& [call, intent] : parsed)
    EXPECT_TRUE(W::parse(call.first, call.second) == intent) << call.first << " " << call.second.dump();
}

// The arguments stand in the order left, right, top, bottom. The first one given in that order
// drives, so a horizontal edge wins over a vertical one: right 0.1 with top 0.2 is driven by
// right.
TEST(WriteIntents, CropRequestsDriveByTheFirstHorizontalEdge) {
  using Edge = ClipTransform::CropEdge;
  EXPECT_EQ(W::CropArguments({}, 0.1, 0.2, {}).request().driving, Edge::right);
  EXPECT_EQ(W::CropArguments({}, {}, 0.2, 0.3).request().driving, Edge::top);
  EXPECT_EQ(W::CropArguments(0.1, 0.1, 0.1, 0.1).request().driving, Edge::left);
  // A shape on its own is a request too. It has no edges and no driving edge, yet it does not
  // count as naming nothing.
  const auto shape = W::CropArguments({}, {}, {}, {}, ClipTransform::AspectUpdate::locked(ClipTransform::CropAspect::square1x1));
  EXPECT_TRUE(shape.request().edges.empty());
  EXPECT_FALSE(shape.request().driving);
  EXPECT_TRUE(shape.namesAShape());
  EXPECT_FALSE(shape.namesNothing());
  EXPECT_TRUE(W::CropArguments().namesNothing());
  // Only edges that were given enter the map. An edge left out is absent and not 0, so a request
  // can leave it as it is.
  EXPECT_EQ(W::CropArguments({}, 0.25, 0.5, {}).request().edges, (std::map<Edge, double>{{Edge::right, 0.25}, {Edge::top, 0.5}}));
  EXPECT_EQ(W::CropArguments().request().scope, ClipTransform::CropScope::sample);
}

TEST(WriteIntents, SummariesNameValuesAsReceived) {
  const auto id = platform::UUID::random().uuidString();
  // Numbers are printed as decimals, so 2 reads 2.0, and they are shown before any clamping: 500
  // BPM stays 500.0 here although execution would set 300. Labels and look names appear exactly as
  // the agent sent them, quotes included.
  const std::vector<std::pair<std::pair<std::string, Json>, std::string>> cases{
      {{"select_clip", {{"clipIDs", {id}}}}, "Select the named clip"},
      {{"select_clip", {{"clipIDs", {id, id, id}}}}, "Select 3 named clips"},
      {{"seek", {{"seconds", 2}}}, "Move the playhead to 2.0 seconds"},
      {{"seek", {{"seconds", 0.00001}}}, "Move the playhead to 1e-05 seconds"},
      {{"set_bpm", {{"bpm", 500}}}, "Set the beat grid to 500.0 BPM"},
      {{"delete_selected", {}}, "Delete the selection and close the gap"},
      {{"delete_selected", {{"ripple", false}}}, "Delete the selection and leave a gap"},
      {{"add_marker", {{"kind", "beat"}, {"label", "Drop \"here\""}}}, "Add a beat marker labeled Drop \"here\""},
      {{"add_marker", {}}, "Add a generic marker"},
      {{"remove_marker", {{"seconds", 3}}}, "Remove the marker at the playhead"},
      {{"apply_look", {{"look", "02-TealOrange.cube"}, {"clipID", id}}}, "Apply look 02-TealOrange.cube to the selection"},
      {{"set_transition", {{"kind", "dissolve"}, {"seconds", 0.5}}}, "Set the dissolve transition (0.5 seconds) on the selection"},
      {{"set_transition", {{"kind", "flash"}}}, "Set the flash transition on the selection"},
      {{"apply_transition_to_all_cuts", {{"kind", "lumaCut"}}}, "Apply the lumaCut transition to every cut"},
      {{"clear_transition", {}}, "Clear the transition on the selection"},
      {{"set_clip_crop", {{"crop_left", 0.1}}}, "Crop the selection"},
      {{"set_clip_crop", {{"crop_aspect", "free"}}}, "Crop the selection to free"},
      {{"set_clip_crop", {{"crop_aspect", "portrait4x5"}, {"crop_left", 0.1}}}, "Crop the selection to portrait4x5"},
      {{"clear_beat_grid", {}}, "Remove the beat grid"},
      {{"clear_captions", {}}, "Remove all captions"},
      {{"generate_captions", {}}, "Start auto-captioning"},
      {{"clear_markers", {}}, "Remove all timeline markers"},
      {{"undo", {}}, "Undo the last edit"},
      {{"redo", {}}, "Redo the last undone edit"},
      {{"export_cancel", {}}, "Cancel the in-flight export"},
      {{"split_at_playhead", {}}, "Split the clip at the playhead"},
  };
  for (const auto& [call, text] : cases) EXPECT_EQ(W::summary(W::parse(call.first, call.second)), text) << call.first;
}

// The editor's state as a refused call must leave it.
struct Snapshot {
  // The revision reveals an edit even where the other fields happen to end up the same.
  std::uint64_t revision;
  std::size_t undo;
  std::set<platform::UUID> selection;
  platform::CMTime playhead;
  // The defaulted comparison covers each field, so a field added to the struct joins all the
  // unchanged checks by itself.
  bool operator==(const Snapshot&) const = default;
};

class WriteToolTest : public AdapterFixture {
 protected:
  // The history is cleared after the project is set, so undo depth counts only what a test does
  // itself.
  WriteToolTest() {
    state->setProject(clips.project);
    state->clearUndoHistory();
  }
  Snapshot snapshot() const {
    return {state->currentProjectRevision(), state->undoDepth(), state->selectedClipIDs(),
            state->playback().currentTime.value()};
  }
  // Prepared, then executed, as the host runs a call.
  Json run(const std::string& tool, const Json& arguments = Json::object()) {
    // Execution gets the arguments as preparation froze them and not as the caller wrote them. The
    // prepared context is not passed on, so checks for a changed project play no part in these
    // tests.
    const auto prepared = adapter.prepareToolCall(tool, arguments, std::nullopt);
    return answer(adapter.callTool(tool, prepared.arguments(), nullptr));
  }
  // Works for calls that throw. A call answered with a skipped record did not throw and comes back
  // as "accepted", so those are checked through run() and skipped() instead.
  std::string refusal(const std::string& tool, const Json& arguments) {
    try {
      run(tool, arguments);
    } catch (const MCPPreflightRejection& rejection) {
      return rejection.reason();
    } catch (const AdapterError& error) {
      return error.description();
    }
    return "accepted";
  }
  // The two record shapes the tools answer with: a skipped one has ok false and a reason, a done
  // one has ok true and a detail. Whole records are compared, so an extra key would fail a test.
  static Json skipped(const std::string& action, const std::string& reason) {
    return {{"ok", false}, {"action", action}, {"status", "skipped"}, {"reason", reason}};
  }
  static Json doneWith(const std::string& action, const std::string& detail) {
    return {{"ok", true}, {"action", action}, {"status", "done"}, {"detail", detail}};
  }
  std::string a() const { return clips.videoA.uuidString(); }
  std::string b() const { return clips.videoB.uuidString(); }
  // Dereferences the lookup without a check, so the clip must be on the timeline. Tests that
  // expect a clip to be gone ask the state directly.
  VideoClip clipOf(const platform::UUID& id) const { return *state->clip(id); }

  ThreeClips clips;
};

TEST_F(WriteToolTest, HostileCallsAreRefusedAndChangeNothing) {
  // Something is selected from the start, so that a refused call that cleared or replaced the
  // selection would show in the snapshot.
  state->setSelectedClipIDs({clips.videoA});
  const auto stranger = platform::UUID::random().uuidString();
  // Clip ids are checked in preparation, ahead of the parser. An empty clipIDs array is therefore
  // "invalid-clip-id" here, while the parser alone calls it a missing array, and undo is refused
  // for a clipID it would otherwise ignore. One unknown id among good ones refuses the whole call.
  const std::vector<std::tuple<std::string, Json, std::string>> cases{
      {"select_clip", {{"clipIDs", Json::array()}}, "invalid-clip-id"},
      {"select_clip", {{"clipIDs", a()}}, "invalid-clip-id"},
      {"select_clip", {{"clipIDs", {a(), stranger, b()}}}, "clip-not-found"},
      {"select_clip", {{"clipIDs", {a(), 7}}}, "invalid-clip-id"},
      {"undo", {{"clipID", 7}}, "invalid-clip-id"},
      {"delete_selected", {{"clipID", "../" + a()}}, "invalid-clip-id"},
      {"split_at_playhead", {{"clipID", stranger}}, "clip-not-found"},
      {"seek", {{"seconds", "5"}}, "Bad argument: missing number 'seconds'"},
      {"set_bpm", {{"bpm", true}}, "Bad argument: missing number 'bpm'"},
      {"add_marker", {{"kind", "Beat"}}, "Bad argument: kind must be generic/beat/chapter"},
      {"set_transition", {{"kind", "warp"}}, "unknown-transition-kind"},
      {"set_transition", {{"kind", "dissolve"}, {"seconds", 0.01}}, "Bad argument: seconds must be at least one frame"},
      {"set_clip_crop", {{"crop_left", 1.5}}, "Bad argument: crop_left must be a fraction between 0 and 1"},
      {"set_clip_crop", {{"crop_aspect", "Free"}},
       "Bad argument: crop_aspect must be free or one of portrait9x16, square1x1, portrait4x5, landscape16x9"},
      {"set_clip_crop", {{"crop_left", 0.1}, {"clipID", Json::object()}}, "invalid-clip-id"},
      {"redo", {{"clipID", ""}}, "invalid-clip-id"},
      {"Undo", {}, "Unknown tool: Undo"},
  };
  const auto before = snapshot();
  for (const auto& [tool, arguments, expected] : cases) {
    EXPECT_EQ(refusal(tool, arguments), expected) << tool << " " << arguments.dump();
    // Compared after each call and not once at the end, so a failure points to the tool that
    // caused it.
    EXPECT_EQ(snapshot(), before) << tool;
  }

  // A clip deleted between preparation and execution is named, upper case, at execution.
  const auto prepared = adapter.prepareToolCall("split_at_playhead", {{"clipID", a()}}, std::nullopt);
  // Preparation succeeded while the clip existed, so the id has to be looked up again when the
  // call runs.
  state->deleteSelected(true, std::vector<platform::UUID>{clips.videoA});
  const auto error = thrown<AdapterError>([&] { adapter.callTool("split_at_playhead", prepared.arguments(), nullptr); });
  EXPECT_EQ(error.description(), "No clip with id " + a() + " on the timeline \u2014 call list_timeline first.");
}

TEST_F(WriteToolTest, SelectionPlayheadTempoMarkersAndUndo) {
  // The audio clip is selected first, so the check after the refusal can tell an untouched
  // selection from a partly applied one.
  state->setSelectedClipIDs({clips.audio});
  EXPECT_EQ(refusal("select_clip", {{"clipIDs", {a(), platform::UUID::random().uuidString()}}}), "clip-not-found");
  EXPECT_EQ(state->selectedClipIDs(), (std::set<platform::UUID>{clips.audio}));
  // The ids are sent as b, a and reported as a, b: the answer follows the timeline and not the
  // request.
  EXPECT_EQ(run("select_clip", {{"clipIDs", {b(), a()}}}), doneWith("select_clip", "2 clips: " + a() + ", " + b()));
  EXPECT_EQ(state->selectedClipID(), clips.videoA);

  // The detail gives the position actually reached and not the one asked for: -5 ends at 0.0, and
  // 1e308 at 4.0, the end of this timeline.
  EXPECT_EQ(run("seek", {{"seconds", -5}}), doneWith("seek", "0.0"));
  EXPECT_EQ(state->playback().currentTime.value(), platform::kCMTimeZero);
  EXPECT_EQ(run("seek", {{"seconds", 1e308}}), doneWith("seek", "4.0"));
  EXPECT_EQ(run("seek", {{"seconds", 1.5}}), doneWith("seek", "1.5"));
  {
    // On an empty timeline there is no end to clamp to.
    const auto kept = state->project();
    state->setProject(VideoProject());
    // The position is not pinned for an empty timeline, only that the call is done and the
    // playhead is not negative.
    EXPECT_EQ(run("seek", {{"seconds", 1e308}})["status"], "done");
    EXPECT_GE(state->playback().currentTime.value(), platform::kCMTimeZero);
    state->setProject(kept);
  }

  // The tempo is held between 30 and 300: 12 becomes 30.0, 301 and 1e308 become 300.0, and 96.5 is
  // kept. The detail reports the stored value.
  const std::vector<std::pair<double, std::string>> tempos{{12, "30.0"}, {301, "300.0"}, {1e308, "300.0"}, {96.5, "96.5"}};
  for (const auto& [bpm, detail] : tempos) EXPECT_EQ(run("set_bpm", {{"bpm", bpm}}), doneWith("set_bpm", detail));
  EXPECT_EQ(state->project().beatGrid->bpm, 96.5);
  // Preparation does not clamp, so the summary still shows the number the agent asked for.
  EXPECT_EQ(adapter.prepareToolCall("set_bpm", {{"bpm", 500}}, std::nullopt).summary(), "Set the beat grid to 500.0 BPM");
  EXPECT_EQ(run("clear_beat_grid"), (Json{{"ok", true}, {"action", "clear_beat_grid"}, {"status", "done"}}));
  EXPECT_FALSE(state->project().beatGrid);

  // Having no markers at all and having none near the requested time are answered with different
  // reasons.
  EXPECT_EQ(run("remove_marker", {{"seconds", 1}}), skipped("remove_marker", "There are no markers."));
  advance(5);  // each edit below an undo step of its own
  EXPECT_EQ(run("add_marker", {{"kind", "chapter"}, {"label", "Intro"}, {"seconds", 3}}), doneWith("add_marker", "chapter"));
  ASSERT_EQ(state->project().markers.size(), 1u);
  EXPECT_EQ(state->project().markers[0].label, "Intro");
  EXPECT_EQ(state->project().markers[0].time.cmTime(), sec(3));
  // The only marker sits at 3 s, so a removal at the playhead, now at 1 s, finds nothing within a
  // frame.
  state->playback().seek(sec(1));
  EXPECT_EQ(run("remove_marker"), skipped("remove_marker", "No marker is within one frame of the requested time."));
  EXPECT_EQ(state->playback().currentTime.value(), sec(1));  // without seconds the playhead stays
  advance(5);
  // Given seconds, the tool moves the playhead there and removes the marker at that place, which
  // is why the playhead ends at 3 s.
  EXPECT_EQ(run("remove_marker", {{"seconds", 3}})["status"], "done");
  EXPECT_TRUE(state->project().markers.empty());
  EXPECT_EQ(state->playback().currentTime.value(), sec(3));

  // The marker count follows the history: undo brings the removed marker back and redo takes it
  // away again.
  const auto depth = state->undoDepth();
  ASSERT_GT(depth, 0u);
  EXPECT_EQ(run("undo"), doneWith("undo", "undone"));
  EXPECT_EQ(state->project().markers.size(), 1u);
  EXPECT_EQ(run("redo"), doneWith("redo", "redone"));
  EXPECT_TRUE(state->project().markers.empty());
  // An empty history is not a skipped call. Undo and redo answer done and say in the detail that
  // there was nothing to do.
  EXPECT_EQ(run("redo"), doneWith("redo", "nothing-to-redo"));
  state->clearUndoHistory();
  EXPECT_EQ(run("undo"), doneWith("undo", "nothing-to-undo"));
}

TEST_F(WriteToolTest, SplitAndDeleteReportWhatChanged) {
  // At 0 s the playhead lies on the edge of the first clip and not inside it, and a split there
  // would leave an empty piece.
  state->playback().seek(sec(0));
  const auto before = snapshot();
  EXPECT_EQ(run("split_at_playhead"), skipped("split_at_playhead", "The playhead is not strictly inside a splittable clip."));
  EXPECT_EQ(snapshot(), before);
  state->playback().seek(sec(1));
  EXPECT_EQ(run("split_at_playhead", {{"clipID", a()}})["status"], "done");
  // Cutting one of the two video clips at 1 s makes three.
  EXPECT_EQ(state->project().tracks[0].clips.size(), 3u);

  // With the selection cleared and no clipID there is no target, which is answered as skipped and
  // not as an error.
  state->clearSelection();
  EXPECT_EQ(run("delete_selected"),
            skipped("delete_selected", "No clip is selected \u2014 pass clipID or select one first."));
  // A linked audio partner goes along and is listed.
  const auto link = platform::UUID::random();
  // Clips sharing a linkID belong together. Only the video clip is named in the call below, and
  // its audio partner has to go with it and appear in the answer.
  state->modifyProject([&](VideoProject& p) {
    for (auto& track : p.tracks)
      for (auto& c : track.clips)
        if (c.id == clips.videoB || c.id == clips.audio) c.linkID = link;
  });
  const auto removed = run("delete_selected", {{"clipID", b()}, {"ripple", true}});
  EXPECT_EQ(removed, doneWith("delete_selected", "2 clips: " + b() + ", " + clips.audio.uuidString()));
  EXPECT_FALSE(state->clip(clips.videoB));
  EXPECT_FALSE(state->clip(clips.audio));
}

TEST_F(WriteToolTest, TransitionsReportTheCutsTheControllerChanged) {
  // One frame at 30 fps: 0.01 s rounds to none, 0.02 s to one; checked before the selection.
  state->clearSelection();
  EXPECT_EQ(refusal("set_transition", {{"kind", "dissolve"}, {"seconds", 0.01}}),
            "Bad argument: seconds must be at least one frame");
  EXPECT_EQ(run("set_transition", {{"kind", "dissolve"}, {"seconds", 0.02}}),
            skipped("set_transition", "No clip is selected \u2014 pass clipID or select one first."));
  EXPECT_EQ(run("set_transition", {{"kind", "dissolve"}, {"clipID", clips.audio.uuidString()}}),
            skipped("set_transition", "Transitions apply to video clips only."));
  const auto before = snapshot();
  // Clip b is the last on its track, so there is no clip after it to make the transition to.
  EXPECT_EQ(run("set_transition", {{"kind", "dissolve"}, {"clipID", b()}}),
            skipped("set_transition", "No selected cut has a butted successor \u2014 last clips and gaps stay hard cuts."));
  EXPECT_EQ(snapshot(), before);

  // 0.5 s is 15 frames; the clip gets exactly that and counts.
  state->setSelectedClipIDs({clips.videoA, clips.videoB, clips.audio});
  EXPECT_EQ(run("set_transition", {{"kind", "flash"}, {"seconds", 0.5}}),
            doneWith("set_transition", "flash on 1 clip: " + a()));
  EXPECT_EQ(clipOf(clips.videoA).transitionToNext->cmTime(), platform::CMTimeMake(15, 30));
  EXPECT_EQ(clipOf(clips.videoA).transitionKind, TransitionKind::flash);
  // The same again changes nothing and still counts.
  EXPECT_EQ(run("set_transition", {{"kind", "flash"}, {"seconds", 0.5}, {"clipID", a()}})["status"], "done");
  // A length past what the cut allows is clamped, and the changed clip counts.
  EXPECT_EQ(run("set_transition", {{"kind", "dissolve"}, {"seconds", 30}, {"clipID", a()}}),
            doneWith("set_transition", "dissolve on 1 clip: " + a()));
  // Only the upper bound is checked: 30 s was asked for and less was stored, without fixing the
  // exact limit of the cut.
  EXPECT_LT(clipOf(clips.videoA).transitionToNext->cmTime(), sec(30));
  EXPECT_EQ(run("set_transition", {{"kind", "zoomIn"}, {"clipID", a()}}), doneWith("set_transition", "zoomIn on 1 clip: " + a()));
  // An absurd length saturates on its way to ticks and is clamped like any other.
  EXPECT_EQ(run("set_transition", {{"kind", "spin"}, {"seconds", 1e308}, {"clipID", a()}}),
            doneWith("set_transition", "spin on 1 clip: " + a()));
  // The conversion to ticks must not overflow into a negative or arbitrary length; the result has
  // to stay within 2 s.
  EXPECT_LE(clipOf(clips.videoA).transitionToNext->cmTime(), sec(2));

  EXPECT_EQ(run("apply_transition_to_all_cuts", {{"kind", "lumaCut"}}), doneWith("apply_transition_to_all_cuts", "lumaCut"));
  EXPECT_EQ(clipOf(clips.videoA).transitionKind, TransitionKind::lumaCut);

  // Only the targets that carried a transition are named.
  EXPECT_EQ(run("clear_transition"), doneWith("clear_transition", "1 clip: " + a()));
  EXPECT_FALSE(clipOf(clips.videoA).transitionToNext);
  EXPECT_EQ(run("clear_transition"), skipped("clear_transition", "No selected cut has a transition."));

  // A single clip has no cut at all, so the tool for all cuts has nothing to work on.
  state->setProject(projectWith({trackOf(VideoTrack::Kind::video, {clipAt(sec(0), sec(2))})}));
  EXPECT_EQ(run("apply_transition_to_all_cuts", {{"kind", "dissolve"}}),
            skipped("apply_transition_to_all_cuts", "The first video lane has no butted cuts."));
}

TEST_F(WriteToolTest, CropsAreAllOrNothingAndWaitForMeasuredSources) {
  // A call without edges and without a shape parses, as an empty request, and is turned away only
  // at execution with a reason the agent can act on.
  EXPECT_EQ(run("set_clip_crop"), skipped("set_clip_crop", "Name at least one crop edge or a crop_aspect."));
  EXPECT_EQ(run("set_clip_crop", {{"crop_left", 0.1}, {"clipID", clips.audio.uuidString()}}),
            skipped("set_clip_crop", "No video clip is selected \u2014 pass clipID or select one first."));

  // Real media, never measured: a shape waits for the probe, then goes through.
  state->modifyProject([](VideoProject& p) {
    for (auto& c : p.tracks[0].clips) c.source = MediaReference(std::nullopt, mediaFixture(MediaFixture::h264BFrames).string());
  });
  state->setSelectedClipIDs({clips.videoA});
  const auto before = snapshot();
  // A square can only be worked out from the width and height of the source. While they are
  // unknown the call changes nothing and asks for a retry.
  EXPECT_EQ(run("set_clip_crop", {{"crop_aspect", "square1x1"}}),
            skipped("set_clip_crop", "The source size of 1 clip(s) is not known yet \u2014 it is being measured, retry."));
  EXPECT_EQ(snapshot().undo, before.undo);
  // The size arrives through the actor, so it has to run before the same call can succeed.
  ASSERT_TRUE(actor.runUntil([&] { return clipOf(clips.videoA).sourceNaturalSize.has_value(); }));
  EXPECT_EQ(run("set_clip_crop", {{"crop_aspect", "square1x1"}}), doneWith("set_clip_crop", "1 clip: " + a()));
  EXPECT_EQ(clipOf(clips.videoA).transform().cropAspect, ClipTransform::CropAspect::square1x1);

  // An edge that cannot land where asked fails, naming the edge and the clip; nothing changes.
  state->modifyProject([&](VideoProject& p) {
    auto& t = p.tracks[0].clips[1].transform();
    t = ClipTransform();
    // Clip b already loses its right half. Taking 0.9 from the left as well makes 0.9 + 0.5 = 1.4,
    // more than the whole width, so the call is refused although 0.9 alone is a valid fraction.
    t.cropRight = 0.5;
  });
  const auto held = snapshot();
  EXPECT_EQ(refusal("set_clip_crop", {{"crop_left", 0.9}, {"clipID", b()}}),
            "Bad argument: crop_left 0.9 leaves no picture on clip " + b() + " together with the crop it already carries");
  EXPECT_EQ(snapshot(), held);
  EXPECT_EQ(clipOf(clips.videoB).transform().cropLeft, 0);

  // Two clips in one undo step.
  state->setSelectedClipIDs({clips.videoB, clips.videoA});
  const auto depth = state->undoDepth();
  EXPECT_EQ(run("set_clip_crop", {{"crop_aspect", "free"}, {"crop_top", 0.25}}),
            doneWith("set_clip_crop", "2 clips: " + a() + ", " + b()));
  EXPECT_EQ(clipOf(clips.videoA).transform().cropTop, 0.25);
  EXPECT_EQ(clipOf(clips.videoB).transform().cropTop, 0.25);
  // One step for both clips means that a single undo takes the whole call back, as the next lines
  // check.
  EXPECT_EQ(state->undoDepth(), depth + 1);
  state->undo();
  EXPECT_EQ(clipOf(clips.videoA).transform().cropTop, 0);
  EXPECT_EQ(clipOf(clips.videoB).transform().cropTop, 0);
}

TEST_F(WriteToolTest, ExportCancelNamesTheRunningExport) {
  EXPECT_EQ(run("export_cancel"), skipped("export_cancel", "No export is running."));
  state->modifyProject([](VideoProject& p) {
    for (auto& c : p.tracks[0].clips) c.source = MediaReference(std::nullopt, mediaFixture(MediaFixture::h264BFrames).string());
  });
  // Starts an export that needs later turns of the actor to finish. None are run before the cancel
  // call, so it is still in flight at that point.
  state->exportController().exportFrame(folder / "frame.png", PublishPolicy::replaceExisting, nullptr);
  ASSERT_TRUE(state->exportController().isExporting.value());
  // The answer promises only that cancellation was requested. The export ends some turns later,
  // which is why the actor runs before the file is checked.
  EXPECT_EQ(run("export_cancel"), doneWith("export_cancel", "cancellation requested for frame export"));
  ASSERT_TRUE(actor.runUntil([&] { return !state->exportController().isExporting.value(); }));
  // A cancelled export must leave no file at its destination.
  EXPECT_FALSE(std::filesystem::exists(folder / "frame.png"));
}

TEST_F(WriteToolTest, CaptionsStartOnceAndAreFollowedToTheirEnd) {
  state->setProject(VideoProject());
  // On an empty project there is nothing to transcribe, so the call is skipped and no job is
  // started.
  EXPECT_EQ(run("generate_captions"), skipped("generate_captions", "Add a clip with speech first."));
  const auto spoken = spokenSentences(folder.path(), {"please open the door", "thank you very much"}, 0.5, 0.5);
  const auto movie = folder / "speech.mp4";
  // The generated test picture has no end of its own, so -shortest cuts the movie where the speech
  // ends.
  runCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=s=160x120:r=30 -i '" + spoken.wav.string() +
             "' -shortest -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -ar 48000 '" + movie.string() + "'");
  // The clip stops 0.1 s before the end of the speech, which keeps it inside the media even if
  // encoding shifts the length slightly.
  VideoClip clip(platform::UUID::random(), MediaReference::make(movie), platform::kCMTimeZero,
                 platform::CMTimeMakeWithSeconds(spoken.duration - 0.1, 600), platform::kCMTimeZero);
  state->setProject(projectWith({trackOf(VideoTrack::Kind::video, {clip})}));
  // A long job answers "started" and not "done", and its detail tells the agent where to follow
  // it.
  EXPECT_EQ(run("generate_captions"), (Json{{"ok", true}, {"action", "generate_captions"}, {"status", "started"},
                                           {"detail", "transcribing \u2014 poll caption_status"}}));
  // The actor has not run in between, so the first job is still going and a second one must not be
  // started beside it.
  EXPECT_EQ(run("generate_captions"), skipped("generate_captions", "Caption generation is already running."));
  EXPECT_EQ(call("caption_status")["running"], true);
  ASSERT_TRUE(actor.runUntil([&] { return !state->isGeneratingCaptions(); }, std::chrono::minutes(3)));
  const auto status = call("caption_status");
  EXPECT_EQ(status["running"], false);
  // How the speech is divided depends on the recognizer, so only one segment or more is required.
  EXPECT_GE(status["segmentCount"].get<int>(), 1) << status.dump();
  EXPECT_EQ(run("clear_captions")["status"], "done");
  EXPECT_TRUE(state->project().captions.empty());
}

TEST_F(WriteToolTest, SelectingManyClipsIsOnePassOverTheProject) {
  std::vector<VideoClip> many;
  Json ids = Json::array();
  // Each clip is one frame long and starts where the one before ends: clip i covers frame i at 30
  // fps. The ids are gathered first, because the list is moved into the project afterwards.
  for (int i = 0; i < 200000; ++i) {
    many.push_back(clipAt(platform::CMTimeMake(i, 30), platform::CMTimeMake(1, 30)));
    ids.push_back(many.back().id.uuidString());
  }
  state->setProject(projectWith({trackOf(VideoTrack::Kind::video, std::move(many))}));
  // No time limit is asserted. Searching the whole track once for each id would take up to 200,000
  // times 200,000, or 40 billion, comparisons, and the test would then be seen to crawl.
  const auto done = run("select_clip", {{"clipIDs", ids}});
  EXPECT_EQ(done["status"], "done");
  EXPECT_EQ(state->selectedClipIDs().size(), 200000u);
  // Searching backwards from position 0 can match only at the start, so this checks the prefix
  // without scanning the very long list of ids.
  EXPECT_EQ(done["detail"].get<std::string>().rfind("200000 clips: ", 0), 0u);
}

}  // namespace
}  // namespace tamrin::test

#include <cstdlib>

#include "Editor/CommandFixture.h"
#include "Engine/Color/LUTAccessPolicy.h"
#include "Engine/Color/LUTLibrary.h"

namespace tamrin::test {
namespace {

namespace fs = std::filesystem;
using platform::CMTimeMake;
using platform::UUID;

// Per-user data (the input-LUT store) in a temporary folder for the length of a test.
class LookCommandTest : public CommandFixture {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("XDG_DATA_HOME")) previous = old;
    setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
    fs::create_directories(home.path() / "data");
    ThreeClips f;
    clips = f;
    state->setProject(f.project);
  }
  void TearDown() override {
    if (previous) {
      setenv("XDG_DATA_HOME", previous->c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
  }
  std::optional<LUTRef> look(const UUID& id) const { return state->clip(id)->color().look; }

  TempDir home{"tamrin-looks"};
  std::optional<std::string> previous;
  ThreeClips clips;
};

TEST_F(LookCommandTest, TheFolderListsItsOwnCubeFilesInBrowserOrder) {
  const fs::path folder = home.path() / "luts";
  fs::create_directories(folder);
  for (const char* name : {"b.cube", "a.CUBE", "notes.txt", ".c.cube"}) writeFile(folder / name, identityCube());
  chooser->answers = {folder};
  state->presentLUTFolderPanel();
  ASSERT_EQ(chooser->requests.size(), 1u);
  EXPECT_TRUE(chooser->requests[0].canChooseDirectories);
  EXPECT_FALSE(chooser->requests[0].canChooseFiles);
  EXPECT_EQ(state->lutFolder(), folder);
  ASSERT_EQ(state->lutEntries().size(), 2u);
  EXPECT_EQ(state->lutEntries()[0].name, "a.CUBE");
  EXPECT_EQ(state->lutEntries()[1].name, "b.cube");
  EXPECT_TRUE(state->lutEntries()[0].valid);  // the user picked the folder: its files are read

  state->chooseLUTFolder(home.path());
  EXPECT_TRUE(state->lutEntries().empty());
  state->chooseLUTFolder(folder);
  ASSERT_EQ(state->lutEntries().size(), 2u);
  EXPECT_EQ(state->lutEntries()[1].name, "b.cube");

  state->chooseLUTFolder(home.path() / "missing");
  EXPECT_EQ(state->lutFolder(), home.path() / "missing");
  EXPECT_TRUE(state->lutEntries().empty());
}

TEST_F(LookCommandTest, BuiltInLooksAreStoredByBareNameAndUserFilesByPath) {
  const auto builtIn = LUTLibrary::builtInEntry("01-PortraitNeutral.cube");
  ASSERT_TRUE(builtIn);
  state->selectClipBatch({clips.videoA, clips.audio}, clips.videoA);
  EXPECT_TRUE(state->applyInspectorLook(*builtIn));
  EXPECT_EQ(look(clips.videoA), (LUTRef{"01-PortraitNeutral.cube", 1.0}));
  EXPECT_FALSE(look(clips.audio));
  EXPECT_FALSE(state->applyInspectorLook(*builtIn));

  const fs::path folder = home.path() / "granted";
  fs::create_directories(folder);
  writeFile(folder / "mine.cube", identityCube());
  LUTAccessPolicy::grantFolder(folder);
  EXPECT_TRUE(state->applyInspectorLook(LUTLibrary::entry(folder / "mine.cube", "mine.cube")));
  EXPECT_EQ(look(clips.videoA), (LUTRef{(folder / "mine.cube").string(), 1.0}));

  // Nothing else is kept: a file that does not parse, a file outside every allowed folder, a
  // path that is not a cube, a folder, a relative path.
  writeFile(folder / "broken.cube", "LUT_3D_SIZE 2\n0 0 0\n");
  const fs::path outside = home.path() / "elsewhere";
  fs::create_directories(outside / "dir.cube");
  writeFile(outside / "fine.cube", identityCube());
  writeFile(folder / "fine.txt", identityCube());
  const auto revision = state->currentProjectRevision();
  for (const fs::path& file : {folder / "broken.cube", outside / "fine.cube", folder / "fine.txt",
                               outside / "dir.cube", fs::path("fine.cube")}) {
    EXPECT_FALSE(state->applyInspectorLook(LUTEntry{file.filename().string(), file, 2, true})) << file;
  }
  EXPECT_EQ(state->currentProjectRevision(), revision);
}

TEST_F(LookCommandTest, ThePanelAppliesOnlyALookItCanRead) {
  state->presentApplyLookPanel();
  EXPECT_EQ(status(), "Select a video clip to apply a look");
  EXPECT_TRUE(chooser->requests.empty());

  state->setSelectedClipID(clips.videoA);
  state->presentApplyLookPanel();  // cancelled
  ASSERT_EQ(chooser->requests.size(), 1u);
  EXPECT_EQ(chooser->requests[0].content, OpenPanelRequest::Content::cubeLUT);
  EXPECT_EQ(chooser->requests[0].prompt, "Apply Look");

  const fs::path folder = home.path() / "picked";
  fs::create_directories(folder);
  writeFile(folder / "bad.cube", "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n");
  writeFile(folder / "good.cube", identityCube());
  const auto revision = state->currentProjectRevision();
  chooser->answers = {folder / "bad.cube"};
  state->presentApplyLookPanel();
  EXPECT_EQ(status(), "Couldn't read bad.cube");
  EXPECT_EQ(state->currentProjectRevision(), revision);
  EXPECT_FALSE(look(clips.videoA));

  chooser->answers = {folder / "good.cube"};
  state->presentApplyLookPanel();
  EXPECT_EQ(status(), "Applied good.cube");
  EXPECT_EQ(look(clips.videoA), (LUTRef{(folder / "good.cube").string(), 1.0}));
  state->setStatusMessage("before");
  chooser->answers = {folder / "good.cube"};
  state->presentApplyLookPanel();
  EXPECT_EQ(status(), "before");
}

// Picking a file grants its folder to later look reads only when the file is a table.
TEST_F(LookCommandTest, APickedFileThatIsNoTableLeavesItsFolderClosed) {
  state->setSelectedClipID(clips.videoA);
  const struct {
    const char* name;
    std::string contents;
    bool granted;
  } cases[] = {
      {"one-dimensional.cube", "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n", false},
      {"short.cube", "LUT_3D_SIZE 2\n0 0 0\n", false},
      {"notes.cube", "these are my notes", false},
      {"identity.cube", identityCube(), true},
  };
  for (const auto& c : cases) {
    const fs::path folder = home.path() / (std::string("picked-") + c.name);
    fs::create_directories(folder);
    writeFile(folder / c.name, c.contents);
    writeFile(folder / "neighbour.cube", identityCube());
    chooser->answers = {folder / c.name};
    state->presentApplyLookPanel();
    EXPECT_EQ(LUTAccessPolicy::allows(folder / "neighbour.cube"), c.granted) << c.name;
    EXPECT_EQ(look(clips.videoA).has_value(), c.granted) << c.name;
  }
}

TEST_F(LookCommandTest, InputLUTsComeOnlyFromTheStore) {
  const fs::path stored = LUTAccessPolicy::inputLUTStoreFolder() / "0123abcd" / "camera.cube";
  fs::create_directories(stored.parent_path());
  writeFile(stored, identityCube());
  const fs::path outside = home.path() / "camera.cube";
  writeFile(outside, identityCube());
  state->setSelectedClipID(clips.videoA);
  const auto revision = state->currentProjectRevision();
  for (const fs::path& file : {outside, LUTAccessPolicy::inputLUTStoreFolder() / "0123abcd" / ".." / "x.cube",
                               LUTAccessPolicy::inputLUTStoreFolder(), fs::path("camera.cube")}) {
    EXPECT_FALSE(state->setInspectorInputLUT(file)) << file;
    EXPECT_FALSE(state->setInspectorInputSpace(InputColorSpace::logWithInputLUT(file.string()))) << file;
  }
  EXPECT_EQ(state->currentProjectRevision(), revision);
  EXPECT_FALSE(state->setInspectorInputLUT(stored, std::vector<UUID>{clips.audio}));
  EXPECT_TRUE(state->setInspectorInputLUT(stored));
  EXPECT_EQ(state->clip(clips.videoA)->color().inputSpace, InputColorSpace::logWithInputLUT(stored.string()));
  EXPECT_TRUE(state->setInspectorInputSpace(InputColorSpace{InputColorSpace::Kind::hlg, ""}));
}

// --- Tracks and picture-in-picture ----------------------------------------------------------------

using TrackCommandTest = CommandFixture;

TEST_F(TrackCommandTest, AddingTracksPutsAMissingBaseLaneFirst) {
  state->setProject(projectWith({trackOf(VideoTrack::Kind::audio, {})}));
  state->addVideoTrack();
  ASSERT_EQ(state->project().tracks.size(), 2u);
  EXPECT_EQ(state->project().tracks[0].kind, VideoTrack::Kind::video);
  EXPECT_FALSE(state->project().tracks[0].isOverlay);
  EXPECT_EQ(status(), "Added video track 1");
  state->addVideoTrack();
  EXPECT_TRUE(state->project().tracks[2].isOverlay);
  EXPECT_EQ(status(), "Added video track 2");
  state->addAudioTrack();
  EXPECT_EQ(status(), "Added audio track 2");
  EXPECT_EQ(state->audioTrackIndices(), (std::vector<int>{1, 3}));
  EXPECT_EQ(state->overlayVideoTrackCount(), 1);
}

TEST_F(TrackCommandTest, TheBaseLaneStaysAndRemovedClipsLeaveTheSelection) {
  ThreeClips f;
  auto overlayClip = clipAt(sec(0), sec(1));
  f.project.tracks.push_back(trackOf(VideoTrack::Kind::video, {overlayClip}, true));
  state->setProject(f.project);
  state->selectClipBatch({f.videoA, overlayClip.id}, overlayClip.id);
  const auto revision = state->currentProjectRevision();
  state->removeTrack(0);
  EXPECT_EQ(status(), "Can't remove the base video track");
  state->removeTrack(3);
  EXPECT_EQ(state->currentProjectRevision(), revision);
  EXPECT_TRUE(state->hasOverlayClips());
  state->removeTrack(2);
  EXPECT_EQ(status(), "Removed track");
  EXPECT_EQ(state->selectedClipIDs(), std::set<UUID>{f.videoA});
  EXPECT_EQ(state->selectedClipID(), f.videoA);
}

TEST_F(TrackCommandTest, TrackSwitchesFindTheirTrackOrDoNothing) {
  state->setProject(projectWith({trackOf(VideoTrack::Kind::video, {})}));
  const auto revision = state->currentProjectRevision();
  state->toggleTrackMute(VideoTrack::Kind::audio);
  state->toggleTrackSolo(5);
  EXPECT_EQ(state->currentProjectRevision(), revision);
  EXPECT_FALSE(state->trackIsMuted(VideoTrack::Kind::audio));
  state->toggleTrackHidden(VideoTrack::Kind::video);
  EXPECT_TRUE(state->trackIsHidden(0));
  state->toggleTrackHidden(0);
  EXPECT_FALSE(state->trackIsHidden(VideoTrack::Kind::video));
}

TEST_F(TrackCommandTest, ThePrimaryClipDecidesWhetherTheSelectionIsSwitchedOnOrOff) {
  ThreeClips f;
  state->setProject(f.project);
  state->toggleInspectorSelectedClipsEnabled();
  EXPECT_EQ(status(), "Select a clip first");
  state->selectClipBatch({f.videoA, f.videoB, f.audio}, f.videoA);
  state->toggleInspectorSelectedClipsEnabled();
  EXPECT_EQ(status(), "Disabled 3 selected clips");
  EXPECT_FALSE(state->clip(f.audio)->isEnabled);
  state->toggleInspectorSelectedClipsEnabled();
  EXPECT_EQ(status(), "Enabled 3 selected clips");
  state->setSelectedClipID(f.videoB);
  state->toggleInspectorSelectedClipsEnabled();
  EXPECT_EQ(status(), "Clip disabled");
  EXPECT_FALSE(state->selectedClipIsEnabled());
}

TEST_F(TrackCommandTest, BaseClipsMoveToOneNewOverlayLaneWithTheDefaultInset) {
  ThreeClips f;
  f.project.tracks[0].clips[1].transform().fitMode = ClipTransform::FitMode::fit;
  f.project.tracks[0].clips[1].transform().scale = 0.8;
  state->setProject(f.project);
  state->setSelectedClipID(f.audio);
  state->makeSelectedClipOverlay();
  EXPECT_EQ(status(), "Select a base video clip to make it PiP");

  state->selectClipBatch({f.videoA, f.videoB}, f.videoA);
  advance(1);
  state->makeSelectedClipOverlay();
  EXPECT_EQ(status(), "Moved 2 clips to Picture-in-Picture");
  ASSERT_EQ(state->project().tracks.size(), 3u);
  const VideoTrack& overlay = state->project().tracks[2];
  EXPECT_TRUE(overlay.isOverlay);
  ASSERT_EQ(overlay.clips.size(), 2u);
  EXPECT_TRUE(state->project().tracks[0].clips.empty());
  const ClipTransform inset = state->clip(f.videoA)->transform();
  EXPECT_EQ(inset.fitMode, ClipTransform::FitMode::fill);
  EXPECT_EQ(inset.scale, 0.35);
  EXPECT_EQ(inset.offsetX, 0.32);
  EXPECT_EQ(inset.offsetY, 0.32);
  EXPECT_EQ(state->clip(f.videoB)->transform().scale, 0.8);  // framed by the user: kept
  EXPECT_EQ(state->clip(f.videoB)->transform().fitMode, ClipTransform::FitMode::fit);
  EXPECT_EQ(state->selectedClipIDs(), (std::set<UUID>{f.videoA, f.videoB}));
  state->makeSelectedClipOverlay();
  EXPECT_EQ(status(), "Select a base video clip to make it PiP");
  state->undo();
  EXPECT_EQ(state->project(), f.project);
}

// --- Punch-anchor pick --------------------------------------------------------------------------

TEST(PunchAnchorPick, AnswersFollowTheOpenPickAndTheClipsTransition) {
  const UUID a = UUID::random();
  auto clipWith = [](UUID id, TransitionKind kind, bool outgoing, bool anchor) {
    VideoClip c = clipAt(sec(0), sec(2));
    c.id = id;
    c.transitionKind = kind;
    if (outgoing) c.transitionToNext = CodableCMTime(CMTimeMake(300, 600));
    if (anchor) c.zoomPunchAnchor = ZoomPunchAnchor{0.3, 0.7};
    return std::optional<VideoClip>(c);
  };
  struct Case {
    const char* name;
    bool open;
    std::optional<VideoClip> clip;
    bool live, overlay;
  };
  const Case cases[] = {
      {"dissolve", true, clipWith(a, TransitionKind::dissolve, true, false), false, false},
      {"zoom punch picking", true, clipWith(a, TransitionKind::zoomPunch, true, false), true, true},
      {"anchor without transition", false, clipWith(a, TransitionKind::zoomPunch, false, true), false, true},
      {"iris without anchor or pick", false, clipWith(a, TransitionKind::irisPunch, true, false), false, false},
      {"another clip", true, clipWith(UUID::random(), TransitionKind::irisPunch, true, false), false, false},
      {"no clip", true, std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    PunchAnchorPickController pick;
    if (c.open) pick.begin(a);
    EXPECT_EQ(pick.isLivePicking(c.clip), c.live) << c.name;
    EXPECT_EQ(pick.eatsPreviewClicks(c.clip), c.live) << c.name;
    EXPECT_EQ(pick.shouldMountOverlay(c.clip), c.overlay) << c.name;
  }
  PunchAnchorPickController pick;
  pick.begin(a);
  pick.notePlaybackStateChange(false);
  EXPECT_TRUE(pick.session.value());
  pick.notePlaybackStateChange(true);
  EXPECT_FALSE(pick.session.value());
  pick.begin(a);
  pick.cancel();
  EXPECT_FALSE(pick.session.value());
}

}  // namespace
}  // namespace tamrin::test

// The preview controller's scheduling, rebuilds and transport on the manual main actor: builds
// are recorded by a stand-in builder, and the player plays their (picture-less) compositions on
// the test's clock.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "Support/BackgroundWork.h"
#include "Engine/Composition/CompositionBuilder.h"
#include "Engine/CompositionPlan/CompositionPlan.h"
#include "Engine/Timeline/TimelineFixtures.h"
#include "Platform/Concurrency/ManualMainActor.h"
#include "Platform/Media/NullAudioOutput.h"
#include "Playback/PlaybackController.h"

namespace tamrin {
namespace {

using platform::CMTime;
using platform::CMTimeMake;
using test::ms;
using test::sec;
using Step = PlaybackShuttle::Step;

// The cast drops any fraction of a nanosecond. Steps such as 0.29 and 0.01 still come out whole,
// as 290,000,000 and 10,000,000 ns, so tests may add them up and compare times for equality.
std::chrono::nanoseconds seconds(double s) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(s));
}

// A composition of the project's composed length with nothing to decode.
BuiltComposition silentComposition(const VideoProject& project) {
  auto composition = platform::MutableComposition::make();
  auto track = composition->addMutableTrack(platform::kCMMediaType_Video, 0);
  const CMTime length = CompositionPlan::composedDuration(project);
  // A project without clips can compose to zero length. The range is then left out, and the track
  // stays in the composition with nothing on it.
  if (platform::CMTimeCompare(length, platform::kCMTimeZero) > 0) track->insertEmptyTimeRange({platform::kCMTimeZero, length});
  return BuiltComposition(composition, nullptr, nullptr);
}

// One video track with one clip that starts at zero, so the composed length equals `seconds`:
// projectOf("p5", 15) lasts 15 s. Inside this body the parameter hides the helper seconds().
VideoProject projectOf(const std::string& name, std::int64_t seconds, const std::string& path = "/media/a.mov") {
  auto clip = test::clipAt(sec(0), sec(seconds));
  clip.source = MediaReference(std::nullopt, path, std::nullopt);
  auto project = test::projectWith({test::trackOf(VideoTrack::Kind::video, {clip})});
  project.name = name;
  return project;
}

// One call of the recording builder. It is noted before the build may fail, so failed builds count
// too.
struct Build {
  std::string name;
  std::string firstPath;
  platform::Clock::TimePoint at;
};

// Shared ground for the controller tests. The test thread plays the main actor, and time stands
// still until a test calls advance(). What the controller asks for lands in `builds`, `rates` and
// `seeks`, which tests clear after their preparation so that later checks see nothing but the step
// under test.
class PlaybackControllerTest : public ::testing::Test {
 protected:
  PlaybackControllerTest() : actor(clock) {
    // Set before make() creates a controller, so that whatever asks for the shared main actor
    // while it is being built or run finds this one.
    platform::MainActor::setShared(&actor);
  }
  ~PlaybackControllerTest() override {
    // The order matters. The controller goes first, so that it starts nothing new; the work still
    // under way is then drained while the actor is installed. The shared pointer is cleared last,
    // because `actor` is a member and dies right after this body.
    controller.reset();
    test::settleBackgroundWork(actor);
    platform::MainActor::setShared(nullptr);
  }

  // The controller with the recording builder; `fail` decides per project whether it throws.
  void make(PlaybackController::Collaborators extra = {}) {
    auto c = std::move(extra);
    // This replaces any builder in `extra`, so a test that needs its own must create the
    // controller itself. The lambda is a plain function that hands the project on to record(); the
    // coroutine's frame then owns the project and does not lean on this closure.
    c.buildComposition = [this](VideoProject project, VideoProject) -> platform::Task<BuiltComposition> {
      return record(std::move(project));
    };
    // The rate is noted and then really set, so `rates` holds the controller's requests in order
    // while the player still runs at them.
    c.setPreviewRate = [this](platform::Player& player, float rate) {
      rates.push_back(rate);
      player.setRate(rate);
    };
    // A seek passed in by the test is kept. Otherwise the time is noted and the player's own seek
    // does the work.
    if (!c.transportSeek) {
      c.transportSeek = [this](platform::Player& player, CMTime time) -> platform::Task<bool> {
        seeks.push_back(time);
        return playerSeek(player, time);
      };
    }
    // Player, actor and audio output share one clock, so a single advance() moves the debounce,
    // the playback and the sound together.
    c.player.clock = &clock;
    c.player.mainActor = &actor;
    c.player.audioOutput = std::make_shared<platform::NullAudioOutput>(clock);
    controller = std::make_shared<PlaybackController>(std::move(c));
  }

  static platform::Task<bool> playerSeek(platform::Player& player, CMTime time) { co_return co_await player.seek(time); }

  platform::Task<BuiltComposition> record(VideoProject project) {
    // Noted ahead of the failure check, so a build that throws is listed as well. Reading through
    // as_const picks the const access to the clips, which does not make a shared clip be copied. A
    // project without tracks or clips gets an empty path.
    builds.push_back({project.name, project.tracks.empty() || project.tracks[0].clips.empty()
                                        ? ""
                                        : std::as_const(project.tracks[0].clips)[0].source.lastKnownPath,
                      clock.now()});
    // An empty `failWith` or a null result lets the build succeed. The throw happens inside the
    // coroutine, so the controller meets it through the task, as it would a real build error.
    if (failWith) {
      if (auto error = failWith(project)) std::rethrow_exception(error);
    }
    co_return silentComposition(project);
  }

  // Runs posted work until the player has answered (its threads post from outside).
  void settle() {
    // No pending work does not yet prove that the player is done, because its threads may be about
    // to post. This first wait therefore ends early when it can, and the rounds below catch what
    // arrives later.
    actor.runUntil([&] { return controller->player().currentItem() == nullptr || actor.pendingCount() == 0; },
                   std::chrono::milliseconds(200));
    // The condition is never true, so each round takes in posted work for up to 10 ms: some 200 ms
    // of real time in all. The manual clock does not move meanwhile, so settle() cannot make a
    // debounce fall due.
    for (int i = 0; i < 20; ++i) {
      actor.runUntil([] { return false; }, std::chrono::milliseconds(10));
      actor.runUntilIdle();
    }
  }
  // Passing false builds without the debounce, so no advance() is needed. A failed ASSERT returns
  // from this helper alone; the calling test goes on after it.
  void installNow(const VideoProject& project) {
    controller->apply(project, false);
    settle();
    ASSERT_TRUE(controller->installedSnapshot().has_value());
  }
  void advance(double s) {
    // Goes through the actor rather than the clock, so that work which falls due on the way is run
    // as well as the time being moved.
    actor.advance(seconds(s));
  }

  // Declared before `actor`, which is constructed from it and must be destroyed first.
  platform::ManualClock clock;
  platform::ManualMainActor actor;
  std::shared_ptr<PlaybackController> controller;
  std::vector<Build> builds;
  std::vector<float> rates;
  std::vector<CMTime> seeks;
  // Asked at each build, so a test may set or replace it after make(). It returns the error to
  // throw, or null for success.
  std::function<std::exception_ptr(const VideoProject&)> failWith;
};

// The applies come at 0, 0.1, 0.2, 0.3 and 0.4 s. Each restarts the 0.3 s wait, so the one build
// is due at 0.7 s and takes the last project.
TEST_F(PlaybackControllerTest, FiveAppliesATenthApartBuildOnlyTheFifthAThirdOfASecondLater) {
  make();
  platform::Clock::TimePoint fifth;
  for (int k = 1; k <= 5; ++k) {
    if (k > 1) advance(0.1);
    controller->apply(projectOf("p" + std::to_string(k), 10 + k), true);
    if (k == 5) fifth = clock.now();
  }
  EXPECT_EQ(controller->duration.value(), sec(15));  // published before any build
  // This reaches 0.69 s. The waits of the first four projects would have ended at 0.3 to 0.6 s, so
  // an empty list shows that they were dropped and not merely late.
  advance(0.29);
  EXPECT_TRUE(builds.empty());
  advance(0.01);
  ASSERT_EQ(builds.size(), 1u);
  EXPECT_EQ(builds[0].name, "p5");
  EXPECT_EQ(builds[0].at - fifth, seconds(0.3));
}

// A drag over many clips applies a new project every step; the superseded waits must not keep
// each step's replaced clips alive until their time would have come.
TEST_F(PlaybackControllerTest, ASupersededDebounceLetsGoOfItsProjectAtOnce) {
  make();
  auto first = projectOf("first", 10);
  controller->apply(first, true);
  controller->apply(projectOf("second", 11), true);
  // Writing to a clip no one else holds changes it in place; a held one is copied first.
  const VideoClip* before = &std::as_const(first.tracks[0].clips)[0];
  // `first` must be the sole holder of its clips by now. If the replaced wait still held the
  // project, this write would copy the clip and the address compared below would change.
  first.tracks[0].clips[0].isEnabled = false;
  EXPECT_EQ(&std::as_const(first.tracks[0].clips)[0], before);
  advance(0.3);
  ASSERT_EQ(builds.size(), 1u);
  EXPECT_EQ(builds[0].name, "second");
}

TEST_F(PlaybackControllerTest, AnUndoBeforeTheDebounceRanBuildsNothing) {
  make();
  const auto original = projectOf("original", 10);
  installNow(original);
  builds.clear();
  controller->apply(projectOf("longer", 12), true);
  EXPECT_TRUE(controller->isRebuildDebouncing());
  // The project equals the installed one, so there is nothing to rebuild, and the wait started for
  // "longer" has to be cancelled too. Otherwise the longer cut would be built after the undo.
  controller->apply(original, true);  // RebuildPolicy: none
  EXPECT_FALSE(controller->isRebuildDebouncing());
  // Well past the 0.3 s debounce, so a wait that had survived would have built by now.
  advance(1);
  EXPECT_TRUE(builds.empty());
  EXPECT_EQ(controller->installedSnapshot(), original);
}

TEST_F(PlaybackControllerTest, AShorterEditMovesThePlayheadAtOnceAndStopsTheOldItemThere) {
  make();
  installNow(projectOf("long", 20));
  controller->seek(sec(12));
  settle();
  EXPECT_EQ(controller->currentTime.value(), sec(12));
  // The playhead at 12 s lies beyond the new length of 8 s, so it is pulled back to 8 s in the
  // same call, before the debounced build exists.
  controller->apply(projectOf("short", 8), true);
  EXPECT_EQ(controller->currentTime.value(), sec(8));
  // The current item is still the 20 s one until the rebuild arrives. Its end time is lowered so
  // that it cannot play on into content the edit removed.
  EXPECT_EQ(controller->player().currentItem()->forwardPlaybackEndTime(), sec(8));
  settle();
  EXPECT_EQ(controller->player().currentTime(), sec(8));
  advance(0.3);
  settle();
  EXPECT_EQ(controller->installedSnapshot()->name, "short");
  EXPECT_EQ(controller->currentTime.value(), sec(8));
}

// A seek made while the first build is still waiting (an agent right after opening a project)
// holds until the item arrives, and the item starts there.
TEST_F(PlaybackControllerTest, ASeekBeforeTheFirstItemKeepsItsPlaceUntilTheItemStartsThere) {
  make();
  controller->apply(projectOf("opened", 10), true);
  controller->seek(sec(4));
  EXPECT_EQ(controller->currentTime.value(), sec(4));
  // Still within the 0.3 s debounce: no item exists, and the idle player's own time must not
  // overwrite the 4 s asked for. The further 0.2 s below completes the wait.
  advance(0.1);
  settle();
  EXPECT_EQ(controller->currentTime.value(), sec(4)) << "the player, with no item yet, does not move it";
  advance(0.2);
  settle();
  ASSERT_TRUE(controller->installedSnapshot().has_value());
  EXPECT_EQ(controller->currentTime.value(), sec(4));
  EXPECT_EQ(controller->player().currentTime(), sec(4));
}

TEST_F(PlaybackControllerTest, ShuttleForwardSpeedsUpToFourTimes) {
  make();
  installNow(projectOf("p", 10));
  // Far from zero, so that the backward run below cannot reach its stop there before it is read,
  // however slowly a busy machine gets to the checks.
  controller->seek(sec(5));
  settle();
  std::vector<float> shown;
  for (int k = 0; k < 4; ++k) {
    controller->shuttle(PlaybackShuttle::Command::forward);
    shown.push_back(controller->previewShuttle().rate());
  }
  // The fourth press stays at 4x, yet the rate is sent to the player again, which is why both
  // lists end with 4 twice.
  EXPECT_EQ(shown, (std::vector<float>{1, 2, 4, 4}));
  EXPECT_EQ(rates, (std::vector<float>{1, 2, 4, 4}));
  // A composed item plays backwards: J from any forward speed goes straight to -1x.
  controller->shuttle(PlaybackShuttle::Command::reverse);
  EXPECT_EQ(controller->previewShuttle().step, Step::reverse1);
  EXPECT_TRUE(controller->isPlaying.value());
  EXPECT_EQ(controller->player().rate(), -1.0f);
}

// Reverse at the end plays backwards from there; reaching zero stops the transport on the first
// frame instead of leaving it "playing" with a player that stood still.
TEST_F(PlaybackControllerTest, ReverseAtTheEndPlaysBackwardsWithoutRewindingAndStopsAtZero) {
  make();
  installNow(projectOf("p", 2));
  controller->seek(sec(2));
  settle();
  seeks.clear();
  rates.clear();
  controller->shuttle(PlaybackShuttle::Command::reverse);
  controller->shuttle(PlaybackShuttle::Command::reverse);
  EXPECT_EQ(controller->currentTime.value(), sec(2)) << "no rewind";
  EXPECT_TRUE(controller->isPlaying.value());
  // Both presses reach the player, and neither jumps to another place first: the run begins at 2
  // s, where the playhead stood.
  EXPECT_EQ(rates, (std::vector<float>{-1, -2}));
  settle();
  // Half a second at -2x covers 1 s, so the playhead goes from 2 s to about 1 s. The 0.6 s further
  // down would cover 1.2 s, more than is left, and so runs into zero.
  advance(0.5);
  settle();
  EXPECT_NEAR(platform::CMTimeGetSeconds(controller->currentTime.value()), 1.0, 0.02);
  EXPECT_TRUE(seeks.empty());
  advance(0.6);
  settle();
  EXPECT_FALSE(controller->isPlaying.value());
  EXPECT_EQ(controller->previewShuttle().step, Step::paused);
  EXPECT_EQ(controller->currentTime.value(), platform::kCMTimeZero);
  EXPECT_EQ(controller->player().rate(), 0.0f);
  // A later reverse at zero stays where it is and stops again; play goes forwards from zero.
  controller->shuttle(PlaybackShuttle::Command::reverse);
  settle();
  EXPECT_FALSE(controller->isPlaying.value());
  controller->shuttle(PlaybackShuttle::Command::forward);
  settle();
  advance(0.5);
  settle();
  EXPECT_TRUE(controller->isPlaying.value());
  EXPECT_NEAR(platform::CMTimeGetSeconds(controller->currentTime.value()), 0.5, 0.02);
}

TEST_F(PlaybackControllerTest, PlayAtTheEndRewindsToZeroThenPlaysAtNormalSpeed) {
  make();
  installNow(projectOf("p", 10));
  controller->seek(sec(10));
  settle();
  rates.clear();
  seeks.clear();
  controller->play();
  // The playhead is published at zero within play() itself, before settle() gives the player time
  // to answer the seek.
  EXPECT_EQ(controller->currentTime.value(), platform::kCMTimeZero);
  EXPECT_TRUE(controller->isPlaying.value());
  settle();
  ASSERT_EQ(seeks.size(), 1u);
  EXPECT_EQ(seeks[0], platform::kCMTimeZero);
  // The player is set to 0 before it gets its normal speed, so the rewind does not begin with the
  // old item time running on.
  EXPECT_EQ(rates, (std::vector<float>{0, 1}));
  EXPECT_EQ(controller->player().rate(), 1.0f);
}

TEST_F(PlaybackControllerTest, PlayingToTheEndStopsAtTheVisibleDuration) {
  make();
  installNow(projectOf("p", 2));
  controller->play();
  settle();
  // 2.5 s of steps over a 2 s project, so the clock clearly passes the end. The playhead must then
  // read exactly 2 s, not the time reached by the clock.
  for (int k = 0; k < 25; ++k) {
    advance(0.1);
    settle();
  }
  EXPECT_FALSE(controller->isPlaying.value());
  EXPECT_EQ(controller->currentTime.value(), sec(2));
  EXPECT_EQ(controller->previewShuttle().step, Step::paused);
}

TEST_F(PlaybackControllerTest, StepFrameMovesOneFrameWhateverTheDirectionsSize) {
  make();
  installNow(projectOf("p", 10));
  controller->seek(sec(1));
  // Only the sign of the direction counts. With frames of 1/25 s, a direction of 5 leads from 1 s
  // to 26/25 s, one frame on.
  controller->stepFrame(5, CMTimeMake(1, 25));
  EXPECT_EQ(controller->currentTime.value(), CMTimeMake(26, 25));
  // A frame duration of zero falls back to 1/30 s, so -3 goes back by a single 1/30 s. A step back
  // from zero, further below, stays at zero.
  controller->stepFrame(-3, platform::kCMTimeZero);
  EXPECT_EQ(controller->currentTime.value(), CMTimeMake(26, 25) - CMTimeMake(1, 30));
  controller->seek(platform::kCMTimeZero);
  controller->stepFrame(-1, platform::kCMTimeZero);
  EXPECT_EQ(controller->currentTime.value(), platform::kCMTimeZero);
}

TEST_F(PlaybackControllerTest, AStaleProxyIsInvalidatedOnceAndTheBuildHealsWithoutIt) {
  std::vector<VideoClip> invalidated;
  PlaybackController::Collaborators c;
  c.previewProvider = [](VideoProject project) -> platform::Task<VideoProject> {
    // The provider changes its own copy: the preview plays the proxy while the user's project
    // keeps the path of the original file.
    auto& clip = project.tracks[0].clips[0];
    clip.source = MediaReference(std::nullopt, "/cache/proxy.mov", std::nullopt);
    clip.compositor.color.inputSpace = InputColorSpace{};
    return [](VideoProject p) -> platform::Task<VideoProject> { co_return p; }(std::move(project));
  };
  c.invalidateProxy = [&](const VideoClip& clip) { invalidated.push_back(clip); };
  make(std::move(c));
  failWith = [](const VideoProject& project) -> std::exception_ptr {
    // Only a build that reads the proxy fails. The second attempt, on the clip's own file, gets
    // through.
    if (std::as_const(project.tracks[0].clips)[0].source.lastKnownPath != "/cache/proxy.mov") return nullptr;
    return std::make_exception_ptr(CompositionBuilder::BuildError::sourceOutOfBounds("/cache/proxy.mov"));
  };
  const auto user = projectOf("p", 10);
  controller->apply(user, false);
  settle();
  ASSERT_EQ(invalidated.size(), 1u);
  // The callback receives the clip as the user has it, not the one with the proxy's path put in.
  EXPECT_EQ(invalidated[0], std::as_const(user.tracks[0].clips)[0]);
  // The first entry is the attempt on the proxy, noted before it threw; the second is the recovery
  // from the original file.
  ASSERT_EQ(builds.size(), 2u);
  EXPECT_EQ(builds[1].firstPath, "/media/a.mov");
  EXPECT_EQ(controller->lastError.value(), "Preview recovered by rebuilding without a stale proxy.");
  // Later patches keep the clip's own file.
  auto graded = user;
  graded.tracks[0].clips[0].compositor.color.grade.exposureEV = 1;
  // The installed project now names the original file, so no clip counts as substituted and the
  // user's grade passes through unchanged.
  EXPECT_EQ(PlaybackController::patchPayload(graded, *controller->installedSnapshot()), graded);
}

// The preview project is made before any build: when making it fails, the user reads why and the
// old item goes, as for a failed build; a cancelled one stays silent.
TEST_F(PlaybackControllerTest, APreviewProjectThatCannotBeMadeIsReportedLikeAFailedBuild) {
  // `keepsItem` tells the two outcomes apart: a failure takes the installed item away, while a
  // cancellation leaves it in place and reports nothing.
  struct Case {
    const char* name;
    std::exception_ptr error;
    std::optional<std::string> lastError;
    bool keepsItem;
  };
  const std::vector<Case> cases = {
      {"failed", std::make_exception_ptr(std::runtime_error("the proxy folder cannot be read")),
       "the proxy folder cannot be read", false},
      {"cancelled", std::make_exception_ptr(platform::CancellationError()), std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlaybackController::Collaborators collaborators;
    collaborators.previewProvider = [error = c.error](VideoProject project) -> platform::Task<VideoProject> {
      // Just the project named "broken" throws, so the same provider first lets "good" be
      // installed and there is an item to lose or keep.
      if (project.name == "broken") std::rethrow_exception(error);
      co_return project;
    };
    make(std::move(collaborators));
    installNow(projectOf("good", 10));
    builds.clear();
    controller->apply(projectOf("broken", 12), false);
    settle();
    EXPECT_TRUE(builds.empty());
    EXPECT_EQ(controller->lastError.value(), c.lastError);
    EXPECT_EQ(controller->installedSnapshot().has_value(), c.keepsItem);
    // The old controller and its work are finished off before the next case makes a new one, so
    // nothing left over can reach the next case's records.
    controller.reset();
    test::settleBackgroundWork(actor);
  }
}

// The preview provider of these cases: the first clip plays a proxy, decoded as Rec.709.
platform::Task<VideoProject> withProxy(VideoProject project) {
  auto& clip = project.tracks[0].clips[0];
  clip.source = MediaReference(std::nullopt, "/cache/proxy.mov", std::nullopt);
  clip.compositor.color.inputSpace = InputColorSpace{};
  co_return project;
}

TEST_F(PlaybackControllerTest, ABuildFailingOnTheProxysOwnFileIsHealedLikeAStaleOne) {
  int invalidations = 0;
  PlaybackController::Collaborators c;
  c.previewProvider = withProxy;
  c.invalidateProxy = [&](const VideoClip&) { ++invalidations; };
  make(std::move(c));
  // The error differs from the out-of-bounds one of the stale proxy, but it names the proxy's path
  // as well. That is enough for the same recovery: one invalidation, then a build from the
  // original.
  failWith = [](const VideoProject& project) -> std::exception_ptr {
    const auto& path = std::as_const(project.tracks[0].clips)[0].source.lastKnownPath;
    if (path != "/cache/proxy.mov") return nullptr;
    return std::make_exception_ptr(CompositionBuilder::BuildError::missingVideoTrack(path));
  };
  controller->apply(projectOf("p", 10), false);
  settle();
  EXPECT_EQ(invalidations, 1);
  ASSERT_EQ(builds.size(), 2u);
  EXPECT_EQ(builds[1].firstPath, "/media/a.mov");
  EXPECT_TRUE(controller->installedSnapshot().has_value());
}

TEST_F(PlaybackControllerTest, AProxiedClipsNewInputSpaceRebuildsInsteadOfPatching) {
  PlaybackController::Collaborators c;
  c.previewProvider = withProxy;
  int videoPatches = 0;
  // Stands in for the patch path. It counts the call and hands back the existing video
  // composition, so `videoPatches` and `builds` together show which way an edit went.
  c.rebuildVideoComposition = [&](VideoProject, std::shared_ptr<const platform::VideoComposition> existing) {
    ++videoPatches;
    return [](std::shared_ptr<const platform::VideoComposition> kept)
               -> platform::Task<std::shared_ptr<const platform::VideoComposition>> { co_return kept; }(existing);
  };
  make(std::move(c));
  auto user = projectOf("p", 10);
  InputColorSpace log;
  log.kind = InputColorSpace::Kind::slog3;
  user.tracks[0].clips[0].compositor.color.inputSpace = log;
  installNow(user);
  ASSERT_EQ(builds.size(), 1u);

  auto graded = user;  // a grade patches, on the proxy
  graded.tracks[0].clips[0].compositor.color.grade.exposureEV = 1;
  // The policy calls both edits of this test a patch. The rebuild for the second one is therefore
  // the controller's own decision, made because the clip plays a proxy.
  ASSERT_EQ(RebuildPolicy::action(user, graded).kind, RebuildAction::Kind::patch);
  controller->apply(graded, true);
  settle();
  EXPECT_EQ(builds.size(), 1u);
  EXPECT_EQ(videoPatches, 1);

  auto relabelled = graded;  // a new input space must be chosen again for the proxy
  relabelled.tracks[0].clips[0].compositor.color.inputSpace = InputColorSpace{};
  ASSERT_EQ(RebuildPolicy::action(graded, relabelled).kind, RebuildAction::Kind::patch);
  controller->apply(relabelled, true);
  settle();
  // The second build arrives although the clock has not moved since apply(), so this rebuild does
  // not wait for the debounce. The patch count stays at 1.
  EXPECT_EQ(builds.size(), 2u);
  EXPECT_EQ(videoPatches, 1);
  EXPECT_EQ(controller->installedSnapshot(), relabelled);
}

TEST_F(PlaybackControllerTest, FailedBuildsReportTheirDescriptionAndClearTheItem) {
  make();
  failWith = [](const VideoProject&) {
    return std::make_exception_ptr(CompositionBuilder::BuildError::sourceOutOfBounds("/media/a.mov"));
  };
  controller->apply(projectOf("p", 10), false);
  settle();
  EXPECT_EQ(builds.size(), 1u);  // no proxy in the preview: no second build
  // Compared with describe() rather than a written-out text, so the wording can change in one
  // place without breaking this test.
  EXPECT_EQ(controller->lastError.value(),
            PlaybackController::describe(
                std::make_exception_ptr(CompositionBuilder::BuildError::sourceOutOfBounds("/media/a.mov"))));
  EXPECT_EQ(controller->player().currentItem(), nullptr);
}

// Once the clips are gone, only content of its own keeps an item to show and play: the progress
// bar, which measures the rest, leaves the player as empty as nothing does.
TEST_F(PlaybackControllerTest, WithoutClipsTheProgressBarAloneLeavesNothingToShowOrPlay) {
  make();
  Sticker progressBar(ProgressOverlay::synthesizedStickerID(), MediaReference(), sec(0), sec(4));
  progressBar.progressBar = ProgressOverlay(ProgressOverlay::defaultColor, ProgressOverlay::defaultHeight);
  const Sticker sticker(platform::UUID::random(), MediaReference(std::nullopt, "/media/s.png", std::nullopt), sec(0),
                        sec(2));
  const Title title(platform::UUID::random(), "Stays", sec(0), sec(2));
  struct Row {
    const char* name;
    std::vector<Sticker> stickers;
    std::vector<Title> titles;
    bool shows;
  };
  const Row rows[] = {
      {"nothing", {}, {}, false},
      {"the progress bar", {progressBar}, {}, false},
      {"the progress bar and a title", {progressBar}, {title}, true},
      {"a sticker", {sticker}, {}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from an installed clip, so that an empty result means the item was taken
    // away and not that there had been none.
    installNow(projectOf("clip", 4));
    auto left = projectOf(row.name, 4);
    left.tracks[0].clips.clear();
    left.stickers = row.stickers;
    left.titles = row.titles;
    controller->apply(left, false);
    settle();
    EXPECT_EQ(controller->player().currentItem() != nullptr, row.shows);
    EXPECT_EQ(controller->installedSnapshot().has_value(), row.shows);
    // With nothing to show, the toggle must leave the transport stopped. The pause below ends the
    // playback of the other rows before the next one starts.
    controller->togglePlay();
    EXPECT_EQ(controller->isPlaying.value(), row.shows);
    controller->pause();
    settle();
  }
}

TEST_F(PlaybackControllerTest, ABedThatCannotBePlacedLeavesThePictureAndSaysWhy) {
  make();
  const auto refused = CompositionBuilder::BuildError::musicBedInsertFailed("bed.mp3");
  int bedless = 0;
  // Refuses any project with music and counts those without, which proves that the second build
  // was made with the bed taken out.
  failWith = [&](const VideoProject& project) -> std::exception_ptr {
    if (project.music) return std::make_exception_ptr(refused);
    ++bedless;
    return nullptr;
  };
  auto scored = projectOf("p", 10);
  scored.music = MusicBed();
  scored.music->source = MediaReference(std::nullopt, "/media/bed.mp3", std::nullopt);
  controller->apply(scored, false);
  settle();
  ASSERT_EQ(builds.size(), 2u);
  EXPECT_EQ(bedless, 1);
  EXPECT_NE(controller->player().currentItem(), nullptr) << "the cut still plays";
  // The snapshot is the project as applied, bed included, although the item plays without it. The
  // error still tells the user what is absent.
  EXPECT_EQ(controller->installedSnapshot(), scored);
  EXPECT_EQ(controller->lastError.value(), PlaybackController::describe(std::make_exception_ptr(refused)));

  // Without its bed the cut fails too: nothing is left to show.
  failWith = [&](const VideoProject& project) {
    return std::make_exception_ptr(project.music ? refused
                                                 : CompositionBuilder::BuildError::sourceOutOfBounds("/media/a.mov"));
  };
  // The new name makes this an edit rather than a repeat of the project already installed.
  auto later = scored;
  later.name = "later";
  controller->apply(later, false);
  settle();
  EXPECT_EQ(controller->player().currentItem(), nullptr);
  EXPECT_EQ(controller->lastError.value(), PlaybackController::describe(std::make_exception_ptr(refused)));
}

TEST_F(PlaybackControllerTest, AFailedItemSaysPlaybackFailed) {
  // A video composition without instructions: the first frame request fails the item.
  PlaybackController::Collaborators broken;
  // Set up by hand because make() would replace the builder below with the recording one.
  broken.player.clock = &clock;
  broken.player.mainActor = &actor;
  broken.buildComposition = [](VideoProject project, VideoProject) -> platform::Task<BuiltComposition> {
    return [](VideoProject p) -> platform::Task<BuiltComposition> {
      auto built = silentComposition(p);
      auto video = std::make_shared<platform::VideoComposition>();
      video->frameDuration = CMTimeMake(1, 30);
      video->renderSize = platform::CGSize{64, 64};
      co_return BuiltComposition(built.composition(), video, nullptr);
    }(std::move(project));
  };
  controller = std::make_shared<PlaybackController>(std::move(broken));
  controller->apply(projectOf("p", 2), false);
  // The failure comes from the player's own threads in real time, hence the generous limit.
  // Neither play() nor a move of the clock is needed, since an item that is merely shown requests
  // a frame.
  actor.runUntil([&] { return controller->lastError.value().has_value(); }, std::chrono::seconds(20));
  ASSERT_TRUE(controller->lastError.value().has_value());
  // Searching backwards from position 0 can match at the very start alone, so this checks the
  // prefix and leaves the rest of the message open.
  EXPECT_EQ(controller->lastError.value()->rfind("Playback failed: ", 0), 0u) << *controller->lastError.value();
}

TEST(PlaybackControllerDescribe, NamesWhatFailed) {
  EXPECT_EQ(PlaybackController::describe(nullptr), "unknown");
  const auto build = CompositionBuilder::BuildError::missingVideoTrack("/m/a.mov");
  EXPECT_EQ(PlaybackController::describe(std::make_exception_ptr(build)), build.errorDescription());
  const platform::MediaError media(platform::MediaError::Kind::damaged, "bad box");
  // Media errors are written as domain, space, code, colon and description, while build errors use
  // their own text and a null pointer gives "unknown".
  EXPECT_EQ(PlaybackController::describe(std::make_exception_ptr(media)),
            media.domain() + " " + std::to_string(media.code()) + ": " + media.description());
}

TEST(PlaybackControllerPatchPayload, OnlySubstitutedClipsKeepTheInstalledSourceAndInputSpace) {
  auto user = projectOf("p", 4);
  auto added = test::clipAt(sec(4), sec(2));
  added.source = MediaReference(std::nullopt, "/media/b.mov", std::nullopt);
  user.tracks[0].clips.push_back(added);
  InputColorSpace log;
  log.kind = InputColorSpace::Kind::slog3;
  user.tracks[0].clips[0].compositor.color.inputSpace = log;

  // Plays the installed preview: its first clip runs on a proxy with a default input space, while
  // the second is just as the user has it.
  auto interpretation = user;
  interpretation.tracks[0].clips[0].source = MediaReference(std::nullopt, "/cache/proxy.mov", std::nullopt);
  interpretation.tracks[0].clips[0].compositor.color.inputSpace = InputColorSpace{};
  auto sameFile = user;  // installed without proxies, with an older input space on the second clip
  sameFile.tracks[0].clips[1].compositor.color.inputSpace = log;

  // A clip counts as substituted when its installed source differs from the user's. The first clip
  // therefore keeps the proxy and its input space, and the second comes from the user's project.
  const auto payload = PlaybackController::patchPayload(user, interpretation);
  EXPECT_EQ(std::as_const(payload.tracks[0].clips)[0].source.lastKnownPath, "/cache/proxy.mov");
  EXPECT_EQ(std::as_const(payload.tracks[0].clips)[0].compositor.color.inputSpace, InputColorSpace{});
  EXPECT_EQ(std::as_const(payload.tracks[0].clips)[1], std::as_const(user.tracks[0].clips)[1]);
  // Here the files match, so the older input space installed on the second clip gives way to the
  // user's.
  EXPECT_EQ(PlaybackController::patchPayload(user, sameFile), user);
}

}  // namespace
}  // namespace tamrin

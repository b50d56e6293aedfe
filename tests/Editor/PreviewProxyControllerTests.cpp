#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>

#include "Editor/PreviewProxyController.h"
#include "Platform/Concurrency/ManualMainActor.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

using URL = std::filesystem::path;
using Phase = PreviewProxyJobStatus::Phase;
using Profile = ProxyService::VideoSourceProfile;

class FakeHost : public PreviewProxyHost {
 public:
  VideoProject current;
  std::unique_ptr<PlaybackController> player;  // made on first use, once the main actor is installed
  std::optional<std::string> status;
  std::vector<std::optional<std::string>> posted;

  const VideoProject& project() const override { return current; }
  PlaybackController& playback() override {
    if (!player) player = std::make_unique<PlaybackController>();
    return *player;
  }
  const std::optional<std::string>& statusMessage() const override { return status; }
  void setStatusMessage(std::optional<std::string> message) override {
    status = message;
    posted.push_back(std::move(message));
  }
};

// The controller against scripted proxy services on a manual main actor: keys are the
// sources' paths, sources named "light…" are light, builds of sources in `failing` fail.
class PreviewProxyControllerTest : public ::testing::Test {
 protected:
  PreviewProxyControllerTest() {
    platform::MainActor::setShared(&actor);
    controller.host = &host;
  }
  ~PreviewProxyControllerTest() override { platform::MainActor::setShared(nullptr); }

  PreviewProxyController::Services services() {
    PreviewProxyController::Services s;
    s.cacheKey = [](const VideoClip& clip, DeliveryTarget) { return std::optional<std::string>(clip.source.lastKnownPath); };
    s.proxyURLIfReady = [this](const VideoClip& clip, DeliveryTarget) -> std::optional<URL> {
      if (ready.count(clip.source.lastKnownPath)) return URL(clip.source.lastKnownPath + ".proxy");
      return std::nullopt;
    };
    s.profile = [this](const URL& url) -> std::optional<Profile> {
      ++probes;
      Profile profile;
      profile.bitDepth = url.filename().string().rfind("light", 0) == 0 ? 8 : 10;
      return profile;
    };
    s.generationPlan = [](DeliveryTarget, const Profile&) { return ProxyService::GenerationPlan::sdrRec709; };
    s.ensureProxy = [this](VideoClip clip, DeliveryTarget) { return build(this, std::move(clip)); };
    s.reveal = [this](const URL& url) { revealed.push_back(url); };
    s.flush = [this](PlaybackController&) { ++flushes; };
    s.holdBuilds = [this] {
      ++holds;
      return std::shared_ptr<void>(this, [](PreviewProxyControllerTest* test) { --test->holds; });
    };
    return s;
  }

  static platform::Task<std::optional<URL>> build(PreviewProxyControllerTest* test, VideoClip clip) {
    const auto name = URL(clip.source.lastKnownPath).filename().string();
    test->built.push_back(name);
    if (test->onBuild) test->onBuild();
    co_await platform::continueOn(platform::WorkerPool::shared());
    if (test->failing.count(name)) co_return std::nullopt;
    co_return URL(clip.source.lastKnownPath + ".proxy");
  }

  URL source(const std::string& name) {
    const auto path = dir / name;
    std::ofstream(path) << "media";
    return path;
  }
  VideoClip clip(const std::string& name, double start, double end) {
    return VideoClip(platform::UUID::random(), MediaReference(std::nullopt, source(name).string()),
                     platform::kCMTimeZero, platform::CMTimeMakeWithSeconds(end - start, 600),
                     platform::CMTimeMakeWithSeconds(start, 600));
  }
  void setClips(std::vector<VideoClip> clips, VideoTrack::Kind kind = VideoTrack::Kind::video) {
    VideoTrack track;
    track.kind = kind;
    track.clips = SharedValueList<VideoClip>(std::move(clips));
    host.current.tracks = {track};
  }
  void scan() {
    controller.ensurePreviewProxies();
    ASSERT_TRUE(actor.runUntil([&] { return !controller.isScanRunning(); }));
  }

  test::TempDir dir{"proxy-controller"};
  platform::ManualMainActor actor;
  FakeHost host;
  std::set<std::string> ready;
  std::set<std::string> failing;
  std::vector<std::string> built;
  std::vector<URL> revealed;
  std::function<void()> onBuild;
  int probes = 0;
  int flushes = 0;
  int holds = 0;  // of the builds' pause, held now
  PreviewProxyController controller{services()};
};

TEST_F(PreviewProxyControllerTest, BuildsNearestThePlayheadFirstAndReportsEachStep) {
  setClips({clip("C.mov", 20, 25), clip("B.mov", 0, 11), clip("A.mov", 10, 15)});
  host.playback().currentTime.set(platform::CMTimeMakeWithSeconds(12, 600));
  std::vector<bool> building;
  auto watch = controller.isBuildingPreviewProxy.subscribe([&](const bool& value) { building.push_back(value); });
  failing = {"B.mov"};
  scan();

  EXPECT_EQ(built, (std::vector<std::string>{"A.mov", "B.mov", "C.mov"}));
  EXPECT_EQ(host.posted, (std::vector<std::optional<std::string>>{
                             "Preview proxy 1/3…", "Preview proxy 2/3…", "Preview proxy 3/3…",
                             "Preview proxy failed for B.mov. Playback uses the original; retry or reveal the source."}));
  const auto status = controller.jobStatus.value();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->phase, Phase::failed);
  EXPECT_EQ(status->completedFiles, 3);
  EXPECT_EQ(status->totalFiles, 3);
  EXPECT_EQ(status->failedURLs, std::vector<URL>{dir / "B.mov"});
  EXPECT_EQ(status->currentFileName, std::nullopt);
  EXPECT_EQ(flushes, 2);
  EXPECT_EQ(building.back(), false);
  EXPECT_NE(std::find(building.begin(), building.end(), true), building.end());

  controller.revealFailedPreviewProxySource();
  EXPECT_EQ(revealed, std::vector<URL>{dir / "B.mov"});
  built.clear();
  failing.clear();
  controller.retryFailedPreviewProxies();
  ASSERT_TRUE(actor.runUntil([&] { return !controller.isScanRunning(); }));
  EXPECT_EQ(built, (std::vector<std::string>{"A.mov", "B.mov", "C.mov"})) << "a failed clip is built again";
  EXPECT_EQ(controller.jobStatus.value()->phase, Phase::completed);
}

TEST_F(PreviewProxyControllerTest, OneBuildShowsItsTextAndClearsOnlyItsOwn) {
  setClips({clip("A.mov", 0, 5), clip("A.mov", 5, 10)});  // one source: one build
  scan();
  EXPECT_EQ(built, std::vector<std::string>{"A.mov"});
  EXPECT_EQ(host.posted, (std::vector<std::optional<std::string>>{"Building preview proxy…", std::nullopt}));
  EXPECT_EQ(controller.jobStatus.value(), (PreviewProxyJobStatus{Phase::completed, 1, 1, std::nullopt, {}}));

  host.posted.clear();
  onBuild = [this] { host.setStatusMessage("Exported"); };
  setClips({clip("B.mov", 0, 5)});
  scan();
  EXPECT_EQ(host.status, "Exported") << "another feature's text stays";
}

// Playback comes first: from play to stop the builds stand still (held from the first build when
// the preview already plays), and a scan that has ended holds nothing however the preview plays.
TEST_F(PreviewProxyControllerTest, BuildsStandStillWhileThePreviewPlays) {
  setClips({clip("A.mov", 0, 5), clip("B.mov", 6, 10)});
  auto& playing = host.playback().isPlaying;
  playing.set(true);
  std::vector<int> held;  // as each build starts, and once the preview stopped or played again
  onBuild = [&] {
    held.push_back(holds);
    playing.set(built.size() == 2);
    held.push_back(holds);
    EXPECT_EQ(controller.holdsBuildsForPlayback(), playing.value());
  };
  scan();
  EXPECT_EQ(held, (std::vector<int>{1, 0, 0, 1}));
  EXPECT_EQ(holds, 0) << "the scan is over";
  EXPECT_FALSE(controller.holdsBuildsForPlayback());
  playing.set(false);
  playing.set(true);
  EXPECT_EQ(holds, 0);
}

TEST_F(PreviewProxyControllerTest, LightOrReadySourcesBuildNothingAndAreProbedOnce) {
  ready = {(dir / "A.mov").string()};
  setClips({clip("A.mov", 0, 5), clip("light.mov", 5, 10)});
  std::vector<bool> building;
  auto watch = controller.isBuildingPreviewProxy.subscribe([&](const bool& value) { building.push_back(value); });
  scan();
  scan();
  EXPECT_TRUE(built.empty());
  EXPECT_EQ(probes, 1) << "the ready source is never probed, the light one once";
  EXPECT_EQ(controller.jobStatus.value(), std::nullopt);
  EXPECT_EQ(std::find(building.begin(), building.end(), true), building.end());
}

TEST_F(PreviewProxyControllerTest, RequestsDuringAScanFoldIntoOneFollowUp) {
  setClips({clip("A.mov", 0, 5)});
  failing = {"A.mov"};
  onBuild = [this] {
    if (built.size() > 1) return;
    for (int i = 0; i < 3; ++i) controller.ensurePreviewProxies();
  };
  controller.ensurePreviewProxies();
  ASSERT_TRUE(actor.runUntil([&] { return built.size() == 2 && !controller.isScanRunning(); }));
  actor.runUntilIdle();
  EXPECT_EQ(built.size(), 2u);
}

TEST_F(PreviewProxyControllerTest, AFailedSourceThatNoLongerResolvesIsNamedByItsLastPath) {
  setClips({clip("A.mov", 0, 5)});
  scan();  // probed and remembered as heavy
  std::filesystem::remove(dir / "A.mov");
  failing = {"A.mov"};
  scan();
  const auto status = controller.jobStatus.value();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->phase, Phase::failed);
  EXPECT_EQ(status->failedURLs, std::vector<URL>{dir / "A.mov"});
}

TEST_F(PreviewProxyControllerTest, NothingHappensWithoutVideoClipsAndRetryOrRevealWithoutFailures) {
  setClips({clip("A.mov", 0, 5)}, VideoTrack::Kind::audio);
  controller.ensurePreviewProxies();
  EXPECT_FALSE(controller.isScanRunning());
  EXPECT_EQ(controller.jobStatus.value(), std::nullopt);
  controller.retryFailedPreviewProxies();
  controller.revealFailedPreviewProxySource();
  EXPECT_FALSE(controller.isScanRunning());
  EXPECT_TRUE(revealed.empty());

  setClips({clip("A.mov", 0, 5)});
  scan();
  controller.retryFailedPreviewProxies();  // completed: nothing to retry
  EXPECT_FALSE(controller.isScanRunning());
}

TEST(PreviewProxyControllerRules, ScanStepsAndTimelineDistance) {
  using Step = PreviewProxyController::ProxyScanStep;
  EXPECT_EQ(PreviewProxyController::proxyScanStep(true, std::nullopt), Step::skip);
  EXPECT_EQ(PreviewProxyController::proxyScanStep(true, true), Step::skip);
  EXPECT_EQ(PreviewProxyController::proxyScanStep(false, std::nullopt), Step::probe);
  EXPECT_EQ(PreviewProxyController::proxyScanStep(false, true), Step::rebuild);
  EXPECT_EQ(PreviewProxyController::proxyScanStep(false, false), Step::skip);

  const VideoClip span(platform::UUID::random(), MediaReference(), platform::kCMTimeZero,
                       platform::CMTimeMakeWithSeconds(5, 600), platform::CMTimeMakeWithSeconds(10, 600));
  for (const auto& [t, distance] : std::vector<std::pair<double, double>>{{12, 0}, {10, 0}, {15, 0}, {8, 2}, {20, 5}}) {
    EXPECT_DOUBLE_EQ(PreviewProxyController::timelineDistance(span, t), distance) << t;
  }
}

}  // namespace
}  // namespace tamrin

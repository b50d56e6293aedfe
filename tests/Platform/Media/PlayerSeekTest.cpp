// The player's seeks as a held arrow key or a dragged playhead issues them, back to back; and J
// straight after a seek. The clip's picture names its frame.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "Platform/Concurrency/ManualMainActor.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/MutableComposition.h"
#include "Platform/Media/Player.h"
#include "Platform/Media/VideoComposition.h"
#include "Support/BGRAPixels.h"
#include "Support/MediaFixtures.h"

namespace platform {
namespace {

constexpr int kFrames = 60;

// What the test holds of the compositors. The first one made (the first run's) composes its
// first frame and holds the others, so nothing but its reader holds it once they are all asked
// for, and its teardown then waits until the test lets it go, as decoders and frame pools take
// their time to go on a busy machine. While `framesHeld`, the others made before the
// `heldBefore`-th hold their frames too, once they have composed `composedBeforeHolding` more.
struct Compositing {
  std::mutex mutex;
  std::condition_variable changed;
  int made = 0;
  int firstAsked = 0;  // frames the first one was asked for
  bool entered = false, ended = false, released = false;
  bool framesHeld = false;
  int heldBefore = INT_MAX;
  int composedBeforeHolding = 0;
  std::vector<std::shared_ptr<AsynchronousVideoCompositionRequest>> waiting;
};

// Passes the picture through; the `number`-th made.
class HeldCompositor : public CustomVideoCompositor {
 public:
  HeldCompositor(Compositing& compositing, int number)
      : compositing_(compositing), number_(number), first_(number == 1) {}
  ~HeldCompositor() override {
    if (!first_) return;
    std::unique_lock lock(compositing_.mutex);
    compositing_.entered = true;
    compositing_.changed.notify_all();
    // The bound only ends a player that waits for this (a fault) instead of hanging the test.
    compositing_.changed.wait_for(lock, std::chrono::seconds(10), [&] { return compositing_.released; });
    compositing_.ended = true;
  }
  PixelBufferAttributes sourcePixelBufferAttributes() const override { return {kCVPixelFormatType_32BGRA, {}, {}, {}}; }
  PixelBufferAttributes requiredPixelBufferAttributesForRenderContext() const override {
    return {kCVPixelFormatType_32BGRA, {}, {}, {}};
  }
  void startRequest(std::shared_ptr<AsynchronousVideoCompositionRequest> request) override {
    {
      std::lock_guard lock(compositing_.mutex);
      if (first_) ++compositing_.firstAsked;
      bool holds = first_ ? CMTimeCompare(request->compositionTime(), kCMTimeZero) != 0
                          : compositing_.framesHeld && number_ < compositing_.heldBefore;
      if (holds && !first_ && compositing_.composedBeforeHolding > 0) {
        --compositing_.composedBeforeHolding;
        holds = false;
      }
      if (holds) return compositing_.waiting.push_back(std::move(request));
    }
    finish(*request);
  }
  static void finish(AsynchronousVideoCompositionRequest& request) {
    request.finishWithComposedVideoFrame(request.sourceFrameByTrackID(request.sourceTrackIDs().front()));
  }

 private:
  Compositing& compositing_;
  int number_;
  bool first_;
};

class PlayerSeekTest : public ::testing::Test {
 protected:
  PlayerSeekTest() : actor(clock) {
    item = itemOf(tamrin::test::countingClip("64:64", kFrames, "-c:v libx264 -qp 0 -g 60"), kFrames);
    player = std::make_unique<Player>(Player::Configuration{nullptr, &clock, &actor, 8});
  }
  // The clip's first `frames` frames alone, composed by the test's compositors.
  std::shared_ptr<PlayerItem> itemOf(const std::filesystem::path& clip, int frames) {
    asset = Asset::make(clip);
    auto composition = MutableComposition::make();
    composition->addMutableTrack(kCMMediaType_Video, 0)
        ->insertTimeRange(CMTimeRangeMake(kCMTimeZero, CMTimeMake(frames, 30)),
                          asset->loadTracks(kCMMediaType_Video).at(0), kCMTimeZero);
    auto video = std::make_shared<VideoComposition>();
    video->customVideoCompositorClass = CustomVideoCompositorClass{"held", [this] {
      std::lock_guard lock(compositing.mutex);
      return std::make_shared<HeldCompositor>(compositing, ++compositing.made);
    }};
    video->frameDuration = CMTimeMake(1, 30);
    video->renderSize = CGSize{64, 64};
    auto instruction = std::make_shared<VideoCompositionInstruction>();
    instruction->timeRange = CMTimeRangeMake(kCMTimeZero, CMTimeMake(frames, 30));
    video->instructions.push_back(instruction);
    auto made = PlayerItem::make(composition);
    made->setVideoComposition(video);
    return made;
  }
  ~PlayerSeekTest() override {
    letTheTeardownGo();
    holdFrames(false);
    player.reset();
    actor.runUntilIdle();
  }

  bool shows(int frame) const {
    const auto shown = player->videoOutput()->latestFrame();
    return shown.buffer && CMTimeCompare(shown.time, CMTimeMake(frame, 30)) == 0;
  }
  bool waitFor(const std::function<bool()>& done) { return actor.runUntil(done, std::chrono::seconds(60)); }
  // Seeks to `frame`; its completion's `finished` lands in `completed`.
  void seek(int frame) {
    player->seek(CMTimeMake(frame, 30), kCMTimeZero, kCMTimeZero,
                 [this, frame](bool finished) { completed.emplace_back(frame, finished); });
  }
  template <class Value>
  Value read(Value Compositing::*member) {
    std::lock_guard lock(compositing.mutex);
    return compositing.*member;
  }
  void letTheTeardownGo() {
    std::lock_guard lock(compositing.mutex);
    compositing.released = true;
    compositing.changed.notify_all();
  }
  // Holding no longer, the frames held so far are composed at once.
  void holdFrames(bool held, int composedFirst = 0) {
    std::vector<std::shared_ptr<AsynchronousVideoCompositionRequest>> waiting;
    {
      std::lock_guard lock(compositing.mutex);
      compositing.framesHeld = held;
      compositing.heldBefore = INT_MAX;
      compositing.composedBeforeHolding = composedFirst;
      if (!held) waiting.swap(compositing.waiting);
    }
    for (const auto& request : waiting) HeldCompositor::finish(*request);
  }

  // The compositors made from now on compose their frames, held or not.
  void composeFromTheNextCompositor() {
    std::lock_guard lock(compositing.mutex);
    compositing.heldBefore = compositing.made + 1;
  }
  // The frames presented from now on land in `presented`.
  void recordPresented() {
    player->setPresentationObserver([this](const CMTime& time, const CMTime&) {
      std::lock_guard lock(presentedMutex);
      presented.push_back(static_cast<int>(std::lround(CMTimeGetSeconds(time) * 30)));
    });
  }
  std::vector<int> presentedFrames() {
    std::lock_guard lock(presentedMutex);
    return presented;
  }

  ManualClock clock;
  ManualMainActor actor;
  Compositing compositing;
  std::mutex presentedMutex;
  std::vector<int> presented;
  std::shared_ptr<Asset> asset;
  std::shared_ptr<PlayerItem> item;
  std::unique_ptr<Player> player;
  std::vector<std::pair<int, bool>> completed;
};

// Each seek replaces the one before at once, even while the run it replaced still lets go of its
// decoders: a held arrow key's seeks never queue behind the runs they replace. Only the last
// of seeks issued back to back lands; the others report that they did not finish.
TEST_F(PlayerSeekTest, ASeekReplacesTheOneBeforeWithoutWaitingForItsRunToLetGo) {
  player->replaceCurrentItem(item);
  // The first run has shown its frame and asked for every other.
  ASSERT_TRUE(waitFor([&] { return shows(0) && read(&Compositing::firstAsked) == kFrames; }));

  // Its teardown holds while the next two seeks replace it and the run after it.
  seek(10);
  EXPECT_FALSE(read(&Compositing::ended)) << "the seek waited for the run it replaced";
  ASSERT_TRUE(waitFor([&] { return shows(10) && read(&Compositing::entered); }));
  seek(20);
  EXPECT_FALSE(read(&Compositing::ended)) << "the seek waited for a run replaced before";
  ASSERT_TRUE(waitFor([&] { return shows(20) && completed.size() == 2; }));
  EXPECT_FALSE(read(&Compositing::ended));
  EXPECT_EQ(completed, (std::vector<std::pair<int, bool>>{{10, true}, {20, true}}));
  letTheTeardownGo();

  // Seeks asked for while one is read, as a dragged playhead asks them: the one being read shows
  // its frame on the way, then the last one shows its own; those between are replaced while
  // pending. Every seek but the last reports that it did not finish.
  completed.clear();
  holdFrames(true);
  recordPresented();
  for (int frame = 21; frame <= 45; ++frame) seek(frame);
  holdFrames(false);
  ASSERT_TRUE(waitFor([&] { return completed.size() == 25 && shows(45); }));
  std::vector<std::pair<int, bool>> expected;
  for (int frame = 21; frame <= 45; ++frame) expected.emplace_back(frame, frame == 45);
  EXPECT_EQ(completed, expected);
  EXPECT_EQ(tamrin::test::countedFrameOf(tamrin::test::BGRAPixels(player->videoOutput()->latestFrame().buffer)), 45);
  EXPECT_EQ(presentedFrames(), (std::vector<int>{21, 45}));
}

// A seek still read after half a second keeps the next one waiting no longer: the next one is
// read at once, and the slow one's frame never shows. Play asked for while the next one waits
// starts at its time, not at the slow one's.
TEST_F(PlayerSeekTest, ASeekWaitsForTheOneBeforeOnlyWhileThatOneIsQuick) {
  player->replaceCurrentItem(item);
  ASSERT_TRUE(waitFor([&] { return shows(0); }));
  letTheTeardownGo();
  recordPresented();
  for (const bool plays : {false, true}) {
    SCOPED_TRACE(plays ? "play asked for" : "half a second passes");
    const int slow = plays ? 25 : 20, next = slow + 20;
    holdFrames(true);
    const int made = read(&Compositing::made);
    seek(slow);
    ASSERT_TRUE(waitFor([&] { return read(&Compositing::made) > made; }));
    composeFromTheNextCompositor();
    seek(next);
    actor.runUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_FALSE(shows(next)) << "the seek being read was let go at once";
    if (plays) {
      player->setRate(1);
    } else {
      clock.advance(std::chrono::milliseconds(500));
    }
    ASSERT_TRUE(waitFor([&] { return shows(next); }));
    player->setRate(0);
    holdFrames(false);
    actor.runUntil([] { return false; }, std::chrono::milliseconds(50));
    for (const int frame : presentedFrames()) EXPECT_NE(frame, slow);
  }
}

// J on the frame a seek showed: the clock runs as soon as the frame below is composed, not once
// a whole window of frames below it is. The seek's key-frame interval is kept decoded (its key
// frame lies over 3 s below), so composing is all the frames below wait for.
TEST_F(PlayerSeekTest, JAfterASeekRunsOnceTheFrameBelowAloneIsComposed) {
  constexpr int kLong = 120;
  item = itemOf(tamrin::test::countingClip("64:64", kLong, "-c:v libx264 -qp 0 -g 120 -sc_threshold 0"), kLong);
  player->replaceCurrentItem(item);
  ASSERT_TRUE(waitFor([&] { return shows(0); }));
  letTheTeardownGo();
  seek(kLong - 1);
  ASSERT_TRUE(waitFor([&] { return shows(kLong - 1); }));

  // The backward run composes its first frame (the one on screen) and one more; the rest wait.
  holdFrames(true, 2);
  player->setRate(-1);
  ASSERT_TRUE(actor.runUntil([&] { return player->timeControlStatus() == Player::TimeControlStatus::playing; },
                             std::chrono::seconds(10)))
      << "the clock waited for more frames than the one below the first";
  clock.advance(std::chrono::milliseconds(34));
  ASSERT_TRUE(waitFor([&] { return shows(kLong - 2); }));
  EXPECT_EQ(tamrin::test::countedFrameOf(tamrin::test::BGRAPixels(player->videoOutput()->latestFrame().buffer)),
            kLong - 2);
  player->setRate(0);
  holdFrames(false);
}

}  // namespace
}  // namespace platform

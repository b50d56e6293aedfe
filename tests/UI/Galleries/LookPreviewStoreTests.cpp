// The look preview store on the built-in looks and a user folder of real files: a 17-point cube,
// a 1D cube and a FIFO named like a cube, rendered by the colour core on the worker pool.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "Engine/Color/LUTAccessPolicy.h"
#include "Engine/Color/LUTLibrary.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "Support/MediaFixtures.h"
#include "UI/Galleries/LookPreviewStore.h"
#include "UI/Panels/PanelsFixture.h"

namespace tamrin::test {
namespace {

namespace fs = std::filesystem;

class LookPreviewStoreTest : public PanelsFixture {
 protected:
  // The user's folder: one cube that renders, one 1D table and a FIFO named like a cube.
  std::vector<LUTEntry> userFolder() {
    writeFile("looks/Seventeen.cube", halvedRed(17));
    writeFile("looks/Line.cube", cubeText(8, true));
    const auto fifo = home / "looks" / "x.cube";
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // As the folder panel does: the user's choice makes the folder readable for looks.
    LUTAccessPolicy::grantFolder(home / "looks");
    return LUTLibrary::scan(home / "looks");
  }
  // A cube that halves red and keeps green and blue.
  static std::string halvedRed(int size) {
    std::string text = "LUT_3D_SIZE " + std::to_string(size) + "\n";
    for (int i = 0; i < size * size * size; ++i) {
      const double r = (i % size) / double(size - 1), g = (i / size % size) / double(size - 1),
                   b = (i / size / size) / double(size - 1);
      text += std::to_string(r / 2) + " " + std::to_string(g) + " " + std::to_string(b) + "\n";
    }
    return text;
  }
  std::vector<LUTEntry> everyLook() {
    auto looks = LUTLibrary::builtIn();
    const auto user = userFolder();
    looks.insert(looks.end(), user.begin(), user.end());
    return looks;
  }
};

TEST_F(LookPreviewStoreTest, RendersEveryValidLookFromTheChartAndSkipsTheInvalidFiles) {
  LookPreviewStore store;
  LookPreviewIdentity identity;
  identity.looks = everyLook();
  ASSERT_EQ(identity.looks.size(), 14u);
  store.refresh(identity);
  EXPECT_TRUE(store.tiles->empty());
  settle();

  // Eleven built-in looks and the one real cube; the 1D table and the FIFO get none (and the FIFO
  // held up no worker: the refresh came back).
  EXPECT_EQ(store.tiles->size(), 12u);
  EXPECT_TRUE(store.tiles->count((home / "looks" / "Seventeen.cube").string()));
  EXPECT_FALSE(store.tiles->count((home / "looks" / "Line.cube").string()));
  EXPECT_FALSE(store.tiles->count((home / "looks" / "x.cube").string()));
  const auto chart = LookPreviewRenderer::referenceChart(160, 90);
  for (const auto& [path, tile] : *store.tiles) {
    EXPECT_EQ(tile->width, 160) << path;
    EXPECT_EQ(tile->height, 90) << path;
  }
  // The user's cube halves red (the first bar, a warm brown) and keeps green; a built-in look
  // changes the chart too.
  const auto halved = store.tiles->at((home / "looks" / "Seventeen.cube").string())->pixel(0, 0);
  EXPECT_LT(halved[0], chart.pixel(0, 0)[0] - 0.15);
  EXPECT_NEAR(halved[1], chart.pixel(0, 0)[1], 0.05);
  const auto teal = *LUTLibrary::builtInEntry("Cinematic Teal-Orange");
  EXPECT_NE(*store.tiles->at(teal.url.string()), chart);
}

TEST_F(LookPreviewStoreTest, AClipFrameFeedsTheTilesAndAnUnreadableSourceFallsBackToTheChart) {
  LookPreviewStore store;
  LookPreviewIdentity identity;
  identity.looks = {*LUTLibrary::builtInEntry("Cinematic Teal-Orange")};
  identity.sourceURL = mediaFixture(MediaFixture::h264BFrames);
  identity.time = platform::CMTimeMake(1, 2);
  store.refresh(identity);
  settle();
  ASSERT_EQ(store.tiles->size(), 1u);
  // 320 × 240 fitted into 160 pixels.
  EXPECT_EQ(store.tiles->begin()->second->width, 160);
  EXPECT_EQ(store.tiles->begin()->second->height, 120);

  identity.sourceURL = home / "gone.mp4";
  store.refresh(identity);
  settle();
  ASSERT_EQ(store.tiles->size(), 1u);
  EXPECT_EQ(store.tiles->begin()->second->height, 90);
}

// A renderer that marks each tile with the red of its input space and holds the S-Log3 renders
// until the test lets them go.
struct HeldRenderer {
  std::mutex mutex;
  std::condition_variable released;
  bool open = false;
  std::atomic<int> calls{0};

  LookPreviewStore::Services services() {
    auto services = LookPreviewStore::Services::standard();
    services.tile = [this](const LookBitmap& source, const fs::path&, const InputColorSpace& space) {
      ++calls;
      if (space.kind == InputColorSpace::Kind::slog3) {
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return open; });
      }
      LookBitmap marked = source;
      marked.rgba[0] = space.kind == InputColorSpace::Kind::slog3 ? 1 : 2;
      return std::optional<LookBitmap>(marked);
    };
    return services;
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    released.notify_all();
  }
};

TEST_F(LookPreviewStoreTest, OfTwoQuickRefreshesOnlyTheSecondPublishesEvenWhenTheFirstEndsLast) {
  HeldRenderer renderer;
  // The held tiles stop a thread each, so the store gets a pool with a thread to spare over them
  // all: on the shared one (two threads on a two-CPU machine) the second refresh would find none.
  platform::WorkerPool workers(LUTLibrary::builtIn().size() + 2, "held-look-tiles");
  const struct Release {
    HeldRenderer& renderer;
    ~Release() { renderer.release(); }  // before the pool joins its threads
  } releaseAtTheEnd{renderer};
  LookPreviewStore store(renderer.services(), platform::MainActor::shared(), workers);
  std::vector<std::uint8_t> published;
  auto watching = store.tiles.subscribe([&](const LookPreviewStore::Tiles& tiles) {
    for (const auto& [path, tile] : tiles) published.push_back(tile->rgba[0]);
  });
  LookPreviewIdentity first;
  first.looks = LUTLibrary::builtIn();
  first.inputSpace = InputColorSpace::slog3();
  LookPreviewIdentity second = first;
  second.inputSpace = InputColorSpace::rec709();
  store.refresh(first);
  store.refresh(second);
  ASSERT_TRUE(waitUntil([&] { return !store.tiles->empty(); }));
  renderer.release();
  settle();

  ASSERT_EQ(store.tiles->size(), 11u);
  EXPECT_EQ(published, std::vector<std::uint8_t>(11, 2));
  EXPECT_EQ(store.generation(), 2u);
}

TEST_F(LookPreviewStoreTest, AnHDRIdentityShowsThePlainFrameAndRendersNoLook) {
  HeldRenderer renderer;
  LookPreviewStore store(renderer.services());
  LookPreviewIdentity identity;
  identity.looks = everyLook();
  identity.isHDR = true;
  int changes = 0;
  auto watching = store.tiles.subscribe([&](const LookPreviewStore::Tiles&) { ++changes; });
  store.refresh(identity);
  settle();
  EXPECT_EQ(renderer.calls.load(), 0);
  ASSERT_EQ(store.tiles->size(), 12u);
  const auto chart = LookPreviewRenderer::referenceChart(160, 90);
  for (const auto& [path, tile] : *store.tiles) EXPECT_EQ(*tile, chart) << path;
  // The emptying, then one change per valid look.
  EXPECT_EQ(changes, 13);
}

TEST_F(LookPreviewStoreTest, IdentitiesCompareTimesByValueAndLogSpacesByPath) {
  LookPreviewIdentity a;
  a.time = platform::CMTimeMake(600, 600);
  LookPreviewIdentity b = a;
  b.time = platform::CMTimeMake(1000, 1000);
  EXPECT_EQ(a, b);
  b.sourceURL = "/media/a.mov";
  EXPECT_NE(a, b);
  a.sourceURL = b.sourceURL;
  a.inputSpace = InputColorSpace::logWithInputLUT("/luts/one.cube");
  b.inputSpace = InputColorSpace::logWithInputLUT("/luts/two.cube");
  EXPECT_NE(a, b);
  b.inputSpace = a.inputSpace;
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace tamrin::test

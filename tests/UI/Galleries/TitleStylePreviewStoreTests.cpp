// The title style preview store: debounce on the main actor's clock, cancellation of the one
// pending render, the bounded cache, and the request's rounding.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>

#include "UI/Galleries/TitleStylePreviewStore.h"
#include "UI/Panels/PanelsFixture.h"

namespace tamrin::test {
namespace {

using namespace std::chrono_literals;

// Styles that differ only by name.
std::vector<TitleStyle> stylesNamed(const std::string& prefix, int count) {
  // The names run from prefix0 upwards, so one prefix gives distinct names within a call and two
  // prefixes never overlap.
  std::vector<TitleStyle> styles;
  for (int i = 0; i < count; ++i) styles.push_back(TitleStyle{prefix + std::to_string(i)});
  return styles;
}

class TitleStylePreviewStoreTest : public PanelsFixture {
 protected:
  ~TitleStylePreviewStoreTest() override {
    // Every debounce still waiting comes due, so no render outlives the test's actor.
    actor.advance(1s);
    settleBackgroundWork(actor);
  }
  // A renderer that records what it drew and gives nothing for styles named "blank…".
  TitleStylePreviewWork::Renderer recording() {
    // The closure writes into the fixture, so no render may run once the fixture's members are
    // gone; the destructor settles the background work for that reason.
    return [this](const TitleStyle& style, const TitleStylePreviewRequest& request) -> TitleStylePreviewWork::Image {
      {
        // Drawing happens in background work, so the record is guarded. The tests read it without
        // the lock, but only after settling that work.
        std::lock_guard lock(mutex);
        drawn.emplace_back(style.name, request.text);
      }
      // A match at position 0 means the name starts with "blank". The call has already been
      // recorded by then, so a render that gives nothing still counts as drawn.
      if (style.name.rfind("blank", 0) == 0) return nullptr;
      return platform::PixelBuffer::create(platform::kCVPixelFormatType_32BGRA, 2, 2);
    };
  }
  // Text and project width are the only parts that vary; the tile size and the project height of
  // 1080 stay fixed, so requests differ just where a test wants them to.
  TitleStylePreviewRequest request(const std::string& text, std::int64_t projectWidth = 1920) const {
    return TitleStylePreviewRequest::make(text, {254, 143}, projectWidth, 1080);
  }
  // Lets a waiting render come due and then finish. Advancing the clock alone would start it
  // without making its result visible to the test.
  void runRender() {
    actor.advance(std::chrono::nanoseconds(TitleStylePreviewWork::debounceNanoseconds));
    settleBackgroundWork(actor);
  }

  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> drawn;
};

TEST(TitleStylePreviewRequestTest, TileSidesAreRoundedAndBounded) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    platform::CGSize size;
    std::int64_t width, height;
  };
  // Halves round up, 123.5 to 124 and 2.5 to 3, and 0.4 falls to 0. Sides above 100'000 are cut to
  // that bound, while negative, NaN and infinite sides all become 0.
  for (const auto& c : std::vector<Case>{{{0, 0}, 0, 0},
                                          {{123.5, 0.4}, 124, 0},
                                          {{250'000, 250'000}, 100'000, 100'000},
                                          {{nan, inf}, 0, 0},
                                          {{-3, 2.5}, 0, 3}}) {
    const auto made = TitleStylePreviewRequest::make("Hi", c.size, 1920, 1080);
    EXPECT_EQ(made.width, c.width) << c.size.width;
    EXPECT_EQ(made.height, c.height) << c.size.height;
    EXPECT_EQ(made.projectWidth, 1920);
  }
}

// The second refresh comes at 100 ms and restarts the wait, so at 200 ms nothing has been drawn.
// Only after another full debounce do the three styles render, all with the later text.
TEST_F(TitleStylePreviewStoreTest, OfTwoRefreshesWithinTheDebounceOnlyTheSecondRenders) {
  TitleStylePreviewStore store(recording());
  const auto styles = stylesNamed("s", 3);
  const auto first = store.refresh(request("Hel"), styles);
  actor.advance(100ms);
  const auto second = store.refresh(request("Hello"), styles);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->isCancelled());
  EXPECT_FALSE(second->isCancelled());
  actor.advance(100ms);  // the first's wait is over, the second's is not
  settleBackgroundWork(actor);
  EXPECT_TRUE(drawn.empty());
  EXPECT_TRUE(store.tiles->empty());
  runRender();
  EXPECT_EQ(drawn.size(), 3u);
  for (const auto& [style, text] : drawn) EXPECT_EQ(text, "Hello");
  EXPECT_EQ(store.tiles->size(), 3u);
  EXPECT_EQ(store.cachedTileCount(), 3u);

  // Everything cached: published at once, nothing started, the pending render cancelled.
  const auto third = store.refresh(request("Hel"), styles);
  ASSERT_TRUE(third);
  // No handle comes back because there is nothing to render, and the store has no pending work
  // left either.
  const auto cached = store.refresh(request("Hello"), styles);
  EXPECT_FALSE(cached);
  EXPECT_FALSE(store.pending());
  EXPECT_TRUE(third->isCancelled());
  runRender();
  // Still the three drawings from before: the cancelled render for "Hel" never reached the
  // renderer, although its wait would have ended by now.
  EXPECT_EQ(drawn.size(), 3u);
}

TEST_F(TitleStylePreviewStoreTest, ARenderThatGivesNothingKeepsTheOldPictureAndIsTriedAgain) {
  TitleStylePreviewStore store(recording());
  std::vector<TitleStyle> styles = {TitleStyle{"one"}, TitleStyle{"blank"}};
  // A debounce of 0 lets the render run on settling alone, without moving the clock.
  store.refresh(request("A"), styles, 0);
  settleBackgroundWork(actor);
  EXPECT_EQ(store.cachedTileCount(), 1u);
  EXPECT_EQ(store.tiles->count("blank"), 0u);
  store.refresh(request("A"), styles, 0);
  settleBackgroundWork(actor);
  // Only the missing style was drawn again.
  EXPECT_EQ(drawn.size(), 3u);
  EXPECT_EQ(drawn.back().first, "blank");
}

TEST_F(TitleStylePreviewStoreTest, TheCacheIsDroppedWholeWhenAnAdoptionWouldPassItsLimit) {
  struct Case {
    int more;
    std::size_t cached;
  };
  // Starting from 90 cached tiles, 12 more would make 102, which is over the limit, so the old
  // entries go and only the 12 new ones remain. Six more make 96, which still fits, and all are
  // kept.
  for (const auto& c : std::vector<Case>{{12, 12}, {6, 96}}) {
    TitleStylePreviewStore store(recording());
    store.refresh(request("A"), stylesNamed("s", 90), 0);
    settleBackgroundWork(actor);
    ASSERT_EQ(store.cachedTileCount(), 90u);
    const auto before = store.tiles->at("s0");
    store.refresh(request("B"), stylesNamed("t", c.more), 0);
    settleBackgroundWork(actor);
    EXPECT_EQ(store.cachedTileCount(), c.cached) << c.more;
    // The shown pictures stay whatever happened to the cache.
    EXPECT_EQ(store.tiles->size(), 90u + c.more);
    EXPECT_EQ(store.tiles->at("s0"), before);
  }
}

TEST_F(TitleStylePreviewStoreTest, KeysTellRequestsApartAndStylesOfOneNameShareATile) {
  TitleStylePreviewStore store(recording());
  store.refresh(request("A", 1920), {TitleStyle{"one"}}, 0);
  settleBackgroundWork(actor);
  store.refresh(request("A", 1080), {TitleStyle{"one"}}, 0);
  settleBackgroundWork(actor);
  // The two requests differ only in project width, yet each has its own entry, so a tile drawn for
  // one frame shape is not reused for another.
  EXPECT_EQ(store.cachedTileCount(), 2u);
  TitleStyle renamed{"one"};
  // The look changes but the name does not. The cache key takes the name alone, so the refresh
  // finds a tile and starts nothing.
  renamed.bold = true;
  EXPECT_FALSE(store.refresh(request("A", 1080), {renamed}, 0));
}

TEST_F(TitleStylePreviewStoreTest, ARenderOutlivingItsStoreIsDropped) {
  auto store = std::make_unique<TitleStylePreviewStore>(recording());
  store->refresh(request("A"), stylesNamed("s", 2), 0);
  // The store goes away before the background work is settled. Both styles are still drawn, so the
  // render must finish without touching the destroyed store.
  store.reset();
  settleBackgroundWork(actor);
  EXPECT_EQ(drawn.size(), 2u);
}

TEST_F(TitleStylePreviewStoreTest, TheDefaultRendererDrawsTheBuiltInStyles) {
  TitleStylePreviewStore store;
  store.refresh(request("Hello"), TitleStyleLibrary::builtIn(), 0);
  settleBackgroundWork(actor);
  ASSERT_EQ(store.tiles->size(), TitleStyleLibrary::builtIn().size());
  // Tiles are looked up by style name, and the built-in renderer must deliver exactly the
  // requested pixel size.
  const auto& tile = store.tiles->at(TitleStyleLibrary::headline.name);
  EXPECT_EQ(tile->width(), 254);
  EXPECT_EQ(tile->height(), 143);
}

}  // namespace
}  // namespace tamrin::test

/*
 * Pins down how lists of documents reach the one bound handler, and which command-line arguments
 * count as documents. Lists wait in the delegate while no handler is bound or while the handler is
 * running. Those that came before binding are merged into a single call, whereas those that come
 * during a call each get their own afterwards. postOpen feeds the same path, but only once the
 * main actor runs its job.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "App/TamrinAppDelegate.h"
#include "Platform/Concurrency/ManualMainActor.h"

using tamrin::TamrinAppDelegate;
using Paths = std::vector<std::filesystem::path>;

namespace {

TEST(TamrinAppDelegate, BuffersUntilBoundThenDeliversEverythingInOneCall) {
  TamrinAppDelegate delegate;
  delegate.applicationOpen({"/a.tamrin"});
  delegate.applicationOpen({"/b.tamrin", "/c.tamrin"});
  // Counts paths, not lists: 1 + 2 = 3.
  EXPECT_EQ(delegate.pendingCount(), 3u);

  std::vector<Paths> calls;
  delegate.bindOpenDocuments([&](const Paths& urls) { calls.push_back(urls); });
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (Paths{"/a.tamrin", "/b.tamrin", "/c.tamrin"}));
  EXPECT_EQ(delegate.pendingCount(), 0u);

  // Bound: each list goes straight to the handler, exactly as received.
  delegate.applicationOpen({"/d.tamrin"});
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1], (Paths{"/d.tamrin"}));
  EXPECT_EQ(delegate.pendingCount(), 0u);
}

TEST(TamrinAppDelegate, BindingWithAnEmptyBufferCallsNothingAndRebindingReplaces) {
  TamrinAppDelegate delegate;
  int first = 0;
  int second = 0;
  delegate.bindOpenDocuments([&](const Paths&) { ++first; });
  EXPECT_EQ(first, 0);
  delegate.bindOpenDocuments([&](const Paths&) { ++second; });
  delegate.applicationOpen({"/x.tamrin"});
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
}

TEST(TamrinAppDelegate, ListArrivingWhileTheDrainRunsIsDeliveredAfterIt) {
  TamrinAppDelegate delegate;
  delegate.applicationOpen({"/a.tamrin"});
  std::vector<Paths> calls;
  delegate.bindOpenDocuments([&](const Paths& urls) {
    calls.push_back(urls);
    // This runs inside bindOpenDocuments, before it has returned. The new list must neither join
    // the one being delivered nor get lost, so the same bind makes a second call. The size check
    // keeps the handler from feeding itself forever.
    if (calls.size() == 1) delegate.applicationOpen({"/late.tamrin"});
  });
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (Paths{"/a.tamrin"}));
  EXPECT_EQ(calls[1], (Paths{"/late.tamrin"}));
  EXPECT_EQ(delegate.pendingCount(), 0u);
}

// The handler may ask about untitled work in an event loop of its own, where further lists
// arrive: each waits until the handler returned, then has a call of its own, in arrival order.
TEST(TamrinAppDelegate, ListsArrivingWhileTheHandlerRunsWaitForItInArrivalOrder) {
  TamrinAppDelegate delegate;
  std::vector<Paths> calls;
  int running = 0;
  int mostAtOnce = 0;
  delegate.bindOpenDocuments([&](const Paths& urls) {
    // Rises above 1 if the handler is entered again before an earlier call has returned.
    mostAtOnce = std::max(mostAtOnce, ++running);
    calls.push_back(urls);
    if (calls.size() == 1) {
      delegate.applicationOpen({"/b.tamrin"});
      delegate.applicationOpen({"/c.tamrin", "/d.tamrin"});
      // Both lists are held back as 1 + 2 = 3 paths, and the next check shows that neither caused
      // a nested call.
      EXPECT_EQ(delegate.pendingCount(), 3u);
      EXPECT_EQ(calls.size(), 1u);
    }
    --running;
  });
  delegate.applicationOpen({"/a.tamrin"});
  EXPECT_EQ(mostAtOnce, 1);
  EXPECT_EQ(calls, (std::vector<Paths>{{"/a.tamrin"}, {"/b.tamrin"}, {"/c.tamrin", "/d.tamrin"}}));
  EXPECT_EQ(delegate.pendingCount(), 0u);

  // Lists still waiting when the handler goes wait for the next one.
  delegate.bindOpenDocuments([&](const Paths& urls) {
    calls.push_back(urls);
    delegate.applicationOpen({"/f.tamrin"});
    // Clearing the handler from within its own call ends delivery after /e.tamrin, so /f.tamrin
    // stays pending. Without this line each call would queue another /f.tamrin and the delivery
    // would not end.
    delegate.setOpenDocuments(nullptr);
  });
  delegate.applicationOpen({"/e.tamrin"});
  EXPECT_EQ(delegate.pendingCount(), 1u);
  // Drops the four calls recorded so far, leaving only what the next bind delivers.
  calls.clear();
  delegate.bindOpenDocuments([&](const Paths& urls) { calls.push_back(urls); });
  EXPECT_EQ(calls, (std::vector<Paths>{{"/f.tamrin"}}));
}

TEST(TamrinAppDelegate, ListsFromAnotherSenderArriveOnTheMainActorInOrder) {
  platform::ManualMainActor actor;
  TamrinAppDelegate delegate;
  delegate.postOpen(actor, {"/early.tamrin"});
  EXPECT_EQ(delegate.pendingCount(), 0u);  // nothing happens before the main actor runs the job
  actor.runUntilIdle();
  EXPECT_EQ(delegate.pendingCount(), 1u);

  // The early list is buffered by now, so binding delivers it at once; the later one finds a
  // handler and goes straight through when its job runs.
  std::vector<Paths> calls;
  delegate.bindOpenDocuments([&](const Paths& urls) { calls.push_back(urls); });
  delegate.postOpen(actor, {"/later.tamrin"});
  actor.runUntilIdle();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (Paths{"/early.tamrin"}));
  EXPECT_EQ(calls[1], (Paths{"/later.tamrin"}));
}

TEST(TamrinAppDelegate, DocumentLocationsAmongArguments) {
  const std::filesystem::path cwd = "/home/user/films";
  struct Case {
    const char* argument;
    std::optional<std::filesystem::path> expected;
  };
  // Plain paths are made absolute against cwd and normalized: in ../x/./c.tamrin the ".." removes
  // films and the "." vanishes, giving /home/user/x/c.tamrin. File URLs pass with no host or
  // localhost, in either letter case of the scheme, with escapes decoded and the fragment cut off.
  // Other hosts and schemes, an encoded NUL, a malformed escape and options yield nullopt. A colon
  // alone does not make a URL, so name:with-colon.tamrin is still a file name.
  const Case cases[] = {
      {"/abs/a.tamrin", "/abs/a.tamrin"},
      {"b.tamrin", "/home/user/films/b.tamrin"},
      {"../x/./c.tamrin", "/home/user/x/c.tamrin"},
      {"file:///abs/with%20space.tamrin", "/abs/with space.tamrin"},
      {"file://localhost/abs/d.tamrin", "/abs/d.tamrin"},
      {"FILE:///abs/e.tamrin#frag", "/abs/e.tamrin"},
      {"file://otherhost/abs/f.tamrin", std::nullopt},
      {"https://example.com/g.tamrin", std::nullopt},
      {"tamrin://open?path=/etc/passwd", std::nullopt},
      {"file:///abs/%00nul.tamrin", std::nullopt},
      {"file:///abs/bad%zz.tamrin", std::nullopt},
      {"--new-window", std::nullopt},
      {"", std::nullopt},
      {"name:with-colon.tamrin", "/home/user/films/name:with-colon.tamrin"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TamrinAppDelegate::documentURL(c.argument, cwd), c.expected) << c.argument;
  }
  // A relative path cannot be placed without an absolute working folder.
  EXPECT_EQ(TamrinAppDelegate::documentURL("b.tamrin", "relative"), std::nullopt);
  // Arguments that are not documents are skipped, and the rest keep their order.
  EXPECT_EQ(TamrinAppDelegate::documentURLs({"a.tamrin", "-v", "/b.tamrin"}, cwd),
            (Paths{"/home/user/films/a.tamrin", "/b.tamrin"}));
}

}  // namespace

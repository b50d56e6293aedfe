#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Observation/Published.h"

using platform::Published;
using platform::Subscription;

TEST(Published, NotifiesEverySetAndOnlyChangesWithSetIfChanged) {
  Published<int> volume(5);
  std::vector<int> seen;
  auto subscription = volume.subscribe([&](const int& value) { seen.push_back(value); });
  volume.set(5);  // equal, still an event
  volume.set(7);
  EXPECT_FALSE(volume.setIfChanged(7));
  EXPECT_TRUE(volume.setIfChanged(8));
  volume.modify([](int& value) { value += 1; });
  EXPECT_EQ(seen, (std::vector<int>{5, 7, 8, 9}));
  EXPECT_EQ(volume.value(), 9);
}

TEST(Published, ObserverSeesTheNewValueOnTheSettersThread) {
  Published<std::string> status;
  std::optional<std::string> fromObserver;
  std::thread::id observerThread;
  auto subscription = status.subscribe([&](const std::string& value) {
    fromObserver = status.value();
    EXPECT_EQ(value, status.value());
    observerThread = std::this_thread::get_id();
  });
  std::thread setter([&] { status.set("Exporting"); });
  const auto setterThread = setter.get_id();
  setter.join();
  EXPECT_EQ(fromObserver, "Exporting");
  EXPECT_EQ(observerThread, setterThread);
}

TEST(Published, CurrentAndChangesDeliversTheCurrentValueFirst) {
  Published<int> value(3);
  std::vector<int> seen;
  auto subscription = value.subscribe([&](const int& v) { seen.push_back(v); },
                                      Published<int>::Delivery::currentAndChanges);
  value.set(4);
  EXPECT_EQ(seen, (std::vector<int>{3, 4}));
}

TEST(Published, CancelledSubscriptionsAreNeverCalledAgain) {
  Published<int> value;
  std::vector<std::string> calls;
  Subscription second;
  auto first = value.subscribe([&](const int&) {
    calls.push_back("first");
    second.cancel();  // cancelled during the notification that would reach it next
  });
  second = value.subscribe([&](const int&) { calls.push_back("second"); });
  {
    auto scoped = value.subscribe([&](const int&) { calls.push_back("scoped"); });
    EXPECT_EQ(value.subscriberCount(), 3u);
  }
  value.set(1);
  value.set(2);
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "first"}));
  EXPECT_FALSE(second.isActive());
  EXPECT_EQ(value.subscriberCount(), 1u);
}

TEST(Published, ObserversMaySubscribeAndSetReentrantly) {
  Published<int> value;
  std::vector<Subscription> added;
  int lateCalls = 0;
  auto subscription = value.subscribe([&](const int& v) {
    if (v == 1) {
      added.push_back(value.subscribe([&](const int&) { ++lateCalls; }));
      value.set(2);  // nested notification reaches the new observer
    }
  });
  value.set(1);
  EXPECT_EQ(value.value(), 2);
  EXPECT_EQ(lateCalls, 1);
}

// Cancelling from another thread while the observer runs returns only after that call has
// finished, so whatever the observer uses may be torn down right after the cancel.
TEST(Published, CancelFromAnotherThreadWaitsForARunningObserver) {
  Published<int> value(0);
  std::atomic<bool> entered{false}, cancelling{false}, cancelReturned{false};
  std::atomic<bool> returnedWhileRunning{false};
  Subscription subscription = value.subscribe([&](const int&) {
    entered = true;
    while (!cancelling.load()) std::this_thread::yield();
    // Give a cancel that does not wait the time to come back before this call ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    returnedWhileRunning = cancelReturned.load();
  });
  std::thread notifier([&] { value.set(1); });
  while (!entered.load()) std::this_thread::yield();
  std::thread canceller([&] {
    cancelling = true;
    subscription.cancel();
    cancelReturned = true;
  });
  notifier.join();
  canceller.join();
  EXPECT_FALSE(returnedWhileRunning.load());
  EXPECT_TRUE(cancelReturned.load());

  // From inside the observer a cancel returns at once.
  Subscription self;
  int calls = 0;
  self = value.subscribe([&](const int&) {
    ++calls;
    self.cancel();
  });
  value.set(2);
  value.set(3);
  EXPECT_EQ(calls, 1);
}

TEST(Published, SubscriptionMayOutliveThePublisher) {
  auto value = std::make_unique<Published<int>>();
  auto subscription = value->subscribe([](const int&) {});
  value.reset();
  subscription.cancel();  // must not touch the destroyed publisher
  EXPECT_FALSE(subscription.isActive());
}

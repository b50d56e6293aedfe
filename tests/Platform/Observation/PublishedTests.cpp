#include <gtest/gtest.h>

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

TEST(Published, SubscriptionMayOutliveThePublisher) {
  auto value = std::make_unique<Published<int>>();
  auto subscription = value->subscribe([](const int&) {});
  value.reset();
  subscription.cancel();  // must not touch the destroyed publisher
  EXPECT_FALSE(subscription.isActive());
}

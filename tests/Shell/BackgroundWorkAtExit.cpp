// The application objects of these tests leave work on the worker pool when they go, as the
// application does when work outlasts the quit's wait (title style previews painting, a recents
// read). The application's process then ends without tearing down what that work reaches; a
// test process instead waits for it here, before static objects (Qt's among them) are destroyed.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Platform/Concurrency/WorkerPool.h"

namespace tamrin::test {
namespace {

class BackgroundWorkAtExit : public ::testing::Environment {
 public:
  void TearDown() override {
    // A job may hand over to the next one: quiet only counts when it holds for several looks.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    for (int quietLooks = 0; quietLooks < 4 && std::chrono::steady_clock::now() < deadline;) {
      quietLooks = platform::WorkerPool::outstandingInEveryPool() == 0 ? quietLooks + 1 : 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(platform::WorkerPool::outstandingInEveryPool(), 0u) << "background work still runs at the end";
  }
};

[[maybe_unused]] const auto* const atExit = ::testing::AddGlobalTestEnvironment(new BackgroundWorkAtExit);

}  // namespace
}  // namespace tamrin::test

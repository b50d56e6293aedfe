/*
 * Checks how consent to tool tiers follows the service switch and the current connection. Tests
 * drive the state directly or through the observer it hands out, then read back the snapshot, the
 * connection kind and the published changes. Opt-ins last no longer than the connection they
 * serve, and events from an older or closed connection must leave the state alone.
 */
#include "VelkaMCP/ConsentState.h"

#include <gtest/gtest.h>

using namespace velka;
using Kind = ConsentState::Connection::Kind;

TEST(ConsentSnapshot, PermitsByTier) {
  EXPECT_FALSE((ConsentSnapshot{false, true, true}).permits(ToolTier::read));
  ConsentSnapshot readOnly{true, false, false};
  EXPECT_TRUE(readOnly.permits(ToolTier::read));
  EXPECT_FALSE(readOnly.permits(ToolTier::write));
  EXPECT_FALSE(readOnly.permits(ToolTier::destructive));
  // Destructive permission stands on its own and does not need the write opt-in.
  EXPECT_TRUE((ConsentSnapshot{true, false, true}).permits(ToolTier::destructive));
}

TEST(ConsentState, OptInsNeedTheServiceAndEndWithTheirConnection) {
  auto state = ConsentState::make();
  EXPECT_EQ(state->snapshot(), (ConsentSnapshot{false, false, false}));
  // An opt-in made while the service is off is dropped.
  state->setAllowWrites(true);
  EXPECT_FALSE(state->allowWrites());
  state->enable();
  state->setAllowWrites(true);
  state->setAllowDestructive(true);
  auto observer = state->connectionObserver();
  EXPECT_TRUE(observer.enforcesConnectionScopedConsent());
  observer.connectionDidOpen(1);
  EXPECT_EQ(state->connection().kind, Kind::connected);
  observer.connectionDidClose(1);
  // Closing withdraws both opt-ins but leaves the service on, so it goes back to listening.
  EXPECT_EQ(state->snapshot(), (ConsentSnapshot{true, false, false}));
  EXPECT_EQ(state->connection().kind, Kind::listening);
  observer.callDidBegin(1, "late");
  EXPECT_EQ(state->connection().kind, Kind::listening);

  observer.connectionDidOpen(3);
  state->setAllowWrites(true);
  // Id 2 is lower than the open connection 3, so neither its open nor its close may touch the
  // opt-in given under 3.
  observer.connectionDidOpen(2);  // stale
  observer.connectionDidClose(2);
  EXPECT_TRUE(state->allowWrites());
}

TEST(ConsentState, OverlappingCallsAreCounted) {
  auto state = ConsentState::make();
  state->enable();
  state->clientConnected(5);
  state->endActing(5);  // without a begin: nothing
  state->beginActing("A", 5);
  state->beginActing("B", 5);
  EXPECT_EQ(state->connection(), (ConsentState::Connection{Kind::acting, "B"}));
  // Two begins need two ends. The first end names no tool, so the state keeps showing "B", the
  // latest one begun.
  state->endActing(5);
  EXPECT_EQ(state->connection(), (ConsentState::Connection{Kind::acting, "B"}));
  state->endActing(5);
  EXPECT_EQ(state->connection().kind, Kind::connected);
  state->beginActing("C", 5);
  state->disable();
  // The end of a call that was running at disable must not bring the state back from idle.
  state->endActing(5);
  EXPECT_EQ(state->connection().kind, Kind::idle);
}

TEST(ConsentState, ObserverOfAGoneStateDoesNothingAndHopsThroughTheRunner) {
  MCPConnectionObserver observer;
  int hops = 0;
  {
    auto state = ConsentState::make([&](const std::function<void()>& reaction) {
      ++hops;
      reaction();
    });
    state->enable();
    observer = state->connectionObserver();
    observer.connectionDidOpen(1);
    EXPECT_EQ(state->connection().kind, Kind::connected);
  }
  // The state is gone but its observer remains. The count stays at 1, so the runner is not called
  // for these events either.
  observer.connectionDidClose(1);
  observer.callDidBegin(1, "x");
  EXPECT_EQ(hops, 1);
  EXPECT_FALSE(MCPConnectionObserver::ignore().enforcesConnectionScopedConsent());
  EXPECT_FALSE(MCPConnectionObserver{}.enforcesConnectionScopedConsent());
  EXPECT_TRUE(MCPConnectionObserver::uncheckedInert().enforcesConnectionScopedConsent());
}

TEST(ConsentState, PublishesEveryChange) {
  auto state = ConsentState::make();
  std::vector<bool> writes;
  std::vector<Kind> kinds;
  auto a = state->allowWritesPublisher().subscribe([&](bool v) { writes.push_back(v); });
  auto b = state->connectionPublisher().subscribe([&](const ConsentState::Connection& c) { kinds.push_back(c.kind); });
  state->enable();
  state->setAllowWrites(true);
  state->clientConnected(1);
  state->clientDisconnected(1);
  // Subscribing delivers no current value: the lists hold changes only, and the final false comes
  // from the disconnect.
  EXPECT_EQ(writes, (std::vector<bool>{true, false}));
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::listening, Kind::connected, Kind::listening}));
}

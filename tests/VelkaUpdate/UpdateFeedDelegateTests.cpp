/*
 * Drives an update feed delegate with hand-made errors and request objects, without sending any
 * request. The fixture owns the token that the delegate asks for and the list of states the
 * delegate reports, so a test steers one and reads the other. The central path runs from a
 * permission check, which takes note of the token in use, through an abort, which reads the error
 * chain, to the next permission check, which may then be refused. The remaining tests cover the
 * feed address, the choice of requests that may carry the token, and the mapping from errors to
 * states.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VelkaUpdate/UpdateFeedDelegate.h"

namespace velka {
namespace {

using platform::UpdateFrameworkError;
namespace States = VelkaUpdateCheckStates;

// The host, scheme and port of this address form the origin that the authorization test compares
// its targets with.
constexpr const char* kFeed = "https://account.velka.test/functions/v1/appcast";

// The delegate's callbacks hold this object's address, so a fixture must stay where it was built.
// The token and the reported states are declared before the delegate, so they exist before its
// callbacks can run and outlive it.
struct Fixture {
  std::optional<std::string> token = "token-1";
  std::vector<VelkaUpdateCheckState> reported;
  UpdateFeedDelegate delegate;

  // The token callback reads the field at the time of the call, so assigning to the token changes
  // what the delegate sees next without building a new one.
  explicit Fixture(std::string feed = kFeed, std::optional<std::string> channel = "beta")
      : delegate("tamrin", std::move(feed), std::move(channel), [this] { return token; }) {
    delegate.setStateHandler([this](const VelkaUpdateCheckState& state) { reported.push_back(state); });
  }
};

// A chain of `depth` framework errors; the innermost is the download's HTTP failure.
UpdateFrameworkError chain(int depth, const std::string& innermost) {
  std::shared_ptr<const std::exception> below =
      std::make_shared<UpdateFrameworkError>(UpdateFrameworkError::downloadFailed, innermost);
  // The innermost and the outermost error are made outside the loop, so it adds depth - 2
  // wrappers: one for a depth of 3, three for a depth of 5 and none for a depth of 2.
  for (int level = 1; level < depth - 1; ++level) {
    below = std::make_shared<UpdateFrameworkError>(UpdateFrameworkError::invalidFeed, "wrapped", below);
  }
  // With a depth of 1 the innermost error is also the outermost, so it is returned bare and its
  // own message is the one a failed state shows.
  if (depth == 1) return UpdateFrameworkError(UpdateFrameworkError::downloadFailed, innermost);
  return UpdateFrameworkError(UpdateFrameworkError::invalidFeed, "outer", below);
}

TEST(UpdateFeedDelegate, FeedURLEndsWithTheApplicationKey) {
  // An existing app parameter is dropped wherever it stands and the new one goes last, while other
  // parameters keep their order. Names are matched by exact case, so App survives beside app.
  const struct {
    const char* feed;
    const char* resolved;
  } cases[] = {
      {"https://h.test/appcast", "https://h.test/appcast?app=tamrin"},
      {"https://h.test/appcast?x=1&app=old", "https://h.test/appcast?x=1&app=tamrin"},
      {"https://h.test/appcast?app=old&x=1", "https://h.test/appcast?x=1&app=tamrin"},
      {"https://h.test/appcast?App=kept", "https://h.test/appcast?App=kept&app=tamrin"},
  };
  for (const auto& c : cases) {
    Fixture f(c.feed);
    EXPECT_EQ(f.delegate.resolvedFeedURL(), c.resolved) << c.feed;
  }
  // A feed that is no URL gives no address at all, rather than the text with a query added.
  EXPECT_EQ(Fixture("not a url").delegate.resolvedFeedURL(), std::nullopt);
}

TEST(UpdateFeedDelegate, OnlyTheFeedsOwnHTTPSOriginGetsTheCredential) {
  // Scheme and host are compared without regard to case, and an explicit port 443 equals the
  // default one. A sibling host, plain http, another port or an empty target each lose the token.
  const struct {
    const char* target;
    bool authorized;
  } cases[] = {
      {"https://account.velka.test/downloads/tamrin.deb", true},
      {"HTTPS://ACCOUNT.VELKA.TEST:443/downloads/tamrin.deb", true},
      {"https://cdn.velka.test/downloads/tamrin.deb", false},
      {"http://account.velka.test/downloads/tamrin.deb", false},
      {"https://account.velka.test:8443/downloads/tamrin.deb", false},
      {"", false},
  };
  for (const auto& c : cases) {
    Fixture f;
    platform::URLRequest request;
    request.url = c.target;
    // A stale bearer is present from the start, so a foreign target passes only if the header is
    // taken away, not merely left unset. The Accept header shows that the rest is untouched.
    request.headers = {{"authorization", "Bearer stale"}, {"Accept", "*/*"}};
    f.delegate.applyAuthorization(request);
    EXPECT_EQ(request.value("Authorization"), c.authorized ? std::optional<std::string>("Bearer token-1") : std::nullopt)
        << c.target;
    EXPECT_EQ(request.value("Accept"), "*/*");
  }
  // Signed out, even the feed's own origin loses the header.
  Fixture signedOut;
  signedOut.token.reset();
  platform::URLRequest request;
  request.url = "https://account.velka.test/x";
  request.headers = {{"Authorization", "Bearer stale"}};
  signedOut.delegate.applyAuthorization(request);
  EXPECT_EQ(request.value("Authorization"), std::nullopt);
}

TEST(UpdateFeedDelegate, ChannelsAndHeadersFollowTheConfiguration) {
  Fixture beta;
  EXPECT_EQ(beta.delegate.configuredChannels(), std::set<std::string>{"beta"});
  EXPECT_EQ(beta.delegate.authHeaders(), (VelkaHTTPHeaders{{"Authorization", "Bearer token-1"}}));
  // Without a channel the set is empty; it does not hold an empty name.
  Fixture stable(kFeed, std::nullopt);
  EXPECT_TRUE(stable.delegate.configuredChannels().empty());
  // An empty token counts as no token: no header with a bare Bearer is made.
  stable.token = "";
  EXPECT_TRUE(stable.delegate.authHeaders().empty());
  EXPECT_FALSE(stable.delegate.hasAuthorization());
}

TEST(UpdateFeedDelegate, AbortStatesFollowTheErrorChain) {
  using State = VelkaUpdateCheckState;
  // Finding no update arrives as an error from the framework but is reported as a normal result.
  EXPECT_EQ(UpdateFeedDelegate::state(UpdateFrameworkError(UpdateFrameworkError::noUpdateFound, "none")),
            State(States::upToDate{}));
  EXPECT_EQ(UpdateFeedDelegate::state(chain(3, "The update feed could not be loaded (401)")),
            State(States::sessionExpired{}));
  // The search for the 401 mark goes five errors deep. At a depth of 5 the innermost is still read
  // and the session counts as expired; at 6 it is out of reach, and the outermost message is shown
  // instead.
  EXPECT_EQ(UpdateFeedDelegate::state(chain(5, "x (401)")), State(States::sessionExpired{}));
  EXPECT_EQ(UpdateFeedDelegate::state(chain(6, "x (401)")), State(States::failed{"outer"}));
  EXPECT_EQ(UpdateFeedDelegate::state(chain(1, "The update feed could not be loaded (500)")),
            State(States::failed{"The update feed could not be loaded (500)"}));
  EXPECT_EQ(UpdateFeedDelegate::state(VelkaUpdateCheckError(VelkaUpdateCheckError::Case::unauthenticated)),
            State(States::unauthenticated{}));
}

TEST(UpdateFeedDelegate, ARejectedTokenIsRefusedUntilItChanges) {
  Fixture f;
  // This check takes note of token-1, so the abort that follows can tell which token the service
  // turned down.
  f.delegate.validateUpdateCheckPermission();
  f.delegate.didAbort(chain(1, "feed (401)"));
  EXPECT_EQ(f.reported.back(), VelkaUpdateCheckState(States::sessionExpired{}));
  // The same token again: refused before any request.
  EXPECT_THROW(f.delegate.validateUpdateCheckPermission(), VelkaUpdateCheckError);
  EXPECT_EQ(f.reported.back(), VelkaUpdateCheckState(States::sessionExpired{}));
  // A different token lifts the refusal and also clears the record, which is why token-1 passes
  // again afterwards.
  f.token = "token-2";
  EXPECT_NO_THROW(f.delegate.validateUpdateCheckPermission());
  // Forgotten: going back to the first token is allowed too.
  f.token = "token-1";
  EXPECT_NO_THROW(f.delegate.validateUpdateCheckPermission());
}

TEST(UpdateFeedDelegate, ABackgroundRejectionRecordsNothing) {
  Fixture f;
  // A background check does not mark its token for refusal. The expired state is still reported,
  // but the user's own check that follows goes ahead with the same token.
  f.delegate.validateUpdateCheckPermission(platform::UpdateCheckKind::updatesInBackground());
  f.delegate.didAbort(chain(1, "feed (401)"));
  EXPECT_EQ(f.reported.back(), VelkaUpdateCheckState(States::sessionExpired{}));
  EXPECT_NO_THROW(f.delegate.validateUpdateCheckPermission());
  // An abort before any validation counts as the user's check.
  Fixture early;
  // No check ran before this abort, so the kind falls back to the user's and the token is recorded
  // as rejected.
  early.delegate.didAbort(chain(2, "feed (401)"));
  EXPECT_THROW(early.delegate.validateUpdateCheckPermission(), VelkaUpdateCheckError);
}

TEST(UpdateFeedDelegate, WithoutATokenTheCheckIsRefused) {
  Fixture f;
  f.token = "";
  // The exception is caught by hand because its case has to be inspected, not just its type.
  try {
    f.delegate.validateUpdateCheckPermission();
    FAIL() << "the check was allowed";
  } catch (const VelkaUpdateCheckError& error) {
    EXPECT_EQ(error.errorCase(), VelkaUpdateCheckError::Case::unauthenticated);
  }
  // Comparing the whole list proves that the refusal is reported exactly once.
  EXPECT_EQ(f.reported, std::vector<VelkaUpdateCheckState>{States::unauthenticated{}});
}

TEST(UpdateFeedDelegate, WithoutAStateHandlerAnAbortRecordsNoToken) {
  // Built without the fixture, which would install a state handler. The steps are those that lead
  // to a refusal elsewhere, yet here the second check passes.
  UpdateFeedDelegate delegate("tamrin", kFeed, "beta", [] { return std::optional<std::string>("t"); });
  delegate.validateUpdateCheckPermission();
  delegate.didAbort(chain(1, "feed (401)"));
  EXPECT_NO_THROW(delegate.validateUpdateCheckPermission());
}

}  // namespace
}  // namespace velka

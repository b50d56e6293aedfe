#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Platform/Concurrency/ManualMainActor.h"
#include "Platform/Concurrency/Outcome.h"
#include "Platform/Concurrency/Task.h"
#include "VelkaUpdate/TestHTTPSServer.h"
#include "VelkaUpdate/VelkaAuthClient.h"
#include "VelkaUpdate/VelkaEULAAcceptance.h"
#include "VelkaUpdate/VelkaSessionStorage.h"

namespace velka::test {

inline constexpr const char* kPublishableKey = "sb_publishable_TestKey0123456789abcdefghijklmn";

inline std::string tokenJSON(const std::string& access, const std::string& refresh, std::int64_t expiresIn) {
  return nlohmann::json{{"access_token", access}, {"refresh_token", refresh}, {"expires_in", expiresIn},
                        {"token_type", "bearer"}}
      .dump();
}

// A storage that keeps nothing: the session owner starts signed out and saves succeed.
class MemorySessionStorage final : public VelkaSessionStorage {
 public:
  std::optional<SessionBytes> load(const std::string&) override { return std::nullopt; }
  bool save(const SessionBytes&, const std::string&, SessionSaveIntent) override { return true; }
  void remove(const std::string&) override {}
};

// The account record of a Google user, with or without the current agreement accepted.
inline std::string socialUserJSON(bool acceptedTerms) {
  nlohmann::json user{{"id", "0B7E3A5C-1F2D-4E6A-9C8B-7D6E5F4A3B21"},
                      {"email", "ada@example.org"},
                      {"email_confirmed_at", "2025-01-01T00:00:00Z"},
                      {"identities", {{{"provider", "google"}}}}};
  if (acceptedTerms) {
    user["user_metadata"] = {{"eula_accepted_version", VelkaEULAAcceptance::currentVersion},
                             {"eula_accepted_at", "2025-01-01T00:00:00.000Z"}};
  }
  return user.dump();
}

// The answer of a PKCE exchange for that user.
inline std::string socialExchangeJSON(bool acceptedTerms) {
  auto exchange = nlohmann::json::parse(tokenJSON("social-access", "social-refresh", 3600));
  exchange["user"] = nlohmann::json::parse(socialUserJSON(acceptedTerms));
  return exchange.dump();
}

// A main actor driven by the test, a loopback account service and a client for it.
class AccountServiceTest : public ::testing::Test {
 protected:
  AccountServiceTest() { platform::MainActor::setShared(&main_); }
  ~AccountServiceTest() override { platform::MainActor::setShared(nullptr); }

  VelkaSupabaseConfig config() const { return {server_.baseURL(), kPublishableKey}; }
  VelkaAuthClient client(double timeoutScale = 1.0) const { return VelkaAuthClient(config(), server_.session(timeoutScale)); }

  // Runs the task on the main actor until it ends (real time bounded as a safety net).
  template <class T>
  platform::Outcome<T> run(platform::Task<T> task) {
    std::optional<platform::Outcome<T>> outcome;
    platform::detach(std::move(task), main_, [&outcome](platform::Outcome<T> result) { outcome = std::move(result); });
    main_.runUntil([&] { return outcome.has_value(); }, std::chrono::seconds(30));
    if (!outcome) ADD_FAILURE() << "the task did not finish";
    return outcome ? std::move(*outcome) : platform::Outcome<T>(std::make_exception_ptr(std::runtime_error("hung")));
  }

  // The error a failed outcome carries, rethrown as E; fails the test for another outcome.
  template <class E, class T>
  std::optional<E> errorOf(const platform::Outcome<T>& outcome) {
    if (!outcome.error()) {
      ADD_FAILURE() << "expected an error";
      return std::nullopt;
    }
    try {
      std::rethrow_exception(outcome.error());
    } catch (const E& error) {
      return error;
    } catch (const std::exception& other) {
      ADD_FAILURE() << "another error: " << other.what();
    }
    return std::nullopt;
  }

  platform::ManualMainActor main_;
  TestHTTPSServer server_;
};

}  // namespace velka::test

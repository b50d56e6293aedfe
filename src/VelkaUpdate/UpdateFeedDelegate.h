#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "Platform/Update/UpdateTypes.h"
#include "VelkaUpdate/VelkaLaunchUpdateCheck.h"
#include "VelkaUpdate/VelkaUpdateL10n.h"

// What the update component consults and tells during a check: the feed URL with the
// application key, the allowed channels, whether a check may run (never without a token, never
// again under the token the feed rejected last), and the credential of each download hop, which
// only the feed's own https origin gets. Every outcome becomes a VelkaUpdateCheckState.
// Main thread.

namespace velka {

namespace VelkaUpdateCheckStates {
struct idle { bool operator==(const idle&) const = default; };
struct checking { bool operator==(const checking&) const = default; };
struct unauthenticated { bool operator==(const unauthenticated&) const = default; };
struct sessionExpired { bool operator==(const sessionExpired&) const = default; };
struct upToDate { bool operator==(const upToDate&) const = default; };
struct updateAvailable { bool operator==(const updateAvailable&) const = default; };
struct failed {
  std::string description;
  bool operator==(const failed&) const = default;
};
}  // namespace VelkaUpdateCheckStates

using VelkaUpdateCheckState =
    std::variant<VelkaUpdateCheckStates::idle, VelkaUpdateCheckStates::checking, VelkaUpdateCheckStates::unauthenticated,
                 VelkaUpdateCheckStates::sessionExpired, VelkaUpdateCheckStates::upToDate,
                 VelkaUpdateCheckStates::updateAvailable, VelkaUpdateCheckStates::failed>;

class VelkaUpdateCheckError : public std::exception, public LocalizedError {
 public:
  enum class Case { unauthenticated, sessionExpired };
  explicit VelkaUpdateCheckError(Case c) : case_(c) {}
  Case errorCase() const { return case_; }
  std::optional<std::string> errorDescription() const override;
  const char* what() const noexcept override;
  bool operator==(const VelkaUpdateCheckError& other) const { return case_ == other.case_; }

 private:
  Case case_;
};

class UpdateFeedDelegate final : public platform::UpdaterDelegate {
 public:
  using TokenProvider = std::function<std::optional<std::string>()>;
  using StateHandler = std::function<void(const VelkaUpdateCheckState&)>;

  UpdateFeedDelegate(std::string appKey, std::string feedURL, std::optional<std::string> channel,
                     TokenProvider tokenProvider);

  const std::string& appKey() const { return appKey_; }
  const std::string& feedURL() const { return feedURL_; }
  const std::optional<std::string>& channel() const { return channel_; }
  void setStateHandler(StateHandler handler) { stateHandler_ = std::move(handler); }

  bool hasAuthorization() const { return !authHeaders().empty(); }
  // "Authorization": "Bearer <token>", or nothing without a token.
  VelkaHTTPHeaders authHeaders() const;
  // The feed URL with "app" (exactly that name) replaced by the application key, last.
  std::optional<std::string> resolvedFeedURL() const;
  std::set<std::string> configuredChannels() const;
  // Sets the header for the feed's own https origin, removes it for every other target.
  void applyAuthorization(platform::URLRequest& request) const;
  void validateUpdateCheckPermission(platform::UpdateCheckKind kind = platform::UpdateCheckKind::updates());
  VelkaUpdateCheckState recordAbort(const std::exception& error,
                                    platform::UpdateCheckKind kind = platform::UpdateCheckKind::updates());

  static VelkaUpdateCheckState state(const std::exception& error);
  // The feed's HTTP 401 within the first five errors of the chain.
  static bool indicatesRejectedSession(const std::exception& error);

  // platform::UpdaterDelegate
  std::optional<std::string> feedURLString() override { return resolvedFeedURL(); }
  std::set<std::string> allowedChannels() override { return configuredChannels(); }
  void willDownloadUpdate(const platform::AppcastItem&, platform::URLRequest& request) override {
    applyAuthorization(request);
  }
  void mayPerformUpdateCheck(platform::UpdateCheckKind kind) override { validateUpdateCheckPermission(kind); }
  void didFindValidUpdate(const platform::AppcastItem& item) override;
  void didNotFindUpdate(const std::exception& error) override;
  void didAbort(const std::exception& error) override;

 private:
  void report(const VelkaUpdateCheckState& state) const {
    if (stateHandler_) stateHandler_(state);
  }

  std::string appKey_;
  std::string feedURL_;
  std::optional<std::string> channel_;
  TokenProvider tokenProvider_;
  StateHandler stateHandler_;
  std::optional<std::string> lastRejectedToken_;
  std::optional<platform::UpdateCheckKind> activeUpdateCheck_;
};

}  // namespace velka

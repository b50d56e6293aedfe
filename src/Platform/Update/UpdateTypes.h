#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "Platform/Net/URLSession.h"

// The vocabulary of the software-update component: the kind of a check, one signed appcast item,
// the component's errors, and the delegate it consults and informs during every check.

namespace platform {

// Raw value 0 is a check the user asked for, 1 a background check.
struct UpdateCheckKind {
  int rawValue = 0;
  static constexpr UpdateCheckKind updates() { return {0}; }
  static constexpr UpdateCheckKind updatesInBackground() { return {1}; }
  bool operator==(const UpdateCheckKind&) const = default;
};

// One offered release, as the feed lists it and as its signature covers it.
struct AppcastItem {
  std::string version;                 // compared with "CFBundleVersion"
  std::optional<std::string> channel;  // none: every channel
  std::string enclosureURL;            // https
  std::uint64_t length = 0;            // bytes
  std::string sha256;                  // lower-case hex
  std::string signature;               // Ed25519 over the five fields above, base64
  std::string title;
  std::string releaseNotes;            // plain text
  bool operator==(const AppcastItem&) const = default;
};

// An error of the component, with the chain of errors under it.
class UpdateFrameworkError : public std::runtime_error {
 public:
  static constexpr const char* domain = "VelkaUpdateFrameworkErrorDomain";
  enum Code : long {
    noUpdateFound = 1001,
    invalidFeed = 1002,
    invalidConfiguration = 1003,
    downloadFailed = 2001,
    verificationFailed = 2002,
    installationRefused = 4001,
  };

  UpdateFrameworkError(long code, const std::string& description,
                       std::shared_ptr<const std::exception> underlying = nullptr)
      : std::runtime_error(description), code_(code), underlying_(std::move(underlying)) {}

  long code() const { return code_; }
  std::string localizedDescription() const { return what(); }
  // Foundation's underlying error: the cause, when known.
  const std::shared_ptr<const std::exception>& underlying() const { return underlying_; }

 private:
  long code_;
  std::shared_ptr<const std::exception> underlying_;
};

// What the updater asks of its owner and tells it. All calls arrive on the main thread.
class UpdaterDelegate {
 public:
  virtual ~UpdaterDelegate() = default;
  // The feed to request, or none when it cannot be formed.
  virtual std::optional<std::string> feedURLString() = 0;
  virtual std::set<std::string> allowedChannels() = 0;
  // Before every request of a download hop: the owner decides its credential.
  virtual void willDownloadUpdate(const AppcastItem& item, URLRequest& request) = 0;
  // Throws to refuse the check; the error becomes the check's abort.
  virtual void mayPerformUpdateCheck(UpdateCheckKind kind) = 0;
  virtual void didFindValidUpdate(const AppcastItem& item) = 0;
  virtual void didNotFindUpdate(const std::exception& error) = 0;
  virtual void didAbort(const std::exception& error) = 0;
};

}  // namespace platform

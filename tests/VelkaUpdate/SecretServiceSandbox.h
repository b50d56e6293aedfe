#pragma once

#include <string>

namespace velka::test {

// A private D-Bus session bus with a real gnome-keyring-daemon on it, started once per test
// process with an unlocked "login" collection, and pointed to by DBUS_SESSION_BUS_ADDRESS
// before anything in the process talks to D-Bus. Both daemons end with the process.
class SecretServiceSandbox {
 public:
  // True when the sandbox runs; otherwise `reason` says why it could not start.
  static bool start(std::string& reason);
};

}  // namespace velka::test

// Skips the test, with the reason, when no Secret Service can run here.
#define REQUIRE_SECRET_SERVICE()                                             \
  do {                                                                       \
    std::string secretServiceReason;                                         \
    if (!::velka::test::SecretServiceSandbox::start(secretServiceReason)) {  \
      GTEST_SKIP() << "no Secret Service: " << secretServiceReason;          \
    }                                                                        \
  } while (0)

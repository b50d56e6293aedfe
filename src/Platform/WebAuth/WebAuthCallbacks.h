#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// Where a browser's redirect comes back to the running editor. Any process of this user can hand
// over a URL, so only the exact "<scheme>://oauth/callback?state=…&code=…" form (those two
// items, each once, nothing else, at most 8 KiB) reaches the one attempt that waits for it, and
// only once; everything else is dropped. Safe from any thread.

namespace platform {

class WebAuthCallbacks {
 public:
  static constexpr std::size_t kMaximumCallbackBytes = 8 * 1024;
  using Receiver = std::function<void(std::string callbackURL)>;

  static WebAuthCallbacks& shared();

  // The form a callback must have.
  static bool isCallback(std::string_view url, std::string_view scheme);

  // Waits for one callback of `scheme`, in place of any earlier receiver. The receiver runs on
  // the delivering thread. Returns the ticket that `stopWaiting` takes.
  std::uint64_t wait(std::string scheme, Receiver receiver);
  // Ends that wait, if it is still the current one.
  void stopWaiting(std::uint64_t ticket);

  // Hands a URL to the waiting receiver. True when it was taken.
  bool deliver(std::string_view url);

 private:
  std::mutex mutex_;
  std::uint64_t ticket_ = 0;
  std::optional<std::string> scheme_;
  Receiver receiver_;
};

}  // namespace platform

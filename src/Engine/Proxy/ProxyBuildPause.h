#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace tamrin {

// Lets proxy builds stand aside while the preview plays, which needs the processors first: while
// any hold lives, a build takes no next frame, and it goes on where it stood once the last hold
// is let go. Thread-safe; holds may outlive the pause they came from.
class ProxyBuildPause {
 public:
  ProxyBuildPause();

  // Builds stand still while the returned hold lives.
  [[nodiscard]] std::shared_ptr<void> hold();
  bool isHeld() const;
  // Returns once no hold is left, or once `abandoned` answers true (it is asked every 50 ms).
  void waitWhileHeld(const std::function<bool()>& abandoned) const;
  // The builds standing in `waitWhileHeld` now.
  int standingBuilds() const;

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable released;
    int holds = 0;
    int standing = 0;
  };
  std::shared_ptr<State> state_;
};

}  // namespace tamrin

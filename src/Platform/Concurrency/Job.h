#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace platform {

// A move-only `void()` callable: work handed to an executor. Unlike std::function it accepts
// lambdas that own move-only state (a coroutine's result, a unique_ptr, a promise).
class Job {
 public:
  Job() = default;
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Job> &&
                                              std::is_invocable_v<std::decay_t<F>&>>>
  Job(F&& function)  // NOLINT(google-explicit-constructor): any callable is a job
      : callable_(std::make_unique<Model<std::decay_t<F>>>(std::forward<F>(function))) {}

  Job(Job&&) noexcept = default;
  Job& operator=(Job&&) noexcept = default;

  explicit operator bool() const { return callable_ != nullptr; }
  void operator()() { callable_->call(); }

 private:
  struct Concept {
    virtual ~Concept() = default;
    virtual void call() = 0;
  };
  template <class F>
  struct Model final : Concept {
    explicit Model(F&& f) : function(std::move(f)) {}
    explicit Model(const F& f) : function(f) {}
    void call() override { function(); }
    F function;
  };
  std::unique_ptr<Concept> callable_;
};

}  // namespace platform

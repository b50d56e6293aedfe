#pragma once

#include <coroutine>
#include <exception>
#include <future>
#include <optional>
#include <type_traits>
#include <utility>

#include "Platform/Concurrency/CancellationToken.h"
#include "Platform/Concurrency/Executor.h"
#include "Platform/Concurrency/GenerationCounter.h"
#include "Platform/Concurrency/MainActor.h"
#include "Platform/Concurrency/Outcome.h"
#include "Platform/Concurrency/TaskLocal.h"

// Coroutine tasks, so that long flows read top to bottom:
//
//   Task<Probe> probe(Path path) {
//     co_await resumeOn(WorkerPool::shared());   // leave the main actor
//     auto info = readInfo(path);                  // a hop later throws if cancelled
//     co_await resumeOn(MainActor::shared());
//     co_return info;
//   }
//   detach(probe(path).withCancellation(token), main, generation.advance(), apply);
//
// A Task is lazy: it starts when awaited or detached, and then runs on the starting thread until
// its first hop. An awaited task hands its cancellation token and its task-local values (see
// TaskLocal.h) down to the tasks it awaits; a task detached (or waited for with syncWait) from
// inside a running task starts with that task's task-local values, not its token.
// Every `resumeOn` checks the token before and after hopping and throws CancellationError.

namespace platform {

template <class T = void>
class Task;

namespace detail {

// The task-local values of the Task running on this thread, or null between tasks. Kept by the
// Task frames themselves: set whenever one resumes and given back whenever it leaves the thread.
const TaskLocalValues::Pointer*& runningTaskLocals() noexcept;

inline TaskLocalValues::Pointer currentThreadTaskLocals() {
  const auto* running = runningTaskLocals();
  return running ? *running : nullptr;
}

struct TaskPromiseBase {
  std::optional<CancellationToken> token;
  TaskLocalValues::Pointer locals;
  bool localsBound = false;
  std::coroutine_handle<> continuation;
  std::exception_ptr exception;

  void unhandled_exception() noexcept { exception = std::current_exception(); }
};

// The frame of a Task: it tells the thread whose task-local values are running, from each
// resumption to the next suspension.
struct TaskFramePromise : TaskPromiseBase {
  // What the thread had when this frame last resumed, given back when it leaves.
  const TaskLocalValues::Pointer* outerLocals = nullptr;

  void enter() noexcept {
    outerLocals = runningTaskLocals();
    runningTaskLocals() = &locals;
  }
  void leave() noexcept { runningTaskLocals() = outerLocals; }

  struct InitialAwaiter {
    TaskFramePromise& promise;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<>) const noexcept {}
    void await_resume() const noexcept { promise.enter(); }
  };
  InitialAwaiter initial_suspend() noexcept { return {*this}; }

  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> self) noexcept {
      self.promise().leave();
      auto next = self.promise().continuation;
      return next ? next : std::noop_coroutine();
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }

  // Every co_await of the body: the thread is given back before the awaited thing may suspend
  // this frame (and so before it may run it elsewhere), and this frame's values are back in place
  // when it goes on.
  template <class Inner>
  class TrackedAwaiter {
   public:
    TrackedAwaiter(Inner&& inner, TaskFramePromise& promise) : inner_(std::forward<Inner>(inner)), promise_(promise) {}
    bool await_ready() { return inner_.await_ready(); }
    template <class P>
    auto await_suspend(std::coroutine_handle<P> awaiting) {
      departed_ = true;
      promise_.leave();
      try {
        return inner_.await_suspend(awaiting);
      } catch (...) {
        promise_.enter();
        throw;
      }
    }
    decltype(auto) await_resume() {
      if (departed_) promise_.enter();
      return inner_.await_resume();
    }

   private:
    // A reference to an awaiter the body names; any other awaiter by value.
    Inner inner_;
    TaskFramePromise& promise_;
    bool departed_ = false;
  };

  // An awaiter made in the co_await expression is moved in before it is used, so the temporary
  // left behind holds nothing (g++ 12 may destroy such temporaries twice).
  template <class Awaitable>
  auto await_transform(Awaitable&& awaitable) {
    if constexpr (requires { std::forward<Awaitable>(awaitable).operator co_await(); }) {
      using Inner = decltype(std::forward<Awaitable>(awaitable).operator co_await());
      return TrackedAwaiter<Inner>(std::forward<Awaitable>(awaitable).operator co_await(), *this);
    } else if constexpr (std::is_lvalue_reference_v<Awaitable>) {
      return TrackedAwaiter<Awaitable>(awaitable, *this);
    } else {
      return TrackedAwaiter<std::remove_cvref_t<Awaitable>>(std::move(awaitable), *this);
    }
  }
};

template <class P>
const std::optional<CancellationToken>* tokenOf(std::coroutine_handle<P> handle) {
  if constexpr (std::is_base_of_v<TaskPromiseBase, P>) {
    return &handle.promise().token;
  } else {
    return nullptr;
  }
}

template <class P>
const TaskLocalValues::Pointer* localsOf(std::coroutine_handle<P> handle) {
  if constexpr (std::is_base_of_v<TaskPromiseBase, P>) {
    return &handle.promise().locals;
  } else {
    return nullptr;
  }
}

template <class T>
struct TaskPromise : TaskFramePromise {
  std::optional<T> value;
  Task<T> get_return_object();
  template <class U>
  void return_value(U&& result) {
    value.emplace(std::forward<U>(result));
  }
  T result() {
    if (exception) std::rethrow_exception(exception);
    return std::move(*value);
  }
};

template <>
struct TaskPromise<void> : TaskFramePromise {
  Task<void> get_return_object();
  void return_void() {}
  void result() {
    if (exception) std::rethrow_exception(exception);
  }
};

}  // namespace detail

template <class T>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::TaskPromise<T>;
  using Handle = std::coroutine_handle<promise_type>;

  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() {
    if (handle_) handle_.destroy();
  }

  // Runs the task under `token` (instead of the token of whoever awaits it).
  Task withCancellation(CancellationToken token) && {
    handle_.promise().token = std::move(token);
    return std::move(*this);
  }

  // Runs the task with these task-local values (instead of those of whoever awaits it).
  Task withTaskLocals(TaskLocalValues::Pointer locals) && {
    handle_.promise().locals = std::move(locals);
    handle_.promise().localsBound = true;
    return std::move(*this);
  }

  struct Awaiter {
    Handle handle;
    bool await_ready() const noexcept { return handle.done(); }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> awaiting) noexcept {
      auto& promise = handle.promise();
      promise.continuation = awaiting;
      if (!promise.token) {
        if (const auto* inherited = detail::tokenOf(awaiting)) promise.token = *inherited;
      }
      if (!promise.localsBound) {
        if (const auto* inherited = detail::localsOf(awaiting)) promise.locals = *inherited;
        promise.localsBound = true;
      }
      return handle;
    }
    T await_resume() { return handle.promise().result(); }
  };
  Awaiter operator co_await() && noexcept { return Awaiter{handle_}; }
  Awaiter operator co_await() & noexcept { return Awaiter{handle_}; }

 private:
  friend struct detail::TaskPromise<T>;
  explicit Task(Handle handle) : handle_(handle) {}
  Handle handle_;
};

namespace detail {

template <class T>
Task<T> TaskPromise<T>::get_return_object() {
  return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}

inline Task<void> TaskPromise<void>::get_return_object() {
  return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}

inline bool cancelled(const std::optional<CancellationToken>& token) {
  return token && token->isCancelled();
}

// A hop: suspends, posts the resumption to an executor (now or after a delay).
class HopAwaiter {
 public:
  HopAwaiter(Executor& executor, MainActor* delayed, Clock::Duration delay)
      : executor_(executor), delayed_(delayed), delay_(delay) {}
  bool await_ready() const noexcept { return false; }
  template <class P>
  bool await_suspend(std::coroutine_handle<P> awaiting) {
    if (const auto* token = tokenOf(awaiting)) token_ = *token;
    if (cancelled(token_)) return false;  // stay here; await_resume throws
    // Nothing of this awaiter may be touched after posting: the coroutine may already be
    // running on the executor's thread.
    if (delayed_) {
      (void)delayed_->postAfter(delay_, [awaiting] { awaiting.resume(); });
    } else {
      executor_.post([awaiting] { awaiting.resume(); });
    }
    return true;
  }
  void await_resume() const {
    if (cancelled(token_)) throw CancellationError();
  }

 private:
  Executor& executor_;
  MainActor* delayed_;
  Clock::Duration delay_;
  std::optional<CancellationToken> token_;
};

class TokenAwaiter {
 public:
  explicit TokenAwaiter(bool throwIfCancelled) : throwIfCancelled_(throwIfCancelled) {}
  bool await_ready() const noexcept { return false; }
  template <class P>
  bool await_suspend(std::coroutine_handle<P> awaiting) {
    if constexpr (std::is_base_of_v<TaskPromiseBase, P>) {
      auto& token = awaiting.promise().token;
      if (!token) token.emplace();
      token_ = *token;
    }
    return false;
  }
  CancellationToken await_resume() const {
    if (throwIfCancelled_) token_.throwIfCancelled();
    return token_;
  }

 private:
  bool throwIfCancelled_;
  CancellationToken token_;
};

class ContinueAwaiter {
 public:
  explicit ContinueAwaiter(Executor& executor) : executor_(executor) {}
  bool await_ready() const noexcept { return executor_.isCurrent(); }
  void await_suspend(std::coroutine_handle<> awaiting) {
    executor_.post([awaiting] { awaiting.resume(); });
  }
  void await_resume() const noexcept {}

 private:
  Executor& executor_;
};

class LocalsAwaiter {
 public:
  bool await_ready() const noexcept { return false; }
  template <class P>
  bool await_suspend(std::coroutine_handle<P> awaiting) {
    if constexpr (std::is_base_of_v<TaskPromiseBase, P>) locals_ = awaiting.promise().locals;
    return false;
  }
  TaskLocalValues::Pointer await_resume() const { return locals_; }

 private:
  TaskLocalValues::Pointer locals_;
};

// The frame that runs a detached task: starts at once and frees itself when done.
struct Detached {
  struct promise_type : TaskPromiseBase {
    Detached get_return_object() noexcept { return {}; }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { std::terminate(); }
  };
};

// Gives the awaiting frame task-local values for the tasks it awaits; never suspends.
struct AdoptLocals {
  TaskLocalValues::Pointer locals;
  bool await_ready() const noexcept { return false; }
  template <class P>
  bool await_suspend(std::coroutine_handle<P> awaiting) noexcept {
    awaiting.promise().locals = std::move(locals);
    return false;
  }
  void await_resume() const noexcept {}
};

// `locals`: what the task inherits unless it was given its own with withTaskLocals.
template <class T, class Finish>
Detached runDetached(Task<T> task, Finish finish, TaskLocalValues::Pointer locals = nullptr) {
  AdoptLocals adopting{std::move(locals)};  // named: g++ 12 may destroy an awaited temporary twice
  co_await adopting;
  Outcome<T> outcome;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      outcome = Outcome<void>::success();
    } else {
      outcome = Outcome<T>(co_await std::move(task));
    }
  } catch (...) {
    outcome = Outcome<T>(std::current_exception());
  }
  finish(std::move(outcome));
}

void reportDetachedFailure(const std::exception_ptr& error) noexcept;

}  // namespace detail

// Continues the coroutine on `executor`. Throws CancellationError when the task's token is
// cancelled, before or after the hop.
inline detail::HopAwaiter resumeOn(Executor& executor) {
  return detail::HopAwaiter(executor, nullptr, {});
}

// Continues the coroutine on `executor`, at once when already running there. Unlike resumeOn it
// never throws: for clean-up and bookkeeping that must reach its actor also after cancellation.
inline detail::ContinueAwaiter continueOn(Executor& executor) { return detail::ContinueAwaiter(executor); }

// Continues the coroutine on the main actor once `delay` has passed on its clock.
inline detail::HopAwaiter resumeAfter(MainActor& main, Clock::Duration delay) {
  return detail::HopAwaiter(main, &main, delay);
}

// A check point between stages: throws CancellationError when the task is cancelled.
inline detail::TokenAwaiter checkCancellation() { return detail::TokenAwaiter(true); }

// The running task's token (made on first use when the task has none), to hand to callbacks
// or to non-coroutine code that polls it.
inline detail::TokenAwaiter currentCancellation() { return detail::TokenAwaiter(false); }

// The running task's task-local values (null when none are bound), to read a TaskLocal with.
inline detail::LocalsAwaiter currentTaskLocals() { return {}; }

// Starts `task` on the calling thread and forgets it. A failure other than cancellation is
// reported on stderr.
template <class T>
void detach(Task<T> task) {
  detail::runDetached(
      std::move(task),
      [](Outcome<T> outcome) {
        if (!outcome.hasValue() && !outcome.isCancelled()) detail::reportDetachedFailure(outcome.error());
      },
      detail::currentThreadTaskLocals());
}

// Starts `task` and posts `completion(Outcome<T>)` to the main actor when it ends, however it
// ends.
template <class T, class Completion>
void detach(Task<T> task, MainActor& main, Completion completion) {
  detail::runDetached(
      std::move(task),
      [&main, completion = std::move(completion)](Outcome<T> outcome) mutable {
        main.post([completion = std::move(completion), outcome = std::move(outcome)]() mutable {
          completion(std::move(outcome));
        });
      },
      detail::currentThreadTaskLocals());
}

// As above, but the completion is dropped unless `ticket` is still current when it would run on
// the main actor: the result of a superseded run is never applied.
template <class T, class Completion>
void detach(Task<T> task, MainActor& main, GenerationCounter::Ticket ticket,
            Completion completion) {
  detach(std::move(task), main,
         [ticket = std::move(ticket), completion = std::move(completion)](
             Outcome<T> outcome) mutable {
           if (ticket.isCurrent()) completion(std::move(outcome));
         });
}

// Runs `task` to its end, blocking the calling thread, and returns its value or rethrows. The
// task must not need the calling thread (a hop to the main actor from the main thread would
// never run).
template <class T>
T syncWait(Task<T> task) {
  // Shared, so the promise outlives set_value even when the waiter wakes and returns at once.
  auto finished = std::make_shared<std::promise<Outcome<T>>>();
  auto future = finished->get_future();
  detail::runDetached(
      std::move(task), [finished](Outcome<T> outcome) { finished->set_value(std::move(outcome)); },
      detail::currentThreadTaskLocals());
  auto outcome = future.get();
  if constexpr (std::is_void_v<T>) {
    outcome.value();
  } else {
    return std::move(outcome).value();
  }
}

}  // namespace platform

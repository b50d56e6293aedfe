#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/Observation/Subscription.h"

namespace platform {

// A value that others watch: what a view observes instead of a Combine publisher.
// Setting notifies every observer synchronously, on the setter's thread, after the value has
// changed, in subscription order. `set` notifies even for an equal value (an assignment is an
// event); `setIfChanged` notifies only for a different one.
// The value itself belongs to one thread at a time (normally the main actor); subscribing and
// cancelling are safe from any thread, also from inside an observer. An observer cancelled
// during a notification is not called again, not even later in that same notification, and a
// cancel from another thread returns only once a running call of the observer has finished (a
// cancel from inside the observer itself returns at once).
template <class T>
class Published {
 public:
  using Observer = std::function<void(const T&)>;
  enum class Delivery {
    changesOnly,        // only values set after subscribing
    currentAndChanges,  // the current value at once, then changes (as a Combine sink gets them)
  };

  Published() : state_(std::make_shared<State>()) {}
  explicit Published(T initial) : value_(std::move(initial)), state_(std::make_shared<State>()) {}
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;

  const T& value() const { return value_; }
  const T& operator*() const { return value_; }
  const T* operator->() const { return &value_; }

  void set(T newValue) {
    value_ = std::move(newValue);
    notify();
  }

  // Returns whether the value changed (and observers were told).
  bool setIfChanged(T newValue) {
    if (value_ == newValue) return false;
    set(std::move(newValue));
    return true;
  }

  // Edits the value in place, then notifies.
  template <class Edit>
  void modify(Edit&& edit) {
    std::forward<Edit>(edit)(value_);
    notify();
  }

  Subscription subscribe(Observer observer, Delivery delivery = Delivery::changesOnly) {
    auto entry = std::make_shared<Entry>(std::move(observer));
    std::uint64_t id = 0;
    {
      std::lock_guard lock(state_->mutex);
      id = state_->nextID++;
      state_->entries.emplace(id, entry);
    }
    if (delivery == Delivery::currentAndChanges) entry->observer(value_);
    std::weak_ptr<State> weakState = state_;
    return Subscription([weakState, id, entry] {
      {
        std::unique_lock lock(entry->mutex);
        entry->active = false;
        if (entry->running > 0 && entry->runner != std::this_thread::get_id()) {
          entry->finished.wait(lock, [&] { return entry->running == 0; });
        }
      }
      if (auto state = weakState.lock()) {
        std::lock_guard lock(state->mutex);
        state->entries.erase(id);
      }
    });
  }

  std::size_t subscriberCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->entries.size();
  }

 private:
  struct Entry {
    explicit Entry(Observer o) : observer(std::move(o)) {}
    Observer observer;
    std::mutex mutex;
    std::condition_variable finished;
    bool active = true;
    int running = 0;         // calls in progress (more than one only when a set nests)
    std::thread::id runner;  // the notifying thread while running
  };
  struct State {
    std::mutex mutex;
    std::map<std::uint64_t, std::shared_ptr<Entry>> entries;
    std::uint64_t nextID = 1;
  };

  void notify() {
    std::vector<std::shared_ptr<Entry>> snapshot;
    {
      std::lock_guard lock(state_->mutex);
      snapshot.reserve(state_->entries.size());
      for (const auto& [id, entry] : state_->entries) snapshot.push_back(entry);
    }
    // Observers run outside the lock so they may subscribe, cancel or set again.
    for (const auto& entry : snapshot) {
      {
        std::lock_guard lock(entry->mutex);
        if (!entry->active) continue;
        ++entry->running;
        entry->runner = std::this_thread::get_id();
      }
      struct Done {
        Entry& entry;
        ~Done() {
          std::lock_guard lock(entry.mutex);
          if (--entry.running == 0) {
            entry.runner = {};
            entry.finished.notify_all();
          }
        }
      } done{*entry};
      entry->observer(value_);
    }
  }

  T value_{};
  std::shared_ptr<State> state_;
};

}  // namespace platform

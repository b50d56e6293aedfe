#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "Platform/Observation/Published.h"
#include "Platform/Observation/Subscription.h"

namespace tamrin {

// The "something is about to change" signal of an observable object: views that watch the
// editor state redraw on it. It carries no value; who changed what is read from the object.
class ObjectWillChange {
 public:
  void send() { count_.set(count_.value() + 1); }
  platform::Subscription subscribe(std::function<void()> observer) {
    return count_.subscribe([observer = std::move(observer)](const std::uint64_t&) { observer(); });
  }
  // How many changes were announced so far.
  std::uint64_t count() const { return count_.value(); }

 private:
  platform::Published<std::uint64_t> count_{0};
};

// An object whose published properties announce every write on `objectWillChange` first.
class ObservableObject {
 public:
  ObservableObject() = default;
  ObservableObject(const ObservableObject&) = delete;
  ObservableObject& operator=(const ObservableObject&) = delete;
  virtual ~ObservableObject() = default;

  ObjectWillChange objectWillChange;

 protected:
  // Writes a published property: the announcement, then the value and its own observers.
  template <class T, class V>
  void publish(platform::Published<T>& property, V&& value) {
    objectWillChange.send();
    property.set(T(std::forward<V>(value)));
  }
};

}  // namespace tamrin

#pragma once

#include <map>
#include <memory>
#include <utility>

namespace platform {

// Values bound to a running Task and inherited by the tasks it awaits (its children): a child
// sees what its parent had bound when it started. A set of bindings is immutable; binding a
// value makes a new set that shares the rest.
class TaskLocalValues {
 public:
  using Pointer = std::shared_ptr<const TaskLocalValues>;

  static Pointer with(const Pointer& base, const void* key, std::shared_ptr<const void> value) {
    auto next = std::make_shared<TaskLocalValues>();
    if (base) next->values_ = base->values_;
    next->values_[key] = std::move(value);
    return next;
  }
  static const void* find(const Pointer& values, const void* key) {
    if (!values) return nullptr;
    const auto found = values->values_.find(key);
    return found == values->values_.end() ? nullptr : found->second.get();
  }

 private:
  std::map<const void*, std::shared_ptr<const void>> values_;
};

// One task-local value with its default; the object's address is its key, so keep it static.
//
//   static const TaskLocal<Keys> heldKeys{{}};
//   auto locals = co_await currentTaskLocals();
//   Keys keys = heldKeys.value(locals);
//   co_await std::move(child).withTaskLocals(heldKeys.binding(locals, moreKeys));
template <class T>
class TaskLocal {
 public:
  explicit TaskLocal(T defaultValue) : default_(std::move(defaultValue)) {}
  TaskLocal(const TaskLocal&) = delete;
  TaskLocal& operator=(const TaskLocal&) = delete;

  const T& value(const TaskLocalValues::Pointer& values) const {
    const void* found = TaskLocalValues::find(values, this);
    return found ? *static_cast<const T*>(found) : default_;
  }
  TaskLocalValues::Pointer binding(const TaskLocalValues::Pointer& values, T value) const {
    return TaskLocalValues::with(values, this, std::make_shared<const T>(std::move(value)));
  }

 private:
  T default_;
};

}  // namespace platform

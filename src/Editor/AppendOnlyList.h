#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

namespace tamrin {

// A list of values whose copies are cheap: copies share one store and each sees its own prefix
// of it, so copying is O(1) and appending is O(1) amortised. Items are never changed in place;
// the only edits are an append and a reset. A copy may be read on any thread while the one that
// owns the newest items appends; appends to copies of one list stay on one thread.
template <class T>
class AppendOnlyList {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using const_iterator = const T*;
  using iterator = const_iterator;

  AppendOnlyList() = default;
  AppendOnlyList(std::vector<T> items) {  // NOLINT(google-explicit-constructor): a list is its items
    if (items.empty()) return;
    count_ = items.size();
    store_ = std::make_shared<std::vector<T>>(std::move(items));
  }
  AppendOnlyList(std::initializer_list<T> items) : AppendOnlyList(std::vector<T>(items)) {}

  size_type size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Reads go through the store's first element only: the appending owner may move its end.
  const_iterator begin() const { return store_ ? store_->data() : nullptr; }
  const_iterator end() const { return begin() + count_; }
  const T& operator[](size_type index) const { return begin()[index]; }
  const T& front() const { return *begin(); }
  const T& back() const { return begin()[count_ - 1]; }
  std::vector<T> toVector() const { return std::vector<T>(begin(), end()); }

  void push_back(T item) {
    // The store is extended in place only where this copy owns its end and no move would strand
    // readers of other copies; otherwise this copy takes a store of its own, twice as roomy.
    if (!store_ || store_->size() != count_ || store_->size() == store_->capacity()) {
      auto grown = std::make_shared<std::vector<T>>();
      grown->reserve(std::max<size_type>(4, count_ * 2));
      grown->assign(begin(), end());
      store_ = std::move(grown);
    }
    store_->push_back(std::move(item));
    ++count_;
  }
  void clear() {
    store_.reset();
    count_ = 0;
  }

  friend bool operator==(const AppendOnlyList& a, const AppendOnlyList& b) {
    if (a.count_ != b.count_) return false;
    return a.store_ == b.store_ || std::equal(a.begin(), a.end(), b.begin());
  }
  friend bool operator==(const AppendOnlyList& a, const std::vector<T>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  std::shared_ptr<std::vector<T>> store_;
  size_type count_ = 0;
};

}  // namespace tamrin

/*
 * Implements a copy-on-write list as a vector of shared pointers, one per element. Copying the
 * list copies only the pointers; all mutable access passes through one helper that replaces a
 * shared element with a private copy before handing it out. Operations that add, remove or reorder
 * work on the pointers, so they leave other lists untouched. The sharing shows only in cost and in
 * sharesAllElementsWith.
 */
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace tamrin {

// A list of values that copies of the list share until one of them changes an element: copying
// a list copies pointers, and writing to an element (through a mutable reference, iterator or
// accessor) first gives this list its own copy of that element alone. So a project copied for
// the undo history costs one pointer per clip, and each step keeps only the clips it changed.
// Reads and equality behave as for a vector of values (equal elements compare equal whether or not
// they are shared). Like a vector, one list is not to be written from two threads at once.
template <class T>
class SharedValueList {
  using Slot = std::shared_ptr<T>;
  using Slots = std::vector<Slot>;

  // With lists A and B sharing an element the count is 2: the first write through A puts a new
  // copy in A's slot, and B, now the sole owner, later writes in place. The check runs when the
  // reference is handed out, not when it is written through, so take mutable references anew after
  // the list has been copied.
  static T& own(Slot& slot) {
    if (slot.use_count() > 1) slot = std::make_shared<T>(std::as_const(*slot));
    return *slot;
  }

 public:
  // Walks the slots but presents the elements, so callers never see the pointers. Arithmetic and
  // comparison concern positions only and do not touch an element.
  template <bool Const>
  class Iterator {
    using SlotIterator = std::conditional_t<Const, typename Slots::const_iterator, typename Slots::iterator>;

   public:
    using iterator_category = std::random_access_iterator_tag;
    using iterator_concept = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using reference = std::conditional_t<Const, const T&, T&>;
    using pointer = std::conditional_t<Const, const T*, T*>;

    Iterator() = default;
    explicit Iterator(SlotIterator it) : it_(it) {}
    // One-way conversion from mutable to const. It lets insert and erase, which take
    // const_iterator, accept what begin() of a non-const list returns.
    template <bool OtherConst>
      requires(Const && !OtherConst)
    Iterator(const Iterator<OtherConst>& other) : it_(other.base()) {}

    reference operator*() const {
      if constexpr (Const) {
        return **it_;
      } else {
        // Dereferencing alone makes the private copy, even if the caller only reads. Loop over a
        // const list, or use cbegin and cend, to keep elements shared.
        return own(*it_);
      }
    }
    pointer operator->() const { return &**this; }
    reference operator[](difference_type n) const { return *(*this + n); }

    Iterator& operator++() { ++it_; return *this; }
    Iterator operator++(int) { auto copy = *this; ++it_; return copy; }
    Iterator& operator--() { --it_; return *this; }
    Iterator operator--(int) { auto copy = *this; --it_; return copy; }
    Iterator& operator+=(difference_type n) { it_ += n; return *this; }
    Iterator& operator-=(difference_type n) { it_ -= n; return *this; }
    friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
    friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
    friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const Iterator& a, const Iterator& b) { return a.it_ - b.it_; }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.it_ == b.it_; }
    friend auto operator<=>(const Iterator& a, const Iterator& b) { return a.it_ <=> b.it_; }

    // Exposes the slot position that insert and erase need to work on the pointer vector.
    SlotIterator base() const { return it_; }

   private:
    SlotIterator it_{};
  };

  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using iterator = Iterator<false>;
  using const_iterator = Iterator<true>;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  SharedValueList() = default;
  SharedValueList(std::initializer_list<T> values) { assign(values.begin(), values.end()); }
  SharedValueList(const std::vector<T>& values) { assign(values.begin(), values.end()); }
  // Moves each value into its own allocation, so no element is copied; the caller's vector keeps
  // its size but holds moved-from values.
  SharedValueList(std::vector<T>&& values) {
    slots_.reserve(values.size());
    for (auto& v : values) slots_.push_back(std::make_shared<T>(std::move(v)));
  }
  // The iterator constraint keeps calls with two plain numbers from being taken for a range.
  template <std::input_iterator It>
  SharedValueList(It first, It last) {
    assign(first, last);
  }

  // A plain vector of the values (each copied).
  operator std::vector<T>() const { return std::vector<T>(begin(), end()); }

  // Makes a new element for each value, even when the range comes from another SharedValueList.
  // Only copying or assigning the whole list shares elements.
  template <std::input_iterator It>
  void assign(It first, It last) {
    slots_.clear();
    for (; first != last; ++first) slots_.push_back(std::make_shared<T>(*first));
  }

  size_type size() const { return slots_.size(); }
  bool empty() const { return slots_.empty(); }
  void reserve(size_type n) { slots_.reserve(n); }
  void clear() { slots_.clear(); }

  const T& operator[](size_type i) const { return *slots_[i]; }
  // On a non-const list this overload is chosen even for reads and may copy the element; read
  // through a const reference to avoid that. The index is not checked, unlike in at(), which
  // throws std::out_of_range before any copy is made.
  T& operator[](size_type i) { return own(slots_[i]); }
  const T& at(size_type i) const { return *slots_.at(i); }
  T& at(size_type i) { return own(slots_.at(i)); }
  const T& front() const { return *slots_.front(); }
  T& front() { return own(slots_.front()); }
  const T& back() const { return *slots_.back(); }
  T& back() { return own(slots_.back()); }

  iterator begin() { return iterator(slots_.begin()); }
  iterator end() { return iterator(slots_.end()); }
  const_iterator begin() const { return const_iterator(slots_.begin()); }
  const_iterator end() const { return const_iterator(slots_.end()); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  reverse_iterator rbegin() { return reverse_iterator(end()); }
  reverse_iterator rend() { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

  void push_back(const T& value) { slots_.push_back(std::make_shared<T>(value)); }
  void push_back(T&& value) { slots_.push_back(std::make_shared<T>(std::move(value))); }
  // The new element has a single owner, so its reference can be returned without going through
  // own().
  template <class... Args>
  T& emplace_back(Args&&... args) {
    return *slots_.emplace_back(std::make_shared<T>(std::forward<Args>(args)...));
  }
  void pop_back() { slots_.pop_back(); }
  iterator insert(const_iterator pos, const T& value) {
    return iterator(slots_.insert(pos.base(), std::make_shared<T>(value)));
  }
  iterator insert(const_iterator pos, T&& value) {
    return iterator(slots_.insert(pos.base(), std::make_shared<T>(std::move(value))));
  }
  template <std::input_iterator It>
  iterator insert(const_iterator pos, It first, It last) {
    // Collecting the new elements first means that a throwing copy leaves the list as it was, and
    // that the range may lie in this same list, since slots_ does not move while it is read.
    Slots added;
    for (; first != last; ++first) added.push_back(std::make_shared<T>(*first));
    return iterator(slots_.insert(pos.base(), added.begin(), added.end()));
  }
  iterator erase(const_iterator pos) { return iterator(slots_.erase(pos.base())); }
  iterator erase(const_iterator first, const_iterator last) { return iterator(slots_.erase(first.base(), last.base())); }
  // The predicate sees const elements, so testing them copies nothing. Removal drops this list's
  // pointers only; other lists keep the elements. Returns the number removed.
  template <class Predicate>
  size_type eraseIf(Predicate&& predicate) {
    return std::erase_if(slots_, [&](const Slot& slot) { return predicate(std::as_const(*slot)); });
  }

  // Reorders the elements without copying any: sharing survives a sort.
  template <class Less>
  void stableSort(Less&& less) {
    std::stable_sort(slots_.begin(), slots_.end(),
                     [&](const Slot& a, const Slot& b) { return less(std::as_const(*a), std::as_const(*b)); });
  }

  // Whether the two lists hold the very same elements (shared, not merely equal).
  bool sharesAllElementsWith(const SharedValueList& other) const { return slots_ == other.slots_; }

  friend bool operator==(const SharedValueList& a, const SharedValueList& b) {
    if (a.slots_.size() != b.slots_.size()) return false;
    for (std::size_t i = 0; i < a.slots_.size(); ++i) {
      // Shared slots are equal by identity, so values are compared only where the pointers differ:
      // two 100-element copies with one changed element need one value comparison.
      if (a.slots_[i] != b.slots_[i] && !(*a.slots_[i] == *b.slots_[i])) return false;
    }
    return true;
  }

 private:
  Slots slots_;
};

// Free-function form, so code written for std::erase_if on a vector reads the same with this list.
template <class T, class Predicate>
typename SharedValueList<T>::size_type erase_if(SharedValueList<T>& list, Predicate predicate) {
  return list.eraseIf(std::move(predicate));
}

}  // namespace tamrin

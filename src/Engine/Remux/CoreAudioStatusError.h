#pragma once

// The shape the platform-backed audio components share for their errors: a case, up to three
// integer payloads, and for platform failures the status (and the property it concerned).
// what() is the case name with its values; no message texts of its own.

#include <cstdint>
#include <exception>
#include <string>

namespace tamrin {

// `Derived` supplies `static std::string describe(const Derived&)`.
template <typename Derived, typename KindType>
class CoreAudioStatusError : public std::exception {
 public:
  using Kind = KindType;

  explicit CoreAudioStatusError(Kind kind, std::int64_t a = 0, std::int64_t b = 0, std::int64_t c = 0)
      : kind_(kind), a_(a), b_(b), c_(c) {}
  static Derived withStatus(Kind kind, std::int32_t status, std::uint32_t property = 0) {
    Derived error(kind);
    error.status_ = status;
    error.property_ = property;
    return error;
  }

  Kind kind() const noexcept { return kind_; }
  std::int64_t a() const noexcept { return a_; }
  std::int64_t b() const noexcept { return b_; }
  std::int64_t c() const noexcept { return c_; }
  std::int32_t status() const noexcept { return status_; }
  std::uint32_t property() const noexcept { return property_; }
  const char* what() const noexcept override {
    if (text_.empty()) text_ = Derived::describe(static_cast<const Derived&>(*this));
    return text_.c_str();
  }
  bool operator==(const CoreAudioStatusError& o) const noexcept {
    return kind_ == o.kind_ && a_ == o.a_ && b_ == o.b_ && c_ == o.c_ && status_ == o.status_ &&
           property_ == o.property_;
  }

 private:
  Kind kind_;
  std::int64_t a_ = 0;
  std::int64_t b_ = 0;
  std::int64_t c_ = 0;
  std::int32_t status_ = 0;
  std::uint32_t property_ = 0;
  mutable std::string text_;
};

}  // namespace tamrin

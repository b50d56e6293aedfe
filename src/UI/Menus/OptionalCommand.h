#pragma once

#include <functional>
#include <type_traits>

// The action of a menu row whose command may not be part of this build: the call when the object
// has it, no action otherwise (the row then stays disabled). Each later feature gains its rows by
// adding the member, without a change here. `call` is an expression on `o`, evaluated when the
// row is chosen, against the live object.
#define TAMRIN_OPTIONAL_COMMAND(object, call)                                          \
  ([&]<class TamrinObject_>(TamrinObject_& o) -> std::function<void()> {               \
    if constexpr (requires { call; }) {                                                \
      return [&o] { call; };                                                           \
    } else {                                                                           \
      return {};                                                                       \
    }                                                                                  \
  }(object))

// A value read from a member that may not be part of this build, else `fallback`.
#define TAMRIN_OPTIONAL_VALUE(object, expression, fallback)                            \
  ([&]<class TamrinObject_>(TamrinObject_& o) {                                        \
    if constexpr (requires { expression; }) {                                          \
      return static_cast<std::remove_cvref_t<decltype(fallback)>>(expression);         \
    } else {                                                                           \
      return fallback;                                                                 \
    }                                                                                  \
  }(object))

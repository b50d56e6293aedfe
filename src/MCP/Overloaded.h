#pragma once

namespace tamrin {

// One visitor of several lambdas, for std::visit over an intent.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace tamrin

#pragma once
// One callable of several lambdas, for visiting a variant with one lambda per alternative:
// std::visit(Overloaded{[](const A&) {...}, [](const B&) {...}}, value).

namespace maps {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace maps

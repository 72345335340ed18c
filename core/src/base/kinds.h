// Helpers for families of kinds described once by an X-macro list.
#pragma once

#include <variant>

namespace vantle {

// The marker after the last type of a list written as `A, B, C, KindListEnd`, so that an X-macro
// can write a comma after every entry.
struct KindListEnd {};

namespace internal {
template <typename Done, typename... Rest>
struct VariantBeforeEnd;
template <typename... Done>
struct VariantBeforeEnd<std::variant<Done...>, KindListEnd> {
  using type = std::variant<Done...>;
};
template <typename... Done, typename Next, typename... Rest>
struct VariantBeforeEnd<std::variant<Done...>, Next, Rest...> {
  using type = typename VariantBeforeEnd<std::variant<Done..., Next>, Rest...>::type;
};
}  // namespace internal

// std::variant of the types before KindListEnd.
template <typename... T>
using KindVariant = typename internal::VariantBeforeEnd<std::variant<>, T...>::type;

}  // namespace vantle

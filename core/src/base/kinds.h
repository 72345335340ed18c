// Helpers for families of kinds described once by an X-macro list.
//
// A family's list is a macro LIST(X) that calls X once per kind, in the kinds' numbering order,
// with the kind's name first and whatever else the family keeps of it after: X(Name) or
// X(Name, ...). From it,
//   VANTLE_KIND_FAMILY(Kind, kind_name, LIST)   declares enum class Kind : uint8_t, one kind per
//                                               entry; kKindNames[], the kinds' names in order;
//                                               kKindCount; and kind_name(Kind), a kind's name
//                                               ("Unknown" past the last);
//   VANTLE_KIND_ALTERNATIVES(Kind, Type, LIST)  checks that Type::Value, a std::variant, has one
//                                               alternative per kind and that the alternative of
//                                               each kind's number stores the struct Type::Name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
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

// The fields struct that an alternative of a family's variant stores: the alternative itself,
// unless a wrapper specializes this for itself.
template <typename Alternative>
struct KindFieldsOf {
  using type = Alternative;
};

}  // namespace vantle

#define VANTLE_KIND_FIRST_(first, ...) first
#define VANTLE_KIND_TEXT_(first, ...) #first
#define VANTLE_KIND_ENUMERATOR_(...) VANTLE_KIND_FIRST_(__VA_ARGS__, ~),
#define VANTLE_KIND_NAME_(...) VANTLE_KIND_TEXT_(__VA_ARGS__, ~),

#define VANTLE_KIND_FAMILY(Kind, kind_name, LIST)                                 \
  enum class Kind : uint8_t { LIST(VANTLE_KIND_ENUMERATOR_) };                    \
  inline constexpr const char* k##Kind##Names[] = {LIST(VANTLE_KIND_NAME_)};      \
  inline constexpr size_t k##Kind##Count = sizeof k##Kind##Names / sizeof(char*); \
  inline const char* kind_name(Kind kind) {                                       \
    const auto i = static_cast<size_t>(kind);                                     \
    return i < k##Kind##Count ? k##Kind##Names[i] : "Unknown";                    \
  }

// One kind's check; Family and Holder are the names VANTLE_KIND_ALTERNATIVES gives Kind and Type.
#define VANTLE_KIND_ALTERNATIVE_(...)                                                     \
  static_assert(                                                                          \
      std::is_same_v<Holder::VANTLE_KIND_FIRST_(__VA_ARGS__, ~),                          \
                     ::vantle::KindFieldsOf<std::variant_alternative_t<                   \
                         static_cast<size_t>(Family::VANTLE_KIND_FIRST_(__VA_ARGS__, ~)), \
                         Holder::Value>>::type>,                                          \
      "the alternative of the kind " VANTLE_KIND_TEXT_(__VA_ARGS__, ~));

#define VANTLE_KIND_ALTERNATIVES(Kind, Type, LIST)                  \
  static_assert(std::variant_size_v<Type::Value> == k##Kind##Count, \
                "one alternative per kind of " #Kind);              \
  namespace internal::kind_checks_##Kind {                          \
    using Family = Kind;                                            \
    using Holder = Type;                                            \
    LIST(VANTLE_KIND_ALTERNATIVE_)                                  \
  }

#pragma once
// The fields of `MapModel` the document stores, listed once: the model store writes and moves
// them in this order, the reader tells which of them a change may have touched by their bits,
// and read-back merges them one by one.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "doc/model_parts.h"
#include "model/model.h"

namespace maps {

// The reading of the document that gives a field. One reading can give several fields: a plan
// brings its endpoints, and the mode decides whose endpoints are shown.
enum class StoredPart : std::uint8_t { Places, Recents, Route, Transit, Settings, Regions };

template <class M>
struct StoredMember {
  M MapModel::*member;
  std::string_view key;  // under the model's root
  StoredPart part;
  using Member = M;
};

inline constexpr auto kStoredMembers = std::tuple{
    StoredMember{&MapModel::places, kPlacesKey, StoredPart::Places},
    StoredMember{&MapModel::recents, "recents", StoredPart::Recents},
    StoredMember{&MapModel::route, "route", StoredPart::Route},
    StoredMember{&MapModel::transit, "transit", StoredPart::Transit},
    StoredMember{&MapModel::mode, "mode", StoredPart::Settings},
    StoredMember{&MapModel::origin, "origin", StoredPart::Settings},
    StoredMember{&MapModel::origin_name, "origin_name", StoredPart::Settings},
    StoredMember{&MapModel::dest, "dest", StoredPart::Settings},
    StoredMember{&MapModel::dest_name, "dest_name", StoredPart::Settings},
    StoredMember{&MapModel::transit_time, "transit_time", StoredPart::Settings},
    StoredMember{&MapModel::regions, kRegionsKey, StoredPart::Regions},
};

inline constexpr std::size_t kStoredCount = std::tuple_size_v<decltype(kStoredMembers)>;

// One bit per stored field, in the order of `kStoredMembers`.
using StoredFields = std::uint16_t;
static_assert(kStoredCount <= 16, "one bit per stored field");
inline constexpr StoredFields kAllStoredFields = static_cast<StoredFields>((1u << kStoredCount) - 1);

// Calls `visit(entry, bit)` for every stored field, in order.
template <class Visit>
constexpr void for_each_stored(Visit&& visit) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (visit(std::get<I>(kStoredMembers), static_cast<StoredFields>(1u << I)), ...);
  }(std::make_index_sequence<kStoredCount>{});
}

namespace detail {

template <auto Member>
constexpr StoredFields stored_bit() {
  StoredFields bit = 0;
  for_each_stored([&](const auto& entry, StoredFields b) {
    if constexpr (std::is_same_v<decltype(entry.member), decltype(Member)>) {
      if (entry.member == Member) bit = b;
    }
  });
  return bit;
}

}  // namespace detail

// The bits of the members named, each of which must be stored.
template <auto... Members>
consteval StoredFields stored_bits() {
  static_assert(((detail::stored_bit<Members>() != 0) && ...), "a member that is not stored has no bit");
  return static_cast<StoredFields>((detail::stored_bit<Members>() | ...));
}
template <auto... Members>
inline constexpr StoredFields stored = stored_bits<Members...>();

// The bits of the fields a part gives.
constexpr StoredFields stored_in(StoredPart part) {
  StoredFields bits = 0;
  for_each_stored([&](const auto& entry, StoredFields bit) {
    if (entry.part == part) bits |= bit;
  });
  return bits;
}

inline constexpr StoredFields kStoredEndpoints =
    stored<&MapModel::origin, &MapModel::origin_name, &MapModel::dest, &MapModel::dest_name>;

}  // namespace maps

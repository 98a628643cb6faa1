#pragma once
// The lower-case keys under which the document stores enumeration values. They are not the
// JSON names of the same values; the two spellings are never mixed.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "model/records.h"

namespace maps {

template <class E>
struct EnumKeys;

template <>
struct EnumKeys<PlaceCategory> {
  static constexpr std::array<std::string_view, 11> keys = {
      "landmark", "cafe", "restaurant", "bar", "museum", "park", "transit", "hotel", "shop", "hospital", "other"};
};

template <>
struct EnumKeys<TravelMode> {
  static constexpr std::array<std::string_view, 4> keys = {"car", "transit", "bike", "foot"};
};

template <>
struct EnumKeys<Maneuver> {
  static constexpr std::array<std::string_view, 12> keys = {"depart",     "continue",     "slight_left", "left",
                                                            "sharp_left", "slight_right", "right",       "sharp_right",
                                                            "uturn",      "roundabout",   "merge",       "arrive"};
};

template <>
struct EnumKeys<TransitMode> {
  static constexpr std::array<std::string_view, 6> keys = {"walk", "bus", "tram", "subway", "rail", "ferry"};
};

template <>
struct EnumKeys<TransitTimeMode> {
  static constexpr std::array<std::string_view, 2> keys = {"depart", "arrive"};
};

template <class E>
constexpr std::string_view enum_key(E value) {
  return EnumKeys<E>::keys[static_cast<std::size_t>(value)];
}

// Exact comparison: "Cafe" is not the key of a category.
template <class E>
[[nodiscard]] constexpr std::optional<E> parse_enum_key(std::string_view text) {
  for (std::size_t i = 0; i < EnumKeys<E>::keys.size(); ++i) {
    if (EnumKeys<E>::keys[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

constexpr std::string_view travel_mode_key(TravelMode mode) { return enum_key(mode); }
[[nodiscard]] constexpr std::optional<TravelMode> parse_travel_mode_key(std::string_view text) {
  return parse_enum_key<TravelMode>(text);
}

}  // namespace maps

#include "net/polyline.h"

#include <cmath>

namespace maps::net {

std::optional<std::int64_t> read_polyline_value(std::string_view text, std::size_t& pos) {
  std::uint64_t accumulator = 0;
  unsigned shift = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos++]);
    // Bits beyond the 64 the value can hold are dropped, not shifted out of range.
    if (shift < 64) {
      accumulator |= static_cast<std::uint64_t>((byte - 63) & 31) << shift;
      shift += 5;
    }
    if (byte < 95) {
      return static_cast<std::int64_t>((accumulator >> 1) ^ (0 - (accumulator & 1)));
    }
  }
  return std::nullopt;
}

std::vector<LatLon> decode_polyline(std::string_view text, std::uint64_t precision) {
  const double factor = std::pow(10.0, static_cast<double>(precision));
  std::vector<LatLon> points;
  points.reserve(text.size() / 4);
  // Unsigned sums wrap instead of overflowing on hostile input.
  std::uint64_t lat = 0;
  std::uint64_t lon = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto dlat = read_polyline_value(text, pos);
    if (!dlat) break;
    const auto dlon = read_polyline_value(text, pos);
    if (!dlon) break;
    lat += static_cast<std::uint64_t>(*dlat);
    lon += static_cast<std::uint64_t>(*dlon);
    points.push_back({static_cast<double>(static_cast<std::int64_t>(lat)) / factor,
                      static_cast<double>(static_cast<std::int64_t>(lon)) / factor});
  }
  return points;
}

}  // namespace maps::net

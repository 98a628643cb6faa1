#include "net/polyline.h"

#include <cmath>

namespace maps::net {

namespace {

std::int64_t unzigzag(std::uint64_t bits) { return static_cast<std::int64_t>((bits >> 1) ^ (0 - (bits & 1))); }

// One value from `p` on, which moves past the bytes read; false when the text ends before
// the value does. Bits beyond the 64 the value can hold are dropped, not shifted out of range.
bool next_value(const unsigned char*& p, const unsigned char* end, std::int64_t& value) {
  std::uint64_t accumulator = 0;
  for (unsigned shift = 0; shift < 64; shift += 5) {
    if (p == end) return false;
    const unsigned byte = *p++;
    accumulator |= static_cast<std::uint64_t>((byte - 63) & 31) << shift;
    if (byte < 95) {
      value = unzigzag(accumulator);
      return true;
    }
  }
  while (p != end) {
    if (*p++ < 95) {
      value = unzigzag(accumulator);
      return true;
    }
  }
  return false;
}

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

std::optional<std::int64_t> read_polyline_value(std::string_view text, std::size_t& pos) {
  if (pos >= text.size()) return std::nullopt;
  const unsigned char* p = bytes_of(text) + pos;
  std::int64_t value = 0;
  const bool complete = next_value(p, bytes_of(text) + text.size(), value);
  pos = static_cast<std::size_t>(p - bytes_of(text));
  if (!complete) return std::nullopt;
  return value;
}

std::vector<LatLon> decode_polyline(std::string_view text, std::uint64_t precision) {
  const double factor = std::pow(10.0, static_cast<double>(precision));
  std::vector<LatLon> points;
  // A point takes at least two bytes, and a few more at any useful precision.
  points.reserve(text.size() / 4);
  const unsigned char* p = bytes_of(text);
  const unsigned char* const end = p + text.size();
  // Unsigned sums wrap instead of overflowing on hostile input.
  std::uint64_t lat = 0;
  std::uint64_t lon = 0;
  std::int64_t dlat = 0;
  std::int64_t dlon = 0;
  while (next_value(p, end, dlat) && next_value(p, end, dlon)) {
    lat += static_cast<std::uint64_t>(dlat);
    lon += static_cast<std::uint64_t>(dlon);
    points.push_back({static_cast<double>(static_cast<std::int64_t>(lat)) / factor,
                      static_cast<double>(static_cast<std::int64_t>(lon)) / factor});
  }
  return points;
}

}  // namespace maps::net

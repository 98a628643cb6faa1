/*
 * Converts between float colours and packed bytes, mixes colours channel by channel on those
 * bytes, and parses six-digit hexadecimal texts. Mixing goes through colour_to_u32, so both inputs
 * are first quantised to bytes and the mixed result is always a byte-exact colour.
 */
#include "app/paint/colour.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace maps {

namespace {

// Rounds half up: 0.5 gives 128.0 and so 128. A negative or not-a-number value gives 0, and
// anything above 1 clamps to 255.
std::uint8_t channel_byte(float v) {
  const float scaled = v * 255.0f + 0.5f;
  if (!(scaled > 0.0f)) return 0;  // also not a number
  return static_cast<std::uint8_t>(std::min(scaled, 255.0f));
}

// True for a byte of the form 10xxxxxx, a UTF-8 continuation byte.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Expects a non-empty pair, and the whole pair must be consumed, so "1G" gives none.
std::optional<std::uint8_t> hex_pair(std::string_view pair) {
  if (pair.front() == '+') pair.remove_prefix(1);
  std::uint8_t value = 0;
  const auto [end, ec] = std::from_chars(pair.data(), pair.data() + pair.size(), value, 16);
  if (ec != std::errc{} || end != pair.data() + pair.size()) return std::nullopt;
  return value;
}

}  // namespace

std::uint32_t colour_to_u32(Colour c) {
  return std::uint32_t(channel_byte(c.r)) | std::uint32_t(channel_byte(c.g)) << 8 |
         std::uint32_t(channel_byte(c.b)) << 16 | std::uint32_t(channel_byte(c.a)) << 24;
}

Colour colour_from_rgba8(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  constexpr float k = 1.0f / 255.0f;
  return {r * k, g * k, b * k, a * k};
}

std::uint8_t channel_lerp(float t, std::uint8_t a, std::uint8_t b) {
  const float v = std::round((1.0f - t) * float(a) + t * float(b));
  if (!(v > 0.0f)) return 0;  // also not a number
  return static_cast<std::uint8_t>(std::min(v, 255.0f));
}

Colour mix_colour(Colour p, Colour q, float t) {
  const std::uint32_t a = colour_to_u32(p), b = colour_to_u32(q);
  // Each channel's byte is picked by shift 0, 8, 16 or 24. With t = 0.5, bytes 0 and 255 give
  // 127.5, which rounds to 128.
  const auto lerp = [&](int shift) { return channel_lerp(t, std::uint8_t(a >> shift), std::uint8_t(b >> shift)); };
  return colour_from_rgba8(lerp(0), lerp(8), lerp(16), lerp(24));
}

std::optional<Colour> parse_hex_colour(std::string_view text) {
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  // Both pair boundaries, at bytes 2 and 4, must not fall inside a UTF-8 sequence.
  if (text.size() != 6 || is_continuation(text[2]) || is_continuation(text[4])) {
    return std::nullopt;
  }
  const auto r = hex_pair(text.substr(0, 2));
  const auto g = hex_pair(text.substr(2, 2));
  const auto b = hex_pair(text.substr(4, 2));
  if (!r || !g || !b) return std::nullopt;
  return colour_from_rgba8(*r, *g, *b, 255);
}

}  // namespace maps

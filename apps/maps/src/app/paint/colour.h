#pragma once
// Colour arithmetic of the painters: byte forms, mixing on 8-bit channels, hexadecimal texts.

#include <cstdint>
#include <optional>
#include <string_view>

#include "kavra_ui/scene/geometry.h"

namespace maps {

using Colour = kavra_ui::scene::Color;

// Four bytes, red in the lowest: each channel × 255 + 0.5, clamped to 0 … 255, truncated.
std::uint32_t colour_to_u32(Colour c);
Colour colour_from_rgba8(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
// (1 − t) × a + t × b, rounded half away from zero, clamped to 0 … 255.
std::uint8_t channel_lerp(float t, std::uint8_t a, std::uint8_t b);
// p and q mixed on bytes, alpha included: t = 0 gives p, t = 1 gives q.
Colour mix_colour(Colour p, Colour q, float t);
// "#1A2b3C" (any number of leading '#') as an opaque colour; none for anything else.
std::optional<Colour> parse_hex_colour(std::string_view text);

}  // namespace maps

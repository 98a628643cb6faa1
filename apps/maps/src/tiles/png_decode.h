#pragma once
// Decoding of tile PNGs into straight RGBA, 8 bits a channel.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace maps {

// A tile body is untrusted: images wider or taller than this are refused while the header
// is read, before the pixel buffer is allocated.
inline constexpr std::uint32_t kMaxPngSide = 4096;

struct DecodedTile {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// 16-bit samples are reduced to 8; palette, grey below 8 bits and transparency are expanded.
// Errors are the decoder's own texts.
[[nodiscard]] std::expected<DecodedTile, std::string> decode_png_rgba(std::span<const std::uint8_t> bytes);

// The same, for a basemap tile: an image of any other size than 256 × 256 is refused as soon
// as its header is read, so that a small body that would inflate to a huge image costs
// nothing.
[[nodiscard]] std::expected<DecodedTile, std::string> decode_tile_png(std::span<const std::uint8_t> bytes);

}  // namespace maps

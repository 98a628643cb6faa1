#pragma once
// Reads a PNG file back as 8-bit straight RGBA, for tests that look at what a program drew.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace support {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Rgba&) const = default;
};

struct DecodedPng {
  bool valid = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // rows top to bottom, four bytes a pixel

  Rgba at(std::uint32_t x, std::uint32_t y) const;
};

// An invalid image when the file is missing or does not decode.
DecodedPng read_png(const std::filesystem::path& path);

}  // namespace support

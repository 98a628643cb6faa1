#pragma once
// UTF-8 to code points and back, for the text objects whose elements are code points.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavra_ui::doc::detail {

// Calls `f` with each code point; false when the bytes are not well-formed UTF-8 (overlong
// forms and surrogates included).
template <class F>
bool each_code_point(std::string_view bytes, F&& f) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b0 = static_cast<std::uint8_t>(bytes[i]);
    if (b0 < 0x80) {
      f(static_cast<char32_t>(b0));
      ++i;
      continue;
    }
    std::size_t len = 0;
    char32_t c = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
      len = 2, c = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      len = 3, c = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      len = 4, c = b0 & 0x07, min = 0x10000;
    } else {
      return false;
    }
    if (bytes.size() - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto b = static_cast<std::uint8_t>(bytes[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      c = (c << 6) | (b & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    f(c);
    i += len;
  }
  return true;
}

// Nothing when the bytes are not well-formed UTF-8.
[[nodiscard]] std::optional<std::u32string> decode_utf8(std::string_view bytes);
[[nodiscard]] std::optional<std::size_t> count_code_points(std::string_view bytes);
void append_utf8(std::string& out, char32_t c);

}  // namespace kavra_ui::doc::detail

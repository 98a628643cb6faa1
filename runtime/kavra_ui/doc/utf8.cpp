/*
 * Wraps the header's validating decoder to produce either a code-point string or a count, and
 * encodes single code points back into UTF-8 sequences of one to four bytes.
 */
#include "kavra_ui/doc/utf8.h"

#include <cstdint>

namespace kavra_ui::doc::detail {

std::optional<std::u32string> decode_utf8(std::string_view bytes) {
  std::u32string out;
  // One element per byte is an upper bound, since each code point takes at least one byte.
  out.reserve(bytes.size());
  if (!each_code_point(bytes, [&](char32_t c) { out.push_back(c); })) return std::nullopt;
  return out;
}

std::optional<std::size_t> count_code_points(std::string_view bytes) {
  std::size_t n = 0;
  if (!each_code_point(bytes, [&](char32_t) { ++n; })) return std::nullopt;
  return n;
}

// The sequence length follows from the code point's range. For example, 0xE9 takes the two-byte
// branch and yields 0xC3 0xA9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace kavra_ui::doc::detail

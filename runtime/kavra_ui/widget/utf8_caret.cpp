/*
 * Byte-level UTF-8 helpers: the caret steps skip continuation bytes, the word steps build on them
 * with an ASCII word test, and sanitize checks the text code point by code point with a strict
 * decoder.
 */
#include "kavra_ui/widget/utf8_caret.h"

#include <optional>

namespace kavra_ui::widget::utf8_caret {

namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The code point starting at `pos` and its length; none for a malformed sequence.
std::optional<std::pair<char32_t, std::size_t>> decode_at(std::string_view t, std::size_t pos) {
  // Reads t[pos] unchecked, so pos must be below t.size().
  const auto c0 = static_cast<unsigned char>(t[pos]);
  std::size_t len = 0;
  char32_t cp = 0;
  if (c0 < 0x80) return std::pair{char32_t{c0}, std::size_t{1}};
  if ((c0 & 0xE0) == 0xC0) {
    len = 2;
    cp = c0 & 0x1F;
  } else if ((c0 & 0xF0) == 0xE0) {
    len = 3;
    cp = c0 & 0x0F;
  } else if ((c0 & 0xF8) == 0xF0) {
    len = 4;
    cp = c0 & 0x07;
  } else
    return std::nullopt;
  if (pos + len > t.size()) return std::nullopt;
  for (std::size_t i = 1; i < len; ++i) {
    const auto c = static_cast<unsigned char>(t[pos + i]);
    if (!is_continuation(c)) return std::nullopt;
    cp = (cp << 6) | (c & 0x3F);
  }
  static constexpr char32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
  // Rejects overlong forms, values past U+10FFFF and surrogates; e.g. the bytes 0xC0 0x80 decode
  // to 0, below the two-byte minimum 0x80, and are refused.
  if (cp < min_for_len[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return std::pair{cp, len};
}

// Letters, digits and everything outside ASCII count as word characters.
bool is_word_at(std::string_view t, std::size_t pos) {
  const auto c = static_cast<unsigned char>(t[pos]);
  if (c >= 0x80) return true;
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

}  // namespace

std::size_t next_char(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return text.size();
  // Steps over the byte at pos, then over any continuation bytes after it, landing on the next
  // lead byte or the end.
  ++pos;
  while (pos < text.size() && is_continuation(static_cast<unsigned char>(text[pos]))) ++pos;
  return pos;
}

std::size_t prev_char(std::string_view text, std::size_t pos) {
  if (pos == 0) return 0;
  // A pos past the end is clamped first; the scan stops at a non-continuation byte or at offset 0.
  pos = std::min(pos, text.size()) - 1;
  while (pos > 0 && is_continuation(static_cast<unsigned char>(text[pos]))) --pos;
  return pos;
}

// E.g. in "foo, bar" from 3, the comma and space are skipped, then "bar", answering 8.
std::size_t next_word(std::string_view text, std::size_t pos) {
  while (pos < text.size() && !is_word_at(text, pos)) pos = next_char(text, pos);
  while (pos < text.size() && is_word_at(text, pos)) pos = next_char(text, pos);
  return pos;
}

std::size_t prev_word(std::string_view text, std::size_t pos) {
  while (pos > 0 && !is_word_at(text, prev_char(text, pos))) pos = prev_char(text, pos);
  while (pos > 0 && is_word_at(text, prev_char(text, pos))) pos = prev_char(text, pos);
  return pos;
}

std::string sanitize(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (const auto cp = decode_at(text, pos)) {
      out.append(text.substr(pos, cp->second));
      pos += cp->second;
    } else {
      out.append("\xEF\xBF\xBD");
      // One replacement covers the bad byte and any continuation bytes right after it.
      ++pos;
      while (pos < text.size() && is_continuation(static_cast<unsigned char>(text[pos]))) ++pos;
    }
  }
  return out;
}

}  // namespace kavra_ui::widget::utf8_caret

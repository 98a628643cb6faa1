#include "model/json_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include <simdjson.h>

namespace maps::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// 0: written as is; otherwise the letter after the reverse solidus ('u' for \u00xx).
constexpr std::array<char, 256> kEscape = [] {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 'u';
  table['\b'] = 'b';
  table['\f'] = 'f';
  table['\n'] = 'n';
  table['\r'] = 'r';
  table['\t'] = 't';
  table['"'] = '"';
  table['\\'] = '\\';
  return table;
}();

// std::to_chars spells an exponent with a sign and at least two digits ("1e-05", "1e+300");
// the '+' and the leading zeros add nothing on reading back, so they are dropped.
char* write_shortest(char* at, double value) {
  char* end = std::to_chars(at, at + kJsonFloatRoom, value).ptr;
  const std::ptrdiff_t size = end - at;
  char* sign;
  if (size >= 4 && end[-4] == 'e') {
    sign = end - 3;
  } else if (size >= 5 && end[-5] == 'e') {
    sign = end - 4;
  } else {
    return end;
  }
  char* to = *sign == '-' ? sign + 1 : sign;
  char* from = sign + 1;
  while (*from == '0' && from + 1 < end) ++from;
  return std::copy(from, end, to);
}

}  // namespace

char* write_json_string(char* at, std::string_view text) {
  *at++ = '"';
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const char escape = kEscape[c];
    if (escape == 0) {
      *at++ = ch;
      continue;
    }
    *at++ = '\\';
    *at++ = escape;
    if (escape == 'u') {
      *at++ = '0';
      *at++ = '0';
      *at++ = kHex[c >> 4];
      *at++ = kHex[c & 15];
    }
  }
  *at++ = '"';
  return at;
}

char* write_json_float(char* at, double value) {
  if (!std::isfinite(value)) return std::copy_n("null", 4, at);
  // "-0" would read back as the integer 0 and lose the sign.
  if (value == 0 && std::signbit(value)) return std::copy_n("-0.0", 4, at);
  return write_shortest(at, value);
}

void append_float_with_point(std::string& out, double value) {
  if (std::isnan(value)) {
    out.append("NaN");
    return;
  }
  if (std::isinf(value)) {
    out.append(value < 0 ? "-inf" : "inf");
    return;
  }
  char buffer[kJsonFloatRoom];
  const std::string_view text(buffer, write_shortest(buffer, value));
  out.append(text);
  if (text.find_first_of(".e") == std::string_view::npos) out.append(".0");
}

void append_debug_string(std::string& out, std::string_view text) {
  out.push_back('"');
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      case '\0': out.append("\\0"); break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out.append("\\u{");
          if (c >= 16) out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
          out.push_back('}');
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

bool is_valid_utf8(std::string_view text) { return simdjson::validate_utf8(text.data(), text.size()); }

}  // namespace maps::json

#include "model/json_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include <fmt/format.h>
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

// Two decimal digits per entry, "00" to "99".
constexpr char kDigitPairs[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
    "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";

constexpr std::array<std::uint64_t, 20> kPowersOfTen = [] {
  std::array<std::uint64_t, 20> powers{};
  std::uint64_t power = 1;
  for (auto& p : powers) p = std::exchange(power, power * 10);
  return powers;
}();

int decimal_digits(std::uint64_t v) {
  // bit_width * log10(2), then one comparison to correct it.
  const int guess = (std::bit_width(v | 1) * 1233) >> 12;
  return guess + (v >= kPowersOfTen[guess]);
}

void put_pair(char* at, std::uint32_t pair) { std::memcpy(at, kDigitPairs + 2 * pair, 2); }

// The digits of v (below 10^8) so that they end at `end`.
void put_small(char* end, std::uint32_t v) {
  while (v >= 100) {
    end -= 2;
    put_pair(end, v % 100);
    v /= 100;
  }
  if (v >= 10) {
    put_pair(end - 2, v);
  } else {
    end[-1] = static_cast<char>('0' + v);
  }
}

// Exactly eight digits of v (below 10^8), leading zeros included, ending at `end`; the two
// halves have no dependency on each other.
void put_eight(char* end, std::uint32_t v) {
  const std::uint32_t high = v / 10000, low = v % 10000;
  put_pair(end - 8, high / 100);
  put_pair(end - 6, high % 100);
  put_pair(end - 4, low / 100);
  put_pair(end - 2, low % 100);
}

// The digits of v so that they end at `end`.
void put_digits(char* end, std::uint64_t v) {
  constexpr std::uint64_t eight = 100'000'000;
  if (v < eight) return put_small(end, static_cast<std::uint32_t>(v));
  put_eight(end, static_cast<std::uint32_t>(v % eight));
  v /= eight;
  if (v < eight) return put_small(end - 8, static_cast<std::uint32_t>(v));
  put_eight(end - 8, static_cast<std::uint32_t>(v % eight));
  put_small(end - 16, static_cast<std::uint32_t>(v / eight));
}

// The exact value of an integral double below 10^23 (wider than 64 bits), as `width` digits.
char* put_exact_integer(char* at, double value, int width) {
  unsigned __int128 exact;
  if (value < 0x1p64) {
    exact = static_cast<std::uint64_t>(value);
  } else {
    int exponent = 0;
    const double mantissa = std::frexp(value, &exponent);
    exact = static_cast<unsigned __int128>(static_cast<std::uint64_t>(std::ldexp(mantissa, 53))) << (exponent - 53);
  }
  char* end = at + width;
  for (char* p = end; p != at; exact /= 10) *--p = static_cast<char>('0' + static_cast<int>(exact % 10));
  return end;
}

// The shortest text that reads back as `value` (finite), exactly as the standard library's
// shortest to_chars spells it but for the exponent, written without '+' and leading zeros
// ("1e-5", "1e21"): plain digits unless the scientific form is shorter, a plain integer with
// its exact digits. The digits come from Dragonbox ({fmt}), which finds them in less than
// half the time.
char* write_shortest(char* at, double value) {
  if (std::signbit(value)) {
    *at++ = '-';
    value = -value;
  }
  if (value == 0) {
    *at = '0';
    return at + 1;
  }
  // {fmt}'s own entry point, outside its public interface: JsonFloat.* compares every form
  // with to_chars, so a {fmt} that changes it fails there rather than in stored documents.
  const auto decimal = fmt::detail::dragonbox::to_decimal(value);
  const std::uint64_t digits = decimal.significand;
  const int exponent = decimal.exponent;  // value = digits * 10^exponent
  const int count = decimal_digits(digits);
  const int scientific_exponent = exponent + count - 1;
  const int magnitude = scientific_exponent < 0 ? -scientific_exponent : scientific_exponent;
  // The length to_chars weighs: "d.ddde+XX", the exponent with a sign and at least two digits.
  const int scientific_length = count + (count > 1) + 2 + (magnitude >= 100 ? 3 : 2);
  if (exponent >= 0) {
    if (count + exponent <= scientific_length) {
      if (exponent == 0) {
        put_digits(at + count, digits);
        return at + count;
      }
      return put_exact_integer(at, value, count + exponent);
    }
  } else if (-exponent < count) {
    if (count + 1 <= scientific_length) {
      // The digits one place to the right, then the integral part moved back over the point.
      put_digits(at + count + 1, digits);
      const int integral = count + exponent;
      for (int i = 0; i < integral; ++i) at[i] = at[i + 1];
      at[integral] = '.';
      return at + count + 1;
    }
  } else if (2 - exponent <= scientific_length) {
    *at++ = '0';
    *at++ = '.';
    const int zeros = -exponent - count;
    std::memset(at, '0', static_cast<std::size_t>(zeros));
    put_digits(at + zeros + count, digits);
    return at + zeros + count;
  }
  put_digits(at + count + 1, digits);
  at[0] = at[1];
  if (count > 1) {
    at[1] = '.';
    at += count + 1;
  } else {
    at += 1;
  }
  *at++ = 'e';
  if (scientific_exponent < 0) *at++ = '-';
  const int width = magnitude >= 100 ? 3 : magnitude >= 10 ? 2 : 1;
  put_digits(at + width, static_cast<std::uint64_t>(magnitude));
  return at + width;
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

/*
 * Builds request URL parts: url_encode keeps each unreserved byte and writes any other as a
 * percent sign plus two upper-case hex digits; fixed_decimal formats through fmt.
 */
#include "net/url.h"

#include <fmt/format.h>

namespace maps::net {

namespace {

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::string url_encode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  // Three output bytes per input byte is the most encoding can need, so the string never grows
  // again.
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if (is_unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      // A space, byte 0x20, gives hex[2] then hex[0], so "%20".
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0x0F]);
    }
  }
  return out;
}

std::string fixed_decimal(double value, int digits) { return fmt::format("{:.{}f}", value, digits); }

}  // namespace maps::net

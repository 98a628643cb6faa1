#pragma once
// Building the request URLs of the web-service clients.

#include <string>
#include <string_view>

namespace maps::net {

// Percent-encodes one query value byte by byte: A-Z a-z 0-9 - . _ ~ stay, a space becomes
// %20 (never +), every other byte %XX with upper-case hex digits.
std::string url_encode(std::string_view text);

// `value` in plain fixed notation with exactly `digits` decimals, never with an exponent.
std::string fixed_decimal(double value, int digits);

}  // namespace maps::net

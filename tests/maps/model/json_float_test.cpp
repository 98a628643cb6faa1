// The JSON writer's floats: stored documents and peers compare the bytes, so every double
// must come out exactly as the standard library's shortest to_chars spells it (with the
// exponent's '+' and leading zeros dropped), and read back as the same double.

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>

#include "model/json_text.h"

namespace maps::json {
namespace {

// The spelling the writer has always had: to_chars, then "e+05" becomes "e5", "e-05" "e-5".
std::string reference(double value) {
  if (!std::isfinite(value)) return "null";
  if (value == 0 && std::signbit(value)) return "-0.0";
  char buffer[64];
  std::string text(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
  const auto e = text.find('e');
  if (e == std::string::npos) return text;
  std::string exponent = text.substr(e + 1);
  const bool negative = exponent[0] == '-';
  exponent.erase(0, 1);
  exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
  return text.substr(0, e + 1) + (negative ? "-" : "") + exponent;
}

std::string written(double value) {
  char buffer[kJsonFloatRoom];
  return {buffer, write_json_float(buffer, value)};
}

// Counts the doubles spelled otherwise, and shows the first few.
struct Comparison {
  int differing = 0;
  std::string examples;

  void check(double value) {
    const std::string text = written(value);
    if (text == reference(value)) {
      if (std::isfinite(value)) {
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
      }
      return;
    }
    if (++differing <= 5) examples += "\n  " + reference(value) + " written as " + text;
  }
};

TEST(JsonFloat, EveryKindOfDoubleIsSpelledAsBefore) {
  Comparison c;
  std::mt19937_64 bits(20260117);
  for (int i = 0; i < 400'000; ++i) c.check(std::bit_cast<double>(bits()));
  for (int i = -20'000; i <= 20'000; ++i) {
    c.check(i);
    c.check(i / 10.0);
    c.check(i / 100.0);
    c.check(i * 1e-7);
  }
  // Powers of ten and their neighbours, where plain and scientific lengths trade places and
  // integers stop fitting 64 bits.
  for (int p = -325; p <= 309; ++p) {
    for (int m = 1; m <= 99; m += 7) {
      const double v = m * std::pow(10.0, p);
      c.check(v);
      c.check(std::nextafter(v, 0.0));
      c.check(std::nextafter(v, std::numeric_limits<double>::infinity()));
    }
  }
  for (int p = 0; p < 1100; ++p) {
    c.check(std::ldexp(1.0, p - 1074));
    c.check(-std::ldexp(1.0, p - 1074));
  }
  for (const double v : {0.0, 5e-324, 2.2250738585072009e-308, 2.2250738585072014e-308, 1.7976931348623157e308,
                         9007199254740993.0, 18446744073709551616.0, 123456789012345678.0, 1e22, 1e23, 0.1 + 0.2}) {
    c.check(v);
    c.check(-v);
  }
  // What the application writes most: coordinates, distances and durations.
  std::uniform_real_distribution<double> coordinate(-180.0, 180.0), metres(0.0, 5e6);
  for (int i = 0; i < 100'000; ++i) {
    c.check(coordinate(bits));
    c.check(metres(bits));
  }
  EXPECT_EQ(c.differing, 0) << c.examples;
}

TEST(JsonFloat, NegativeZeroKeepsItsSignAndNonFiniteIsNull) {
  EXPECT_EQ(written(-0.0), "-0.0");
  EXPECT_EQ(written(0.0), "0");
  EXPECT_EQ(written(std::numeric_limits<double>::quiet_NaN()), "null");
  EXPECT_EQ(written(-std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(written(1e21), "1e21");
  EXPECT_EQ(written(-2.5e-7), "-2.5e-7");
  // Plain integers show their exact digits, not the shortest ones followed by zeros.
  EXPECT_EQ(written(1.2345678901234568e20), "123456789012345683968");
}

}  // namespace
}  // namespace maps::json

#include "net/json.h"

namespace maps::net {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_in_number(char c) { return is_digit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'; }

// An optional minus sign and digits only.
bool beyond_64_bits(std::string_view integer) {
  const bool negative = integer.front() == '-';
  const std::string_view digits = integer.substr(negative ? 1 : 0);
  const std::string_view limit = negative ? "9223372036854775808" : "18446744073709551615";
  return digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit);
}

// The reader refuses an integer outside the 64-bit ranges, and with it the whole answer. Such
// a number is given a fraction so that it reads as a float: the members that want an integer
// then find none, the rest of the answer still counts. None when there is no such number.
std::optional<std::string> widen_big_integers(std::string_view bytes) {
  std::string out;
  std::size_t copied = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const char c = bytes[i];
    if (c == '"') {
      for (++i; i < bytes.size() && bytes[i] != '"'; ++i) {
        if (bytes[i] == '\\') ++i;
      }
      ++i;
    } else if (c == '-' || is_digit(c)) {
      const std::size_t start = i;
      for (++i; i < bytes.size() && is_digit(bytes[i]); ++i) {
      }
      const std::size_t digits_end = i;
      while (i < bytes.size() && is_in_number(bytes[i])) ++i;
      if (i == digits_end && beyond_64_bits(bytes.substr(start, i - start))) {
        out.append(bytes.substr(copied, i - copied)).append(".0");
        copied = i;
      }
    } else {
      ++i;
    }
  }
  if (copied == 0) return std::nullopt;
  out.append(bytes.substr(copied));
  return out;
}

}  // namespace

std::expected<JsonDocument, std::string> parse_json(std::string_view bytes) {
  JsonDocument doc{std::make_unique<simdjson::dom::parser>(), {}};
  auto error = doc.parser->parse(bytes.data(), bytes.size()).get(doc.root);
  if (error == simdjson::NUMBER_ERROR) {
    // The parser keeps its own copy of every value: the widened text may go.
    if (const auto widened = widen_big_integers(bytes)) {
      error = doc.parser->parse(widened->data(), widened->size()).get(doc.root);
    }
  }
  if (error) return std::unexpected(std::string(simdjson::error_message(error)));
  return doc;
}

std::optional<JsonValue> member(JsonValue value, std::string_view key) {
  JsonValue found;
  if (value.at_key(key).get(found)) return std::nullopt;
  return found;
}

std::optional<std::string_view> text_member(JsonValue value, std::string_view key) {
  std::string_view text;
  if (value.at_key(key).get_string().get(text)) return std::nullopt;
  return text;
}

std::optional<double> number_member(JsonValue value, std::string_view key) {
  double number = 0.0;
  if (value.at_key(key).get_double().get(number)) return std::nullopt;
  return number;
}

std::optional<std::int64_t> int_member(JsonValue value, std::string_view key) {
  std::int64_t number = 0;
  if (value.at_key(key).get_int64().get(number)) return std::nullopt;
  return number;
}

std::optional<simdjson::dom::array> array_member(JsonValue value, std::string_view key) {
  simdjson::dom::array array;
  if (value.at_key(key).get_array().get(array)) return std::nullopt;
  return array;
}

}  // namespace maps::net

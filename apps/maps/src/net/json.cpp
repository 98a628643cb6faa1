#include "net/json.h"

namespace maps::net {

std::expected<JsonDocument, std::string> parse_json(std::string_view bytes) {
  JsonDocument doc{std::make_unique<simdjson::dom::parser>(), {}};
  if (auto error = doc.parser->parse(bytes.data(), bytes.size()).get(doc.root)) {
    return std::unexpected(std::string(simdjson::error_message(error)));
  }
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

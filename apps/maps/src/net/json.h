#pragma once
// The JSON answers of the web services: one parsed document, and tolerant reads by key.
//
// A read by key counts a missing member, a member of another kind than the one asked for, and
// a lookup inside a value that is not an object all as absent.

#include <simdjson.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace maps::net {

using JsonValue = simdjson::dom::element;

// A parsed answer. The parser owns the values `root` points into, so the document is moved,
// never copied, and `root` stays valid as long as the document lives.
struct JsonDocument {
  std::unique_ptr<simdjson::dom::parser> parser;
  JsonValue root;
};

// Parses the bytes with full validation; the reader's own error text on failure. An integer
// beyond the 64-bit ranges reads as a float.
[[nodiscard]] std::expected<JsonDocument, std::string> parse_json(std::string_view bytes);

[[nodiscard]] std::optional<JsonValue> member(JsonValue value, std::string_view key);
// A member whose value is a JSON string.
[[nodiscard]] std::optional<std::string_view> text_member(JsonValue value, std::string_view key);
// A JSON number of any kind, as a 64-bit float.
[[nodiscard]] std::optional<double> number_member(JsonValue value, std::string_view key);
// A JSON integer that fits a signed 64-bit integer.
[[nodiscard]] std::optional<std::int64_t> int_member(JsonValue value, std::string_view key);
[[nodiscard]] std::optional<simdjson::dom::array> array_member(JsonValue value, std::string_view key);

}  // namespace maps::net

#pragma once
// The JSON answers of the web services: one parsed document, and tolerant reads by key.
//
// A read by key counts a missing member, a member of another kind than the one asked for, and
// a lookup inside a value that is not an object all as absent.
//
// Values and arrays are small handles into their document, valid as long as it lives. What
// they hold is the reader's own handle, kept opaque so that the reader stays inside json.cpp.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace maps::net {

struct JsonAccess;

// The bytes of the reader's handle to a value, an array or a place in an array.
using JsonHandle = std::array<std::uintptr_t, 2>;

// A value of a parsed document: object, array, text, number, boolean or null.
class JsonValue {
 private:
  friend struct JsonAccess;
  explicit JsonValue(JsonHandle handle) : handle_(handle) {}
  JsonHandle handle_;
};

class JsonArray {
 public:
  class iterator {
   public:
    using value_type = JsonValue;
    using difference_type = std::ptrdiff_t;

    JsonValue operator*() const;
    iterator& operator++();
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const iterator&) const = default;

   private:
    friend struct JsonAccess;
    explicit iterator(JsonHandle handle) : handle_(handle) {}
    JsonHandle handle_;
  };

  iterator begin() const;
  iterator end() const;
  // Counts the elements: a walk over the array.
  [[nodiscard]] std::size_t size() const;
  // The element at the index, or none past the end: a walk from the head.
  [[nodiscard]] std::optional<JsonValue> at(std::size_t index) const;

 private:
  friend struct JsonAccess;
  explicit JsonArray(JsonHandle handle) : handle_(handle) {}
  JsonHandle handle_;
};

// The reader's state that the values point into, defined where the reader is.
struct JsonParser;
struct JsonParserDelete {
  void operator()(JsonParser* parser) const noexcept;
};

// A parsed answer. The parser owns the values `root` points into, so the document is moved,
// never copied, and `root` stays valid as long as the document lives.
struct JsonDocument {
  std::unique_ptr<JsonParser, JsonParserDelete> parser;
  JsonValue root;
};

// Parses the bytes with full validation; the reader's own error text on failure. An integer
// beyond the 64-bit ranges reads as a float.
[[nodiscard]] std::expected<JsonDocument, std::string> parse_json(std::string_view bytes);

// The value itself, when it is of the kind asked for.
[[nodiscard]] std::optional<std::string_view> as_text(JsonValue value);
[[nodiscard]] std::optional<double> as_number(JsonValue value);
[[nodiscard]] std::optional<JsonArray> as_array(JsonValue value);
// The first two elements of an array, when both are numbers; more elements are ignored.
[[nodiscard]] std::optional<std::array<double, 2>> number_pair(JsonValue value);
// The number pair of every element that is one, in order; the others are left out. One call
// for a whole line of coordinates, which has tens of thousands of them.
[[nodiscard]] std::vector<std::array<double, 2>> number_pairs(JsonArray array);

[[nodiscard]] std::optional<JsonValue> member(JsonValue value, std::string_view key);
// A member whose value is a JSON string.
[[nodiscard]] std::optional<std::string_view> text_member(JsonValue value, std::string_view key);
// A JSON number of any kind, as a 64-bit float.
[[nodiscard]] std::optional<double> number_member(JsonValue value, std::string_view key);
// A JSON integer that fits a signed 64-bit integer.
[[nodiscard]] std::optional<std::int64_t> int_member(JsonValue value, std::string_view key);
// A JSON integer that fits an unsigned 64-bit integer.
[[nodiscard]] std::optional<std::uint64_t> uint_member(JsonValue value, std::string_view key);
[[nodiscard]] std::optional<bool> bool_member(JsonValue value, std::string_view key);
[[nodiscard]] std::optional<JsonArray> array_member(JsonValue value, std::string_view key);

}  // namespace maps::net

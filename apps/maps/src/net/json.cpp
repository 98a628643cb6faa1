/*
 * Puts the simdjson DOM reader behind the opaque handles of json.h. `parse_json` keeps a
 * `dom::parser` inside a heap-held `JsonParser` that the returned document owns, so every value
 * handed out points into it. `JsonAccess` turns reader elements, arrays and iterators into
 * `JsonHandle` bytes and back with `bit_cast`, which the `static_assert` allows. When a parse
 * fails on a number, the bytes get one more parse with oversized integers widened to floats. Each
 * typed read goes through `read`, which turns any reader error into none.
 */
#include "net/json.h"

#include <simdjson.h>

#include <bit>
#include <type_traits>

namespace maps::net {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_in_number(char c) { return is_digit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'; }

// An optional minus sign and digits only.
bool beyond_64_bits(std::string_view integer) {
  // The caller always passes at least one character, so `front` has something to read.
  const bool negative = integer.front() == '-';
  const std::string_view digits = integer.substr(negative ? 1 : 0);
  const std::string_view limit = negative ? "9223372036854775808" : "18446744073709551615";
  // Digit strings of equal length compare in numeric order as text: "18446744073709551616" has 20
  // digits and is greater than the limit, so it is beyond.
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
      // Digits inside strings are left alone. A backslash skips the next byte, so an escaped quote
      // does not end the string.
      for (++i; i < bytes.size() && bytes[i] != '"'; ++i) {
        if (bytes[i] == '\\') ++i;
      }
      // Steps past the closing quote.
      ++i;
    } else if (c == '-' || is_digit(c)) {
      const std::size_t start = i;
      for (++i; i < bytes.size() && is_digit(bytes[i]); ++i) {
      }
      const std::size_t digits_end = i;
      while (i < bytes.size() && is_in_number(bytes[i])) ++i;
      // Only a plain integer is widened, one with no fraction or exponent after its digits:
      // "123456789012345678901" becomes "123456789012345678901.0".
      if (i == digits_end && beyond_64_bits(bytes.substr(start, i - start))) {
        out.append(bytes.substr(copied, i - copied)).append(".0");
        copied = i;
      }
    } else {
      ++i;
    }
  }
  // Each widened number ends after the start of the text, so `copied` stays zero only when nothing
  // was widened.
  if (copied == 0) return std::nullopt;
  out.append(bytes.substr(copied));
  return out;
}

namespace dom = simdjson::dom;

// The handles of the header are the reader's own, copied bit for bit.
template <class T>
constexpr bool fits_handle = sizeof(T) == sizeof(JsonHandle) && std::is_trivially_copyable_v<T>;
static_assert(fits_handle<dom::element> && fits_handle<dom::array> && fits_handle<dom::array::iterator>);

}  // namespace

struct JsonParser {
  dom::parser parser;
};

void JsonParserDelete::operator()(JsonParser* parser) const noexcept { delete parser; }

struct JsonAccess {
  static dom::element of(JsonValue value) { return std::bit_cast<dom::element>(value.handle_); }
  static dom::array of(JsonArray array) { return std::bit_cast<dom::array>(array.handle_); }
  static dom::array::iterator of(JsonArray::iterator it) { return std::bit_cast<dom::array::iterator>(it.handle_); }
  static JsonValue value(dom::element element) { return JsonValue(std::bit_cast<JsonHandle>(element)); }
  static JsonArray array(dom::array values) { return JsonArray(std::bit_cast<JsonHandle>(values)); }
  static JsonArray::iterator place(dom::array::iterator it) {
    return JsonArray::iterator(std::bit_cast<JsonHandle>(it));
  }
};

namespace {

dom::element of(JsonValue value) { return JsonAccess::of(value); }

template <class T>
std::optional<T> read(simdjson::simdjson_result<T> result) {
  T out;
  // `get` returns a true error code on failure.
  if (std::move(result).get(out)) return std::nullopt;
  return out;
}

}  // namespace

JsonValue JsonArray::iterator::operator*() const { return JsonAccess::value(*JsonAccess::of(*this)); }

JsonArray::iterator& JsonArray::iterator::operator++() {
  *this = JsonAccess::place(++JsonAccess::of(*this));
  return *this;
}

JsonArray::iterator JsonArray::begin() const { return JsonAccess::place(JsonAccess::of(*this).begin()); }
JsonArray::iterator JsonArray::end() const { return JsonAccess::place(JsonAccess::of(*this).end()); }
std::size_t JsonArray::size() const { return JsonAccess::of(*this).size(); }

std::optional<JsonValue> JsonArray::at(std::size_t index) const {
  // An index past the end gives none.
  return read(JsonAccess::of(*this).at(index)).transform(JsonAccess::value);
}

std::expected<JsonDocument, std::string> parse_json(std::string_view bytes) {
  std::unique_ptr<JsonParser, JsonParserDelete> parser(new JsonParser);
  dom::element root;
  auto error = parser->parser.parse(bytes.data(), bytes.size()).get(root);
  // Only a number error gets a second parse. Any other error, or a number error with no integer to
  // widen, is reported from the first parse.
  if (error == simdjson::NUMBER_ERROR) {
    // The parser keeps its own copy of every value: the widened text may go.
    if (const auto widened = widen_big_integers(bytes)) {
      error = parser->parser.parse(widened->data(), widened->size()).get(root);
    }
  }
  if (error) return std::unexpected(std::string(simdjson::error_message(error)));
  // The root handle points into the parser, which moves with the document.
  return JsonDocument{std::move(parser), JsonAccess::value(root)};
}

std::optional<std::string_view> as_text(JsonValue value) { return read(of(value).get_string()); }

std::optional<double> as_number(JsonValue value) { return read(of(value).get_double()); }

std::optional<JsonArray> as_array(JsonValue value) { return read(of(value).get_array()).transform(JsonAccess::array); }

namespace {

// One walk over the pair: indexing would start again from the array's head for each number.
std::optional<std::array<double, 2>> pair_of(dom::element value) {
  dom::array pair;
  if (value.get_array().get(pair)) return std::nullopt;
  std::array<double, 2> numbers{};
  auto it = pair.begin();
  const auto end = pair.end();
  // An array of fewer than two elements, or a first or second element that is not a number, gives
  // none.
  if (it == end || (*it).get_double().get(numbers[0])) return std::nullopt;
  if (++it == end || (*it).get_double().get(numbers[1])) return std::nullopt;
  return numbers;
}

}  // namespace

std::optional<std::array<double, 2>> number_pair(JsonValue value) { return pair_of(of(value)); }

std::vector<std::array<double, 2>> number_pairs(JsonArray array) {
  const dom::array elements = JsonAccess::of(array);
  std::vector<std::array<double, 2>> pairs;
  // Room is reserved for every element, even though elements that are not pairs are left out.
  pairs.reserve(elements.size());
  for (const dom::element element : elements) {
    if (const auto pair = pair_of(element)) pairs.push_back(*pair);
  }
  return pairs;
}

std::optional<JsonValue> member(JsonValue value, std::string_view key) {
  return read(of(value).at_key(key)).transform(JsonAccess::value);
}

std::optional<std::string_view> text_member(JsonValue value, std::string_view key) {
  // A lookup on a value that is not an object fails in the reader and so reads as none.
  return read(of(value).at_key(key).get_string());
}

std::optional<double> number_member(JsonValue value, std::string_view key) {
  return read(of(value).at_key(key).get_double());
}

std::optional<std::int64_t> int_member(JsonValue value, std::string_view key) {
  // An integer above the signed range, or one widened to a float, reads as none here.
  return read(of(value).at_key(key).get_int64());
}

std::optional<std::uint64_t> uint_member(JsonValue value, std::string_view key) {
  return read(of(value).at_key(key).get_uint64());
}

std::optional<bool> bool_member(JsonValue value, std::string_view key) {
  return read(of(value).at_key(key).get_bool());
}

std::optional<JsonArray> array_member(JsonValue value, std::string_view key) {
  return read(of(value).at_key(key).get_array()).transform(JsonAccess::array);
}

}  // namespace maps::net

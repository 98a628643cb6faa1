/*
 * Reads a whole input into a model type by two paths that share the generic reading rules of
 * json_read.h. The fast path parses with simdjson's DOM, whose nodes carry no positions. The
 * located path parses with nlohmann's SAX parser into a small TreeValue tree that records where
 * each value ends and which containers a syntax error cut short. read_json tries the fast path
 * first and goes to the located path only on failure, so that the error gets a line and column.
 * read_json_unlocated skips the second parse when simdjson built a tree and the rules refused it.
 * The templates are instantiated here for every type listed in json_types.inc.
 */
#include "model/json_read.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include <simdjson.h>
#include <nlohmann/json.hpp>

namespace maps::json {

namespace {

// The one nesting limit of both paths: the simdjson parser is allocated with it, and
// TreeBuilder::open refuses to open a container beyond it.
constexpr std::size_t kMaxDepth = 128;

// ---- fast path: simdjson's fully validating DOM parser --------------------------------------
// Its nodes carry no position: any failure is located again by the slow path.

struct DomNode {
  // Adapts a simdjson element to the node-source interface. Its offset is always 0, so an error it
  // produces is never shown; read_fast keeps only whether reading succeeded.
  simdjson::dom::element e;

  Kind kind() const {
    using T = simdjson::dom::element_type;
    switch (e.type()) {
      case T::ARRAY: return Kind::Array;
      case T::OBJECT: return Kind::Object;
      case T::INT64: return Kind::Signed;
      case T::UINT64: return Kind::Unsigned;
      case T::DOUBLE: return Kind::Float;
      case T::STRING: return Kind::String;
      case T::BOOL: return Kind::Bool;
      case T::NULL_VALUE: return Kind::Null;
    }
    // Reached only for a type value outside the cases listed above.
    return Kind::Null;
  }
  // value_unsafe skips the error check: the reader calls each accessor only after kind() has
  // matched it, and members()/elements() only on an object or array.
  bool boolean() const { return e.get_bool().value_unsafe(); }
  std::int64_t signed_value() const { return e.get_int64().value_unsafe(); }
  std::uint64_t unsigned_value() const { return e.get_uint64().value_unsafe(); }
  double float_value() const { return e.get_double().value_unsafe(); }
  std::string_view string() const { return e.get_string().value_unsafe(); }
  std::size_t offset() const { return 0; }
  struct Elements elements() const;
  struct Members members() const;
};

struct DomMember {
  std::string_view key;
  std::size_t key_offset;
  DomNode value;
};

struct Elements {
  simdjson::dom::array::iterator it, end;
  std::size_t size;
  // Never yields an error, because simdjson validated the whole input before returning the root.
  std::expected<std::optional<DomNode>, ReadError> next() {
    if (it == end) return std::nullopt;
    DomNode node{*it};
    ++it;
    return node;
  }
  std::size_t size_hint() const { return size; }
  std::size_t offset() const { return 0; }
};

struct Members {
  simdjson::dom::object::iterator it, end;
  std::expected<std::optional<DomMember>, ReadError> next() {
    if (it == end) return std::nullopt;
    // Key offset 0: a duplicate field or an unknown variant found here is reported only after the
    // located path finds it again with its real offset.
    DomMember member{it.key(), 0, DomNode{it.value()}};
    ++it;
    return member;
  }
  std::size_t offset() const { return 0; }
};

Elements DomNode::elements() const {
  auto array = e.get_array().value_unsafe();
  return {array.begin(), array.end(), array.size()};
}
Members DomNode::members() const {
  auto object = e.get_object().value_unsafe();
  return {object.begin(), object.end()};
}

// One parser per thread, reused by every call on that thread, starting with a 64 KiB capacity. If
// allocation fails, a default parser is returned instead; its depth then differs from kMaxDepth,
// and read_fast checks for that before using it.
simdjson::dom::parser& dom_parser() {
  thread_local simdjson::dom::parser parser = [] {
    simdjson::dom::parser p;
    // Without the nesting limit in force the fast path is not used at all.
    if (p.allocate(64 * 1024, kMaxDepth) != simdjson::SUCCESS) return simdjson::dom::parser{};
    return p;
  }();
  return parser;
}

// ---- slow path: nlohmann's validating SAX parser with positions ----------------------------
// It builds a small tree of the input with the offset at which each value ends; containers
// still open when a syntax error stopped the parse are marked cut, so the reader meets the
// syntax error exactly where it would have reached it reading the bytes in order.

struct TreeValue {
  // One struct for every kind; only the member that matches kind holds meaning. For arrays and
  // objects, items holds the elements or the member values.
  Kind kind = Kind::Null;
  bool b = false;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double d = 0;
  std::string s;
  std::vector<TreeValue> items;
  std::vector<std::pair<std::string, std::size_t>> keys;  // object keys with their offsets
  // The cursor offset at which the parser reported the value. A number is adjusted by add_number,
  // and a container's offset is reset when it closes, so errors point to its closing bracket.
  std::size_t end = 0;
  // Set on every container still open when a syntax error stopped the parse; its cursor then
  // yields that error after its last complete child.
  bool cut = false;
};

// A view into the finished tree. syntax is never null: it points to the builder's error, or to an
// empty error when there was none.
struct TreeNode {
  const TreeValue* v;
  const ReadError* syntax;

  Kind kind() const { return v->kind; }
  bool boolean() const { return v->b; }
  std::int64_t signed_value() const { return v->i; }
  std::uint64_t unsigned_value() const { return v->u; }
  double float_value() const { return v->d; }
  std::string_view string() const { return v->s; }
  std::size_t offset() const { return v->end; }
  struct TreeElements elements() const;
  struct TreeMembers members() const;
};

struct TreeMember {
  std::string_view key;
  std::size_t key_offset;
  TreeNode value;
};

struct TreeElements {
  const TreeValue* v;
  const ReadError* syntax;
  std::size_t index = 0;
  std::expected<std::optional<TreeNode>, ReadError> next() {
    if (index == v->items.size()) {
      // A cut container ends in the syntax error rather than in a normal end, so the rules meet
      // the error only after reading every complete child before it.
      if (v->cut) return std::unexpected(*syntax);
      return std::nullopt;
    }
    return TreeNode{&v->items[index++], syntax};
  }
  std::size_t size_hint() const { return v->items.size(); }
  std::size_t offset() const { return v->end; }
};

struct TreeMembers {
  const TreeValue* v;
  const ReadError* syntax;
  std::size_t index = 0;
  std::expected<std::optional<TreeMember>, ReadError> next() {
    if (index == v->items.size()) {
      if (v->cut) return std::unexpected(*syntax);
      return std::nullopt;
    }
    // keys and items go in step: key() pushes the key before the value's event adds the item. If
    // an error fell between the two, the extra key is never reached, because the loop is bounded
    // by items.
    const auto& [key, key_offset] = v->keys[index];
    return TreeMember{key, key_offset, TreeNode{&v->items[index++], syntax}};
  }
  std::size_t offset() const { return v->end; }
};

TreeElements TreeNode::elements() const { return {v, syntax}; }
TreeMembers TreeNode::members() const { return {v, syntax}; }

// An input iterator that publishes how far the parser has read.
class CountingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator() = default;
  CountingIterator(const char* p, const char** cursor) : p_(p), cursor_(cursor) {}
  reference operator*() const { return *p_; }
  // Each advance writes the new position to the shared cursor; this is how TreeBuilder learns how
  // far the parser has read without access to its internals.
  CountingIterator& operator++() {
    *cursor_ = ++p_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  // Equality compares only the position, so the parser's end iterator needs no cursor.
  bool operator==(const CountingIterator& other) const { return p_ == other.p_; }

 private:
  const char* p_ = nullptr;
  const char** cursor_ = nullptr;
};

// nlohmann's texts read "[json.exception.parse_error.101] parse error at line 1, column 4:
// syntax error while parsing value - invalid literal; last read: 'tru'": the position is
// reported separately and the last token may hold raw bytes, so both go.
std::string syntax_message(std::string_view what) {
  if (auto close = what.find("] "); what.starts_with("[json.exception.") && close != what.npos) {
    what.remove_prefix(close + 2);
  }
  if (what.starts_with("parse error")) {
    if (auto colon = what.find(": "); colon != what.npos) what.remove_prefix(colon + 2);
  }
  std::string message(what);
  // Erases from "; last read: '" through the token's closing quote when a "; expected" part
  // follows, keeping that part; otherwise erases to the end. The example ends as "syntax error
  // while parsing value - invalid literal".
  if (auto last = message.find("; last read: '"); last != message.npos) {
    const auto expected = message.find("'; expected", last);
    message.erase(last, expected == message.npos ? message.npos : expected + 1 - last);
  }
  return message;
}

// A SAX handler that adds each value under the innermost open container. Only the innermost
// container gains items, so the pointers that open_ holds into outer containers' item vectors stay
// valid.
class TreeBuilder {
 public:
  using json = nlohmann::json;

  TreeBuilder(const char* begin, const char** cursor) : begin_(begin), cursor_(cursor) {}

  std::optional<TreeValue> root;
  std::optional<ReadError> syntax;

  // Returning true lets the parse continue; only parse_error and a refused depth stop it.
  bool null() { return add(Kind::Null), true; }
  bool boolean(bool v) { return add(Kind::Bool).b = v, true; }
  bool number_integer(json::number_integer_t v) { return add_number(Kind::Signed).i = v, true; }
  bool number_unsigned(json::number_unsigned_t v) { return add_number(Kind::Unsigned).u = v, true; }
  bool number_float(json::number_float_t v, const json::string_t&) { return add_number(Kind::Float).d = v, true; }
  bool string(json::string_t& v) { return add(Kind::String).s = std::move(v), true; }
  bool binary(json::binary_t&) { return add(Kind::Null), true; }
  bool start_object(std::size_t) { return open(Kind::Object); }
  bool key(json::string_t& k) {
    // A key's offset is the cursor when its event fires; errors about the key, such as a duplicate
    // field, point there.
    open_.back()->keys.emplace_back(std::move(k), position());
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Kind::Array); }
  bool end_array() { return close(); }
  // Returning false stops sax_parse, which then reports failure.
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    fail(syntax_message(e.what()), position);
    return false;
  }

  void fail(std::string message, std::size_t offset) {
    syntax = ReadError{std::move(message), offset};
    // Marks every open container as cut, from the root down to the innermost.
    for (TreeValue* v : open_) v->cut = true;
  }

 private:
  std::size_t position() const { return static_cast<std::size_t>(*cursor_ - begin_); }

  TreeValue& add(Kind kind) {
    TreeValue* v;
    // With no container open, the value becomes the root.
    if (open_.empty()) {
      v = &root.emplace();
    } else {
      v = &open_.back()->items.emplace_back();
    }
    v->kind = kind;
    v->end = position();
    return *v;
  }

  // A number is known to end only once the parser has read the byte after it.
  TreeValue& add_number(Kind kind) {
    // Example: for the input "12" the cursor stands at 2, and begin_[1] is the digit '2', so end
    // stays at 2. When the cursor has already passed a following ',' or ']', the byte before it is
    // not a digit and end steps back one.
    TreeValue& v = add(kind);
    if (v.end > 0) {
      const char last = begin_[v.end - 1];
      if (last < '0' || last > '9') --v.end;
    }
    return v;
  }

  bool open(Kind kind) {
    // kMaxDepth containers may be open at once; the next one fails at the cursor and stops the
    // parse.
    if (open_.size() == kMaxDepth) {
      fail(fmt::format("nesting deeper than {} levels", kMaxDepth), position());
      return false;
    }
    open_.push_back(&add(kind));
    return true;
  }

  bool close() {
    // nlohmann validates bracket pairs, so close() always has an open container to pop.
    open_.back()->end = position();
    open_.pop_back();
    return true;
  }

  const char* begin_;
  const char** cursor_;
  std::vector<TreeValue*> open_;
};

JsonError located(const ReadError& error, std::string_view input) {
  const std::size_t offset = std::min(error.offset, input.size());
  const std::string_view before = input.substr(0, offset);
  const std::size_t line_start = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
  const auto lines = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  return {error.message, lines + 1, std::max<std::size_t>(1, offset - line_start)};
}

}  // namespace

namespace {

// What the fast path made of an input: the value, a refusal by the reading rules of a tree
// simdjson parsed (final: the located path reads the same tree with the same rules), or no
// tree at all, where only the located path can tell.
template <class T>
struct FastRead {
  // value holds the result. parsed is true when simdjson built a tree; when value is empty and
  // parsed is true, the refusal is final.
  std::optional<T> value;
  bool parsed = false;
};

template <class T>
FastRead<T> read_fast(std::string_view input, UnionForms forms) {
  // An empty input may have no buffer at all, which simdjson would copy from; the located
  // reader reports it.
  if (input.empty()) return {};
  auto& parser = dom_parser();
  // The allocation in dom_parser failed, so only the located path can read the input.
  if (parser.max_depth() != kMaxDepth) return {};
  auto root = parser.parse(input.data(), input.size());
  // No tree: the parse failed, invalid UTF-8 included, and only the located path can tell where.
  if (root.error()) return {};
  T value{};
  if (!read_top(DomNode{root.value_unsafe()}, value, forms)) return {std::nullopt, true};
  return {std::move(value), true};
}

}  // namespace

template <class T>
std::optional<T> read_json_fast(std::string_view input, UnionForms forms) {
  return read_fast<T>(input, forms).value;
}

template <class T>
std::optional<T> read_json_unlocated(std::string_view input, UnionForms forms) {
  auto fast = read_fast<T>(input, forms);
  // Either a value, or a tree the rules refused; in both cases the located path would give the
  // same result, so it is skipped.
  if (fast.value || fast.parsed) return std::move(fast.value);
  auto located = read_json_located<T>(input, forms);
  if (!located) return std::nullopt;
  return std::move(*located);
}

template <class T>
JsonRead<T> read_json_located(std::string_view input, UnionForms forms) {
  const char* cursor = input.data();
  TreeBuilder builder(input.data(), &cursor);
  if (input.starts_with("\xEF\xBB\xBF")) {
    builder.fail("syntax error while parsing value - unexpected byte order mark", 1);
  } else {
    const CountingIterator first(input.data(), &cursor);
    const CountingIterator last(input.data() + input.size(), &cursor);
    const bool parsed = nlohmann::json::sax_parse(first, last, &builder);
    // nlohmann takes a NUL byte outside a string for the end of the input.
    if (parsed) {
      // In valid JSON a raw NUL byte can stand nowhere, since control characters in strings must
      // be escaped. The error points one past the NUL. No container is open after a complete
      // parse, so nothing is cut.
      if (const void* nul = std::memchr(input.data(), '\0', input.size())) {
        builder.fail("syntax error while parsing value - unexpected NUL byte",
                     static_cast<std::size_t>(static_cast<const char*>(nul) - input.data()) + 1);
      }
    }
  }
  // No value was ever reported, for example on empty input, a byte order mark, or an error at the
  // first byte.
  if (!builder.root) return std::unexpected(located(*builder.syntax, input));
  // Only a cut container reads syntax, and none is cut without an error, so this empty error is
  // never reported.
  const ReadError no_error;
  T value{};
  const TreeNode root{&*builder.root, builder.syntax ? &*builder.syntax : &no_error};
  // A refusal by the rules comes first, because a cut container hands over the syntax error at the
  // point where the rules would meet it.
  if (auto status = read_top(root, value, forms); !status) {
    return std::unexpected(located(status.error(), input));
  }
  // The rules accepted a complete tree, yet the parse failed after it, for example on bytes after
  // the root value or on a NUL byte.
  if (builder.syntax) return std::unexpected(located(*builder.syntax, input));
  return value;
}

template <class T>
JsonRead<T> read_json(std::string_view input, UnionForms forms) {
  // An input the fast path refuses is parsed a second time, so that the error gets its location.
  if (auto value = read_json_fast<T>(input, forms)) return std::move(*value);
  return read_json_located<T>(input, forms);
}

// The templates are defined in this file, so each type that json_types.inc lists gets the four
// readers here.
#define MAPS_JSON_TYPE(T)                                                         \
  template JsonRead<T> read_json<T>(std::string_view, UnionForms);                \
  template std::optional<T> read_json_fast<T>(std::string_view, UnionForms);      \
  template std::optional<T> read_json_unlocated<T>(std::string_view, UnionForms); \
  template JsonRead<T> read_json_located<T>(std::string_view, UnionForms);
#include "model/json_types.inc"
#undef MAPS_JSON_TYPE

}  // namespace maps::json

namespace maps {

using json::read_json;

std::string JsonError::to_string() const { return fmt::format("{} at line {} column {}", message, line, column); }

namespace {
// A view over the same bytes; the span must outlive the read.
std::string_view as_text(JsonBytes bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }
}  // namespace

template <class T>
JsonRead<T> from_json_text(std::string_view text) {
  return read_json<T>(text);
}

template <class T>
JsonRead<T> from_json_bytes(JsonBytes bytes) {
  return read_json<T>(as_text(bytes));
}

template <class T>
std::optional<T> try_from_json_text(std::string_view text) {
  return json::read_json_unlocated<T>(text);
}

// The forms restrict only the top-level value; unions nested inside are read by read_value with
// both forms allowed.
JsonRead<ActivePlan> decode_active_plan_tagged(std::string_view text) {
  return read_json<ActivePlan>(text, {.bare = false, .tagged = true});
}
JsonRead<ActivePlan> decode_active_plan_bare(std::string_view text) {
  return read_json<ActivePlan>(text, {.bare = true, .tagged = false});
}
JsonRead<MapsAction> decode_maps_action_tagged(JsonBytes bytes) {
  return read_json<MapsAction>(as_text(bytes), {.bare = false, .tagged = true});
}
JsonRead<MapsAction> decode_maps_action_bare(JsonBytes bytes) {
  return read_json<MapsAction>(as_text(bytes), {.bare = true, .tagged = false});
}

// The public entry points, instantiated for the same list of types.
#define MAPS_JSON_TYPE(T)                                   \
  template JsonRead<T> from_json_text<T>(std::string_view); \
  template JsonRead<T> from_json_bytes<T>(JsonBytes);       \
  template std::optional<T> try_from_json_text<T>(std::string_view);
#include "model/json_types.inc"
#undef MAPS_JSON_TYPE

}  // namespace maps

// The one writer of every JSON form, generic over the field declarations of json_schema.h and
// over its output: compact text appended to a buffer, or a JSON value.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "model/json_forms.h"
#include "model/json_schema.h"
#include "model/json_text.h"

namespace maps {

namespace json {

namespace {

// Writes straight into the buffer's storage, growing it ahead of each token; `finish` trims it
// to what was written.
class TextSink {
 public:
  // used_ starts at the buffer's current size, so output is appended after what it holds; the
  // string may run ahead of used_ until finish.
  explicit TextSink(std::string& out) : out_(out), used_(out.size()) {}

  void begin_object() { put('{'); }
  void end_object() { put('}'); }
  void begin_array() { put('['); }
  void end_array() { put(']'); }
  // Field and alternative names are plain ASCII: no escaping needed.
  void key(std::string_view name, std::size_t index) {
    // Four extra bytes cover the comma, both quotation marks and the colon: "lat" at index 1 takes
    // 7 bytes.
    char* at = room(name.size() + 4);
    if (index > 0) *at++ = ',';
    *at++ = '"';
    at = copy_name(name, at);
    *at++ = '"';
    *at++ = ':';
    advance(at);
  }
  void element(std::size_t index) {
    if (index > 0) put(',');
  }
  // Keys of a free-form value can be any text, so unlike key they pass through text, which escapes
  // them and checks their UTF-8.
  void any_key(std::string_view key, std::size_t index) {
    element(index);
    text(key);
    put(':');
  }
  void name(std::string_view name) {
    char* at = room(name.size() + 2);
    *at++ = '"';
    at = copy_name(name, at);
    *at++ = '"';
    advance(at);
  }
  void text(std::string_view text) {
    // Invalid UTF-8 is still written; the flag is read only after the whole value, so the caller
    // gets an error while the buffer keeps the text.
    if (!is_valid_utf8(text)) bad_text_ = true;
    advance(write_json_string(room(json_string_room(text.size())), text));
  }
  void null() { literal("null"); }
  void boolean(bool v) { literal(v ? std::string_view("true") : std::string_view("false")); }
  void integer(auto v) {
    // Twenty-four bytes hold the decimal text of any 64-bit integer: at most a sign and twenty
    // digits.
    char* at = room(24);
    advance(std::to_chars(at, at + 24, v).ptr);
  }
  void floating(double v) { advance(write_json_float(room(kJsonFloatRoom), v)); }

  void finish() { out_.resize(used_); }
  bool bad_text() const { return bad_text_; }

 private:
  // The returned pointer stays valid only until the next grow, so each token takes room once,
  // writes, then calls advance.
  char* room(std::size_t n) {
    if (out_.size() - used_ < n) [[unlikely]]
      grow(n);
    return out_.data() + used_;
  }
  // Example: size 100, used 90, n 30 gives max(200, 184) = 200 bytes; the bytes beyond used_ are
  // cut off by finish.
  [[gnu::noinline]] void grow(std::size_t n) { out_.resize(std::max(2 * out_.size(), used_ + n + 64)); }
  // Names are a few bytes long: a plain loop beats a call to memmove.
  static char* copy_name(std::string_view name, char* at) {
    for (const char c : name) *at++ = c;
    return at;
  }
  void advance(char* end) { used_ = static_cast<std::size_t>(end - out_.data()); }
  void put(char c) { *room(1) = c, ++used_; }
  void literal(std::string_view text) { advance(std::copy(text.begin(), text.end(), room(text.size()))); }

  std::string& out_;
  std::size_t used_;
  bool bad_text_ = false;
};

// Builds an ordered JSON value instead of text: open_ points at the containers being filled,
// innermost last, and key_ views the name from the last key call.
class ValueSink {
 public:
  using Value = nlohmann::ordered_json;

  void begin_object() { open(Value::object()); }
  void end_object() { open_.pop_back(); }
  void begin_array() { open(Value::array()); }
  void end_array() { open_.pop_back(); }
  void key(std::string_view name, std::size_t) { key_ = name; }
  void element(std::size_t) {}
  void name(std::string_view name) { slot() = std::string(name); }
  void text(std::string_view text) {
    if (!is_valid_utf8(text)) bad_text_ = true;
    slot() = std::string(text);
  }
  void null() { slot() = nullptr; }
  void boolean(bool v) { slot() = v; }
  void integer(auto v) { slot() = v; }
  // Non-finite floats become null, as write_json_float gives for the text form.
  void floating(double v) {
    if (std::isfinite(v)) {
      slot() = v;
    } else {
      slot() = nullptr;
    }
  }

  bool bad_text() const { return bad_text_; }
  Value take() { return std::move(root_); }

 private:
  // The place of the next value. References into a container stay valid while it is the
  // innermost open one, which is the only one that grows.
  Value& slot() {
    if (open_.empty()) return root_;
    Value& top = *open_.back();
    if (top.is_array()) {
      top.push_back(nullptr);
      return top.back();
    }
    // An object is indexed by the pending key; a repeated key replaces its earlier value, and the
    // ordered type keeps first insertion order.
    return top[std::string(key_)];
  }
  // The empty container is placed in its parent's slot before being pushed, so later values nest
  // inside it.
  void open(Value empty) {
    Value& v = slot();
    v = std::move(empty);
    open_.push_back(&v);
  }

  Value root_;
  std::vector<Value*> open_;
  std::string_view key_;
  bool bad_text_ = false;
};

// Turns a typed value into sink calls, choosing the form at compile time; bool is tested before
// is_integral because bool is itself an integral type.
template <class Sink>
class Writer {
 public:
  explicit Writer(Sink& sink) : sink_(sink) {}

  template <class T>
  void write(const T& v) {
    if constexpr (std::is_same_v<T, std::string>) {
      sink_.text(v);
    } else if constexpr (std::is_same_v<T, bool>) {
      sink_.boolean(v);
    } else if constexpr (std::is_same_v<T, double>) {
      sink_.floating(v);
    } else if constexpr (std::is_integral_v<T>) {
      sink_.integer(v);
    } else if constexpr (is_vector<T>::value) {
      sink_.begin_array();
      for (std::size_t i = 0; i < v.size(); ++i) {
        sink_.element(i);
        write(v[i]);
      }
      sink_.end_array();
    } else if constexpr (is_optional<T>::value) {
      if (v) {
        write(*v);
      } else {
        sink_.null();
      }
    } else if constexpr (EnumType<T>) {
      // The enumerator's numeric value indexes Enum<T>::names, so TravelMode::Bike, value 2,
      // writes names[2]; the value must lie within that array.
      sink_.name(Enum<T>::names[static_cast<std::size_t>(v)]);
    } else if constexpr (UnionType<T>) {
      // The variant's index picks the name; a unit alternative becomes that bare name, any other
      // an object with the name as its one key.
      std::visit([&](const auto& alt) { write_alternative(Union<T>::names[v.index()], alt); }, v);
    } else {
      static_assert(RecordType<T>, "no JSON form for this type");
      write_record(v);
    }
  }

 private:
  template <class R>
  void write_record(const R& v) {
    sink_.begin_object();
    std::size_t index = 0;
    // The comma fold runs left to right, so keys follow Record<R>::fields with index 0, 1, 2, and
    // only the first has no comma.
    std::apply([&](const auto&... field) { ((sink_.key(field.name, index++), write(v.*field.member)), ...); },
               Record<R>::fields);
    sink_.end_object();
  }

  template <class Alt>
  void write_alternative(std::string_view name, const Alt& alt) {
    if constexpr (UnitType<Alt>) {
      sink_.name(name);
    } else {
      sink_.begin_object();
      sink_.key(name, 0);
      if constexpr (NewtypeType<Alt>) {
        write(alt.*Newtype<Alt>::member);
      } else {
        write_record(alt);
      }
      sink_.end_object();
    }
  }

  Sink& sink_;
};

JsonError bad_text_error() { return {"text is not valid UTF-8", 0, 0}; }

// Writes an arbitrary value: object keys go through any_key, and binary or discarded values are
// written as null.
void write_value(TextSink& sink, const nlohmann::ordered_json& v) {
  using T = nlohmann::ordered_json::value_t;
  switch (v.type()) {
    case T::object: {
      sink.begin_object();
      std::size_t i = 0;
      for (const auto& [key, item] : v.items()) {
        sink.any_key(key, i++);
        write_value(sink, item);
      }
      sink.end_object();
      return;
    }
    case T::array: {
      sink.begin_array();
      std::size_t i = 0;
      for (const auto& item : v) {
        sink.element(i++);
        write_value(sink, item);
      }
      sink.end_array();
      return;
    }
    case T::string: sink.text(v.get_ref<const std::string&>()); return;
    case T::boolean: sink.boolean(v.get<bool>()); return;
    // Signed and unsigned stay apart so an unsigned value above the int64 range keeps its digits.
    case T::number_integer: sink.integer(v.get<std::int64_t>()); return;
    case T::number_unsigned: sink.integer(v.get<std::uint64_t>()); return;
    case T::number_float: sink.floating(v.get<double>()); return;
    case T::null:
    case T::binary:
    case T::discarded: sink.null(); return;
  }
}

}  // namespace

}  // namespace json

template <class T>
JsonWriteResult to_json(const T& value, std::string& out) {
  json::TextSink sink(out);
  json::Writer(sink).write(value);
  // Trimming comes before the UTF-8 check, so even on failure the buffer holds exactly the written
  // text.
  sink.finish();
  if (sink.bad_text()) return std::unexpected(json::bad_text_error());
  return {};
}

template <class T>
JsonValueResult to_value(const T& value) {
  json::ValueSink sink;
  json::Writer(sink).write(value);
  if (sink.bad_text()) return std::unexpected(json::bad_text_error());
  return sink.take();
}

void value_to_json(const nlohmann::ordered_json& value, std::string& out) {
  json::TextSink sink(out);
  json::write_value(sink, value);
  sink.finish();
}

// Instantiates to_json and to_value here for each type the included list names through
// MAPS_JSON_TYPE.
#define MAPS_JSON_TYPE(T)                                      \
  template JsonWriteResult to_json<T>(const T&, std::string&); \
  template JsonValueResult to_value<T>(const T&);
#include "model/json_types.inc"
#undef MAPS_JSON_TYPE

}  // namespace maps

// The debug text of an action: its alternative's name with its fields, records headed by their
// type names, texts quoted, optional values as None or Some(..).

#include <charconv>

#include "model/json_forms.h"
#include "model/json_schema.h"
#include "model/json_text.h"

namespace maps {

namespace {

using namespace json;

class DebugWriter {
 public:
  explicit DebugWriter(std::string& out) : out_(out) {}

  template <class T>
  void write(const T& v) {
    if constexpr (std::is_same_v<T, std::string>) {
      append_debug_string(out_, v);
    } else if constexpr (std::is_same_v<T, bool>) {
      out_.append(v ? "true" : "false");
    } else if constexpr (std::is_same_v<T, double>) {
      append_float_with_point(out_, v);
    } else if constexpr (std::is_integral_v<T>) {
      char buffer[24];
      auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
      out_.append(buffer, result.ptr);
    } else if constexpr (is_vector<T>::value) {
      out_.push_back('[');
      for (std::size_t i = 0; i < v.size(); ++i) {
        if (i > 0) out_.append(", ");
        write(v[i]);
      }
      out_.push_back(']');
    } else if constexpr (is_optional<T>::value) {
      if (v) {
        out_.append("Some(");
        write(*v);
        out_.push_back(')');
      } else {
        out_.append("None");
      }
    } else if constexpr (EnumType<T>) {
      out_.append(Enum<T>::names[static_cast<std::size_t>(v)]);
    } else if constexpr (UnionType<T>) {
      std::visit([&](const auto& alt) { write_alternative(Union<T>::names[v.index()], alt); }, v);
    } else {
      static_assert(RecordType<T>, "no debug form for this type");
      write_record(v);
    }
  }

 private:
  template <class R>
  void write_record(const R& v) {
    out_.append(Record<R>::type_name);
    out_.append(" { ");
    std::size_t index = 0;
    std::apply(
        [&](const auto&... field) {
          ((out_.append(index++ > 0 ? ", " : ""), out_.append(field.name), out_.append(": "), write(v.*field.member)),
           ...);
        },
        Record<R>::fields);
    out_.append(" }");
  }

  template <class Alt>
  void write_alternative(std::string_view name, const Alt& alt) {
    if constexpr (UnitType<Alt>) {
      out_.append(name);
    } else if constexpr (NewtypeType<Alt>) {
      out_.append(name);
      out_.push_back('(');
      write(alt.*Newtype<Alt>::member);
      out_.push_back(')');
    } else {
      write_record(alt);
    }
  }

  std::string& out_;
};

}  // namespace

void debug_maps_action(const MapsAction& action, std::string& out) { DebugWriter(out).write(action); }

}  // namespace maps

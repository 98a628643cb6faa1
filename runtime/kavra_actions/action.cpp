/*
 * Builds one ActionError per failure code and renders it as a single line. Each factory fills the
 * code, the kind concerned and a message; display() then prefixes a fixed phrase chosen by the
 * code.
 */
#include "kavra_actions/action.h"

#include <fmt/format.h>

namespace kavra_actions::action {

ActionError ActionError::unknown_kind(std::string kind) {
  return {Code::UnknownKind, std::move(kind), "no decoder is registered"};
}

ActionError ActionError::decode(std::string kind, std::string reader_error) {
  return {Code::Decode, std::move(kind), std::move(reader_error)};
}

ActionError ActionError::encode(std::string kind, std::string writer_error) {
  return {Code::Encode, std::move(kind), std::move(writer_error)};
}

ActionError ActionError::apply(std::string kind, std::string message) {
  return {Code::Apply, std::move(kind), std::move(message)};
}

ActionError ActionError::commit(std::string kind, std::string store_error) {
  return {Code::Commit, std::move(kind), std::move(store_error)};
}

// The actual kind goes in `kind` and the expected one only into the message: expected "a", actual
// "b" displays as wrong action kind "b": expected an action of kind a.
ActionError ActionError::operation_type(std::string expected, std::string actual) {
  return {Code::OperationType, std::move(actual), fmt::format("expected an action of kind {}", expected)};
}

// Decode of kind "x" with reader error "m" gives: cannot decode action "x": m.
std::string ActionError::display() const {
  const char* what = "";
  switch (code) {
    case Code::UnknownKind: what = "unknown action kind"; break;
    case Code::Decode: what = "cannot decode action"; break;
    case Code::Encode: what = "cannot encode action"; break;
    case Code::Apply: what = "action failed"; break;
    case Code::Commit: what = "cannot commit action"; break;
    case Code::OperationType: what = "wrong action kind"; break;
  }
  return fmt::format("{} \"{}\": {}", what, kind, message);
}

}  // namespace kavra_actions::action

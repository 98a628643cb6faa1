#pragma once
// The action interface: an object that knows how to write one change into a document.
//
// Actions travel between processes as an `EncodedAction` (a kind text and a payload of
// bytes); a decoder registered for the kind turns the payload back into an `Action`.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace kavra_ui::doc {
class Document;
}

namespace kavra_actions::action {

using Bytes = std::vector<std::uint8_t>;

struct EncodedAction {
  std::string kind;
  Bytes payload;

  bool operator==(const EncodedAction&) const = default;
};

// Every failure of the framework, as a value. `kind` names the action kind concerned (empty
// when there is none); `message` is the cause (a JSON reader's error, a store error, ...).
struct ActionError {
  enum class Code {
    UnknownKind,    // no decoder is registered for the kind
    Decode,         // the payload does not read as an action of the kind
    Encode,         // a value could not be written as a payload
    Apply,          // the action refused to apply
    Commit,         // the document could not commit the change
    OperationType,  // an encoded action of another kind than the one expected
  };

  Code code;
  std::string kind;
  std::string message;

  static ActionError unknown_kind(std::string kind);
  static ActionError decode(std::string kind, std::string reader_error);
  static ActionError encode(std::string kind, std::string writer_error);
  static ActionError apply(std::string kind, std::string message);
  static ActionError commit(std::string kind, std::string store_error);
  static ActionError operation_type(std::string expected, std::string actual);

  // One line for logs and for callers across the bus.
  std::string display() const;

  bool operator==(const ActionError&) const = default;
};

class Action {
 public:
  virtual ~Action() = default;

  // The action's debug text, for logs.
  virtual std::string debug() const = 0;

  // Writes the action's change into the document (inside the executor's open transaction).
  [[nodiscard]] virtual std::expected<void, ActionError> apply(kavra_ui::doc::Document& document) = 0;

  // A read-only action is applied like any other, but whatever it wrote is rolled back
  // instead of committed. Most actions change the document and keep this default.
  virtual bool is_read_only() const { return false; }
};

}  // namespace kavra_actions::action

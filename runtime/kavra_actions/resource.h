#pragma once
// What an application offers the desktop shell: resources (a tree of addressable things)
// and the action specifications the shell can show and invoke on them.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kavra_actions/action.h"
#include "kavra_actions/params.h"

namespace kavra_actions::resource {

// Why an action cannot run now: a stable code for programs and a message for people.
struct UnavailableReason {
  std::string code;
  std::string message;

  bool operator==(const UnavailableReason&) const = default;
};

// Which data an action touches: the owning application and the domain inside it.
struct Scope {
  std::string application;
  std::string domain;

  bool operator==(const Scope&) const = default;
};

enum class Confirmation : std::uint8_t { None, Ask };

// How the shell may treat an action: what it touches, how much it changes, whether to ask
// first, whether its result comes later, whether it can run at all right now.
struct ActionContract {
  std::optional<Scope> scope;
  // 0: changes nothing stored; 1: an ordinary change; 2: removes data.
  std::uint8_t level = 0;
  Confirmation confirmation = Confirmation::None;
  // The result arrives after the call returns (an invocation to collect later).
  bool deferred = false;
  // The action takes a free-text or argument input.
  bool takes_input = false;
  std::optional<UnavailableReason> unavailable;

  static ActionContract plain();
  static ActionContract parameterised();
  // A change of stored data of `application`'s `domain`, at the given level; level 2 asks.
  static ActionContract document(std::string application, std::string domain, std::uint8_t level);

  ActionContract with_unavailable(std::optional<UnavailableReason> reason) &&;
  ActionContract with_deferred(bool deferred) &&;

  bool operator==(const ActionContract&) const = default;
};

// How the shell invokes an ActionSpec: without input, with arguments, or with free text.
using ActionInput = std::variant<std::monostate, params::ActionArgs, std::string>;

class ActionSpec {
 public:
  using TextEncoder = std::function<std::expected<action::EncodedAction, action::ActionError>(std::string text)>;

  // Invoking it yields `action` unchanged, whatever the input. Plain contract.
  static ActionSpec fixed(std::string id, std::string label, action::EncodedAction action);

  // Invoking it takes the text of the parameter (from the arguments, missing gives the empty
  // text) or the free text, encodes it with `encode`, and accepts only the result of `kind`.
  // Parameterised contract.
  static ActionSpec with_text_parameter(std::string id, std::string label, std::string kind, params::ParamSpec param,
                                        TextEncoder encode);

  ActionSpec with_contract(ActionContract contract) &&;

  [[nodiscard]] std::expected<action::EncodedAction, action::ActionError> invoke(const ActionInput& input) const;

  const std::string& id() const { return id_; }
  const std::string& label() const { return label_; }
  // The kind of action that invoking it yields.
  const std::string& kind() const { return kind_; }
  // The fixed action; none for an ActionSpec that takes a parameter.
  const std::optional<action::EncodedAction>& action() const { return fixed_; }
  const std::optional<params::ParamSpec>& param() const { return param_; }
  const ActionContract& contract() const { return contract_; }

 private:
  ActionSpec() = default;

  std::string id_;
  std::string label_;
  std::string kind_;
  std::optional<action::EncodedAction> fixed_;
  std::optional<params::ParamSpec> param_;
  TextEncoder encode_;
  ActionContract contract_;
};

struct Resource {
  std::string id;
  std::string kind;
  std::string name;
  std::vector<Resource> children;
  std::vector<ActionSpec> actions;

  Resource(std::string id, std::string kind, std::string name);

  Resource with_action(ActionSpec spec) &&;
  Resource with_child(Resource child) &&;

  // The ActionSpec with that id, or none.
  const ActionSpec* find_action(std::string_view action_id) const;
};

// A request for one page of a resource listing: an empty cursor asks for the first page.
struct ResourcePageRequest {
  std::string cursor;
  std::uint32_t limit = 0;
};

struct ResourcePage {
  std::vector<Resource> resources;
  std::string next_cursor;
  bool complete = true;
};

// The encoded action itself when it is of the expected kind; otherwise the error.
[[nodiscard]] std::expected<action::EncodedAction, action::ActionError> enforce_operation_type(
    action::EncodedAction encoded, std::string_view expected_kind);

// The action of `kind` whose payload is `text` as a JSON string literal.
[[nodiscard]] std::expected<action::EncodedAction, action::ActionError> encode_text_action(std::string kind,
                                                                                           std::string_view text);

}  // namespace kavra_actions::resource

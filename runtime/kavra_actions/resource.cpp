/*
 * Builds the contracts, action specs and resource trees an application offers the shell, and turns
 * an invocation of a spec into an encoded action. Contracts, specs and resources are chained
 * through the rvalue with_ methods, each moving the object out. A fixed spec returns its stored
 * action as it is. A parameterised spec picks a text from the input and hands it to its encoder.
 * It accepts the encoder's result only if its kind matches the spec's kind.
 */
#include "kavra_actions/resource.h"

#include <nlohmann/json.hpp>

namespace kavra_actions::resource {

ActionContract ActionContract::plain() { return {}; }

ActionContract ActionContract::parameterised() {
  ActionContract contract;
  contract.takes_input = true;
  return contract;
}

ActionContract ActionContract::document(std::string application, std::string domain, std::uint8_t level) {
  ActionContract contract;
  contract.scope = Scope{std::move(application), std::move(domain)};
  contract.level = level;
  // Level 0 and 1 give None, level 2 gives Ask, and any level above 2 asks as well.
  contract.confirmation = level >= 2 ? Confirmation::Ask : Confirmation::None;
  return contract;
}

ActionContract ActionContract::with_unavailable(std::optional<UnavailableReason> reason) && {
  unavailable = std::move(reason);
  // Returns the object moved out; called on a temporary this lets calls chain, leaving the source
  // moved-from.
  return std::move(*this);
}

ActionContract ActionContract::with_deferred(bool value) && {
  deferred = value;
  return std::move(*this);
}

ActionSpec ActionSpec::fixed(std::string id, std::string label, action::EncodedAction action) {
  ActionSpec spec;
  spec.id_ = std::move(id);
  spec.label_ = std::move(label);
  // The kind is copied before the action is moved into fixed_, so kind() names what invoke
  // returns.
  spec.kind_ = action.kind;
  spec.fixed_ = std::move(action);
  spec.contract_ = ActionContract::plain();
  return spec;
}

ActionSpec ActionSpec::with_text_parameter(std::string id, std::string label, std::string kind, params::ParamSpec param,
                                           TextEncoder encode) {
  ActionSpec spec;
  spec.id_ = std::move(id);
  spec.label_ = std::move(label);
  spec.kind_ = std::move(kind);
  spec.param_ = std::move(param);
  spec.encode_ = std::move(encode);
  spec.contract_ = ActionContract::parameterised();
  return spec;
}

ActionSpec ActionSpec::with_contract(ActionContract contract) && {
  contract_ = std::move(contract);
  return std::move(*this);
}

std::expected<action::EncodedAction, action::ActionError> ActionSpec::invoke(const ActionInput& input) const {
  // A fixed action ignores the input and skips the kind check.
  if (fixed_) return *fixed_;
  std::string text;
  // With arguments, a missing or non-text parameter gives the empty text; with no input
  // (monostate) the text stays empty as well.
  if (const auto* args = std::get_if<params::ActionArgs>(&input)) {
    text = args->text(param_->name).value_or("");
  } else if (const auto* free_text = std::get_if<std::string>(&input)) {
    text = *free_text;
  }
  // An encoder error is returned as is; a successful result must still be of the spec's kind.
  auto encoded = encode_(std::move(text));
  if (!encoded) return encoded;
  return enforce_operation_type(std::move(*encoded), kind_);
}

Resource::Resource(std::string id_, std::string kind_, std::string name_)
    : id(std::move(id_)), kind(std::move(kind_)), name(std::move(name_)) {}

Resource Resource::with_action(ActionSpec spec) && {
  actions.push_back(std::move(spec));
  return std::move(*this);
}

Resource Resource::with_child(Resource child) && {
  children.push_back(std::move(child));
  return std::move(*this);
}

const ActionSpec* Resource::find_action(std::string_view action_id) const {
  for (const auto& spec : actions) {
    // Only this resource's own actions are searched, not its children's; the first spec with the
    // id wins.
    if (spec.id() == action_id) return &spec;
  }
  return nullptr;
}

std::expected<action::EncodedAction, action::ActionError> enforce_operation_type(action::EncodedAction encoded,
                                                                                 std::string_view expected_kind) {
  if (encoded.kind != expected_kind) {
    return std::unexpected(action::ActionError::operation_type(std::string(expected_kind), encoded.kind));
  }
  return encoded;
}

std::expected<action::EncodedAction, action::ActionError> encode_text_action(std::string kind, std::string_view text) {
  std::string json;
  try {
    // dump of a string throws on invalid UTF-8; that becomes an encode error. For text hi the
    // payload is the four bytes "hi", quotes included.
    json = nlohmann::ordered_json(text).dump();
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(action::ActionError::encode(std::move(kind), e.what()));
  }
  return action::EncodedAction{std::move(kind), action::Bytes(json.begin(), json.end())};
}

}  // namespace kavra_actions::resource

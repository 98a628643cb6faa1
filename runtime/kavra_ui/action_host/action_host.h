#pragma once
// The application's side of action dispatch: encodes a typed action, runs it through the
// executor against the state's document, records the heads around it and reports it.
//
// A typed action T provides, found by argument-dependent lookup:
//   std::expected<EncodedAction, ActionError> encode_typed_action(std::string_view kind, const T&);
//   std::unique_ptr<Action> make_action_object(T);

#include <concepts>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "kavra_actions/action.h"
#include "kavra_actions/context.h"
#include "kavra_ui/app/state.h"
#include "kavra_ui/bound_dispatch/bound_dispatch.h"

namespace kavra_ui::action_host {

template <typename T>
concept TypedAction = requires(std::string_view kind, const T& value, T owned) {
  {
    encode_typed_action(kind, value)
    } -> std::same_as<std::expected<kavra_actions::action::EncodedAction, kavra_actions::action::ActionError>>;
  { make_action_object(std::move(owned)) } -> std::convertible_to<std::unique_ptr<kavra_actions::action::Action>>;
};

class ActionHost {
 public:
  ActionHost() = default;
  // Context parts every dispatch of this host is enriched with (the application part, ...).
  explicit ActionHost(kavra_actions::context::ActionContext defaults) : defaults_(std::move(defaults)) {}

  template <TypedAction T>
  std::expected<void, kavra_actions::action::ActionError> dispatch_with_context(
      app::State& state, std::string_view kind, T action,
      std::optional<kavra_actions::context::ActionContext> context) {
    auto encoded = encode_typed_action(kind, std::as_const(action));
    if (!encoded) return fail(std::move(encoded.error()), kind);
    return dispatch_encoded(state, std::move(*encoded), make_action_object(std::move(action)), std::move(context));
  }

  template <TypedAction T>
  std::expected<void, kavra_actions::action::ActionError> dispatch(app::State& state, std::string_view kind, T action) {
    return dispatch_with_context(state, kind, std::move(action), std::nullopt);
  }

  // Runs an already encoded action; with a null action object the state's registry
  // decodes it.
  std::expected<void, kavra_actions::action::ActionError> dispatch_encoded(
      app::State& state, kavra_actions::action::EncodedAction encoded,
      std::unique_ptr<kavra_actions::action::Action> action,
      std::optional<kavra_actions::context::ActionContext> context);

  // The report of the last applied action, until someone takes it.
  std::optional<bound_dispatch::TypedActionReport> take_pending() { return std::exchange(pending_, std::nullopt); }

 private:
  std::expected<void, kavra_actions::action::ActionError> fail(kavra_actions::action::ActionError error,
                                                               std::string_view kind);

  std::optional<kavra_actions::context::ActionContext> defaults_;
  std::optional<bound_dispatch::TypedActionReport> pending_;
};

}  // namespace kavra_ui::action_host

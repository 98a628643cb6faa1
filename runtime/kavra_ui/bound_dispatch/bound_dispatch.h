#pragma once
// Hooks around typed action dispatch: where the heads before an action come from, and who
// hears about an applied action with its heads before and after.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kavra_actions/context.h"
#include "kavra_ui/doc/document.h"

namespace kavra_ui::bound_dispatch {

using Heads = std::vector<doc::ChangeHash>;

struct TypedActionReport {
  std::string kind;
  kavra_actions::context::ActionContext context;
  Heads before;
  Heads after;
};

// Installed on a state by whoever wants to see typed actions (an undo history, a test).
struct Hooks {
  // The heads an action should count as its base; none means the document's current heads.
  std::function<std::optional<Heads>(std::string_view kind)> before;
  std::function<void(const TypedActionReport&)> report;
};

// The heads the `before` hook gives for an action of `kind`; none without a hook.
std::optional<Heads> typed_action_before(const Hooks& hooks, std::string_view kind);
// Tells the `report` hook, if any.
void report_typed_action(const Hooks& hooks, const TypedActionReport& report);

}  // namespace kavra_ui::bound_dispatch

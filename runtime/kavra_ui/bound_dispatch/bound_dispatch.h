#pragma once
// Hooks around typed action dispatch: where the heads before an action come from, and who
// hears about an applied action with its heads before and after.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kavra_actions/context.h"
#include "kavra_ui/doc/document.h"

namespace kavra_ui::app {
class State;
}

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

std::optional<Heads> typed_action_before(const app::State& state, std::string_view kind);
void report_typed_action(const app::State& state, const TypedActionReport& report);

}  // namespace kavra_ui::bound_dispatch

#include "kavra_ui/bound_dispatch/bound_dispatch.h"

#include "kavra_ui/app/state.h"

namespace kavra_ui::bound_dispatch {

std::optional<Heads> typed_action_before(const app::State& state, std::string_view kind) {
  const auto& hooks = state.dispatch_hooks();
  if (!hooks.before) return std::nullopt;
  return hooks.before(kind);
}

void report_typed_action(const app::State& state, const TypedActionReport& report) {
  const auto& hooks = state.dispatch_hooks();
  if (hooks.report) hooks.report(report);
}

}  // namespace kavra_ui::bound_dispatch

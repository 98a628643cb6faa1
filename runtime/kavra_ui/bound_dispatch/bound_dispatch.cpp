/*
 * Forwards typed-action queries and reports to optional hooks, so that a state without hooks
 * simply skips them.
 */
#include "kavra_ui/bound_dispatch/bound_dispatch.h"

namespace kavra_ui::bound_dispatch {

std::optional<Heads> typed_action_before(const Hooks& hooks, std::string_view kind) {
  if (!hooks.before) return std::nullopt;
  return hooks.before(kind);
}

void report_typed_action(const Hooks& hooks, const TypedActionReport& report) {
  if (hooks.report) hooks.report(report);
}

}  // namespace kavra_ui::bound_dispatch

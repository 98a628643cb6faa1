/*
 * Runs an encoded action through the executor against the state's document with the local
 * transport, and records the document heads before and after it. The before heads come from the
 * dispatch hooks when they give some for the kind, otherwise from the document. A failure is
 * logged and returned. A success is reported to the hooks and kept as the pending report.
 */
#include "kavra_ui/action_host/action_host.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "kavra_actions/executor.h"

namespace kavra_ui::action_host {

using kavra_actions::action::ActionError;

std::expected<void, ActionError> ActionHost::fail(ActionError error, std::string_view kind) {
  spdlog::warn("action dispatch failed error=\"{}\" kind={}", error.display(), kind);
  return std::unexpected(std::move(error));
}

std::expected<void, ActionError> ActionHost::dispatch_encoded(
    app::State& state, kavra_actions::action::EncodedAction encoded,
    std::unique_ptr<kavra_actions::action::Action> action,
    std::optional<kavra_actions::context::ActionContext> context) {
  auto& document = state.document();
  auto before = bound_dispatch::typed_action_before(state.dispatch_hooks(), encoded.kind).value_or(document.heads());
  const auto transport = kavra_actions::executor::Transport::local(document.actor_id());
  std::expected<void, ActionError> result;
  if (context) {
    // The host's defaults enrich only a context that was given; without one, dispatch_by runs with
    // no context.
    if (defaults_) context = context->enriched_by(*defaults_);
    result = kavra_actions::executor::dispatch_by_with_context(state.registry(), document, encoded, std::move(action),
                                                               transport, *context);
  } else {
    result = kavra_actions::executor::dispatch_by(state.registry(), document, encoded, std::move(action), transport);
  }
  if (!result) {
    // A change the file did not take is lost unless the user knows: it is told where the user
    // looks, not only in the log.
    if (result.error().code == ActionError::Code::Commit) {
      // Only a commit failure sets a notice; other failures are only logged.
      state.set_document_notice(fmt::format("Changes could not be saved: {}", result.error().message));
    }
    return fail(std::move(result.error()), encoded.kind);
  }
  // The report's context is the enriched one when a context was given, else the defaults, else an
  // empty context.
  bound_dispatch::TypedActionReport report{
      encoded.kind, context.value_or(defaults_.value_or(kavra_actions::context::ActionContext{})), std::move(before),
      document.heads()};
  bound_dispatch::report_typed_action(state.dispatch_hooks(), report);
  // Replaces any earlier report that nobody took.
  pending_ = std::move(report);
  return {};
}

}  // namespace kavra_ui::action_host

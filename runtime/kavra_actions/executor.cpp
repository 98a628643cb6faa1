/*
 * Runs one action against a document as its own transaction and logs it. Both dispatch entry
 * points forward to run, differing only in the label they pass. run decodes the action through the
 * registry when none is given, commits changes left pending from before, applies the action, then
 * commits it or rolls it back, reporting each failure as an ActionError.
 */
#include "kavra_actions/executor.h"

#include <spdlog/spdlog.h>

#include "kavra_ui/doc/document.h"

namespace kavra_actions::executor {

namespace {

// Lower-case hex of the actor for the log line, two digits per byte: {0x0a, 0xff} gives "0aff".
std::string hex(const action::Bytes& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const auto b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

std::expected<void, action::ActionError> run(const registry::Registry& registry, kavra_ui::doc::Document& document,
                                             const action::EncodedAction& encoded,
                                             std::unique_ptr<action::Action> action, const Transport& transport,
                                             std::string_view label) {
  // A caller may pass an action it has already built; `encoded` is then used only for its kind in
  // errors.
  if (!action) {
    auto decoded = registry.decode(encoded);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    action = std::move(*decoded);
  }
  // Pending changes from before are committed first so that this action's transaction holds only
  // its own writes and the rollbacks below drop nothing else; if that commit fails, the action is
  // not applied.
  if (document.pending_ops() > 0) {
    if (auto earlier = document.commit(); !earlier) {
      document.rollback();
      return std::unexpected(action::ActionError::commit(encoded.kind, earlier.error().message));
    }
  }
  // The action's own error is returned unchanged, after its partial writes are rolled back.
  if (auto applied = action->apply(document); !applied) {
    document.rollback();
    return applied;
  }
  // A read-only action still counts as a success and is logged, though nothing it wrote stays.
  if (action->is_read_only()) {
    document.rollback();
  } else if (auto committed = document.commit(); !committed) {
    document.rollback();
    return std::unexpected(action::ActionError::commit(encoded.kind, committed.error().message));
  }
  // Reached only on success; every failure has returned before this line.
  spdlog::debug("action applied kind={} label=\"{}\" transport={} actor={} action={}", encoded.kind, label,
                transport.name, hex(transport.actor), action->debug());
  return {};
}

}  // namespace

Transport Transport::local(action::Bytes actor) { return {"local", std::move(actor)}; }
Transport Transport::bus(action::Bytes actor) { return {"bus", std::move(actor)}; }

std::expected<void, action::ActionError> dispatch_by(const registry::Registry& registry,
                                                     kavra_ui::doc::Document& document,
                                                     const action::EncodedAction& encoded,
                                                     std::unique_ptr<action::Action> action,
                                                     const Transport& transport) {
  return run(registry, document, encoded, std::move(action), transport, "");
}

// Of the context, only the label is used, and only in the log line.
std::expected<void, action::ActionError> dispatch_by_with_context(
    const registry::Registry& registry, kavra_ui::doc::Document& document, const action::EncodedAction& encoded,
    std::unique_ptr<action::Action> action, const Transport& transport, const context::ActionContext& context) {
  return run(registry, document, encoded, std::move(action), transport, context.label);
}

}  // namespace kavra_actions::executor

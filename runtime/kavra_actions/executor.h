#pragma once
// The executor: runs one action against a document as one committed change.

#include <expected>
#include <memory>
#include <string>

#include "kavra_actions/action.h"
#include "kavra_actions/context.h"
#include "kavra_actions/registry.h"

namespace kavra_ui::doc {
class Document;
}

namespace kavra_actions::executor {

// The road an action came by: "local" for the application itself, "bus" for the desktop
// shell, with the actor id of the document replica that applies it.
struct Transport {
  std::string name;
  action::Bytes actor;

  static Transport local(action::Bytes actor);
  static Transport bus(action::Bytes actor);
};

// Applies `action` (or, when it is null, the action that `registry` decodes from
// `encoded`) to `document` inside one transaction and commits it. Changes the document
// held uncommitted before are committed first, on their own, so that a failed apply or a
// failed commit rolls back only what the action wrote.
[[nodiscard]] std::expected<void, action::ActionError> dispatch_by(const registry::Registry& registry,
                                                                   kavra_ui::doc::Document& document,
                                                                   const action::EncodedAction& encoded,
                                                                   std::unique_ptr<action::Action> action,
                                                                   const Transport& transport);

[[nodiscard]] std::expected<void, action::ActionError> dispatch_by_with_context(
    const registry::Registry& registry, kavra_ui::doc::Document& document, const action::EncodedAction& encoded,
    std::unique_ptr<action::Action> action, const Transport& transport, const context::ActionContext& context);

}  // namespace kavra_actions::executor

/*
 * Walks the accessibility tree depth-first, parent before children, and emits a binding for each
 * actionable node that has id text. A search field is bound as Focus, a node with a checked state
 * as Toggle, and any other node as Activate; a missing name becomes an empty label.
 */
#include "kavra_ui/widget/semantic_action_bindings.h"

namespace kavra_ui::widget {

namespace {

void collect(const a11y::AccessNode& node, std::vector<SemanticActionBinding>& out) {
  if (node.flags.actionable && node.id_text) {
    BindingKind kind = BindingKind::Activate;
    // The search-field role wins over a checked state.
    if (node.role == a11y::role::search_field)
      kind = BindingKind::Focus;
    else if (node.flags.checked.has_value())
      kind = BindingKind::Toggle;
    out.push_back({*node.id_text, node.name.value_or(""), kind});
  }
  for (const auto& child : node.children) collect(child, out);
}

}  // namespace

std::vector<SemanticActionBinding> semantic_action_bindings(const a11y::AccessNode& root) {
  std::vector<SemanticActionBinding> out;
  collect(root, out);
  return out;
}

}  // namespace kavra_ui::widget

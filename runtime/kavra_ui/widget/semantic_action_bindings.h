#pragma once
// The actions the shell and assistive technology can invoke, derived from the accessibility
// tree: one binding per actionable node with a control id, in tree order.

#include <cstdint>
#include <string>
#include <vector>

#include "kavra_ui/a11y/access_node.h"

namespace kavra_ui::widget {

enum class BindingKind : std::uint8_t { Activate, Toggle, Focus };

struct SemanticActionBinding {
  std::string control_id;
  std::string label;
  BindingKind kind = BindingKind::Activate;

  bool operator==(const SemanticActionBinding&) const = default;
};

std::vector<SemanticActionBinding> semantic_action_bindings(const a11y::AccessNode& root);

}  // namespace kavra_ui::widget

/*
 * Rvalue builders for accessibility nodes, each setting fields and moving the node out so calls
 * chain.
 */
#include "kavra_ui/a11y/access_node.h"

namespace kavra_ui::a11y {

AccessNode AccessNode::with_children(std::vector<AccessNode> nodes) && {
  children = std::move(nodes);
  return std::move(*this);
}

AccessNode AccessNode::with_optional_name(std::optional<std::string> text) && {
  name = std::move(text);
  return std::move(*this);
}

AccessNode AccessNode::with_id_text(std::string text) && {
  // Copied before the move, so both fields end up with the same text.
  automation_id = text;
  id_text = std::move(text);
  return std::move(*this);
}

}  // namespace kavra_ui::a11y

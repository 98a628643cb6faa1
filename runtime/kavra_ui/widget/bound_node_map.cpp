/*
 * Maps each layout node to the key of the widget that owns it. Widgets bind their nodes in a
 * WidgetTable; BoundNodeMap::rebuild walks the tree from a root, passing each owner down to the
 * children, and fills owners_, which bound reads.
 */
#include "kavra_ui/widget/bound_node_map.h"

#include <vector>

namespace kavra_ui::widget {

std::optional<std::string_view> WidgetTable::widget_of(layout::NodeId node) const {
  const auto it = keys_.find(node.index);
  if (it == keys_.end()) return std::nullopt;
  return it->second;
}

std::expected<void, layout::LayoutError> BoundNodeMap::rebuild(std::string_view app_key, const layout::LayoutTree& tree,
                                                               layout::NodeId root, const WidgetTable& widgets) {
  owners_.clear();
  // An explicit stack instead of recursion; each entry carries the owner inherited from its
  // parent.
  std::vector<std::pair<layout::NodeId, std::string>> pending{{root, std::string(app_key)}};
  while (!pending.empty()) {
    auto [node, owner] = std::move(pending.back());
    pending.pop_back();
    if (const auto own = widgets.widget_of(node)) owner = std::string(*own);
    const auto children = tree.children(node);
    // A failed child lookup returns the error with owners_ holding only the nodes visited so far.
    if (!children) return std::unexpected(children.error());
    for (const auto child : *children) pending.emplace_back(child, owner);
    // A node reached twice keeps the owner of its last visit.
    owners_.insert_or_assign(node.index, std::move(owner));
  }
  return {};
}

std::optional<std::string_view> BoundNodeMap::bound(layout::NodeId node) const {
  const auto it = owners_.find(node.index);
  if (it == owners_.end()) return std::nullopt;
  return it->second;
}

}  // namespace kavra_ui::widget

#pragma once
// Which widget each node of a layout tree belongs to: the widget table names the nodes that
// widgets made, and every node below one belongs to it unless it names its own.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "kavra_ui/widget/layout.h"

namespace kavra_ui::widget {

class WidgetTable {
 public:
  void bind(layout::NodeId node, std::string widget_key) { keys_.insert_or_assign(node.index, std::move(widget_key)); }
  std::optional<std::string_view> widget_of(layout::NodeId node) const;

 private:
  std::map<std::uint32_t, std::string> keys_;
};

class BoundNodeMap {
 public:
  // Walks the tree from `root`; nodes that no widget claims belong to `app_key`.
  std::expected<void, layout::LayoutError> rebuild(std::string_view app_key, const layout::LayoutTree& tree,
                                                   layout::NodeId root, const WidgetTable& widgets);
  std::optional<std::string_view> bound(layout::NodeId node) const;

 private:
  std::map<std::uint32_t, std::string> owners_;
};

}  // namespace kavra_ui::widget

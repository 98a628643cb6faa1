#pragma once
// The widget layout tree: nodes with a fixed, percentage or automatic width and height,
// children placed at their parent's origin. It is what the window and shot mode lay out
// the application's node in.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "kavra_ui/scene/geometry.h"

namespace kavra_ui::widget::layout {

struct NodeId {
  std::uint32_t index = 0;
  bool operator==(const NodeId&) const = default;
};

struct Dimension {
  enum class Kind : std::uint8_t { Auto, Points, Percent };
  Kind kind = Kind::Auto;
  double value = 0;

  static Dimension points(double v) { return {Kind::Points, v}; }
  // A fraction of the parent's size, 1.0 being all of it.
  static Dimension percent(double fraction) { return {Kind::Percent, fraction}; }
};

struct Style {
  Dimension width;
  Dimension height;

  static Style fixed(double width, double height) { return {Dimension::points(width), Dimension::points(height)}; }
};

struct LayoutError {
  std::string message;
  std::string display() const { return message; }
};

class LayoutTree {
 public:
  NodeId new_leaf(Style style);
  std::expected<NodeId, LayoutError> new_with_children(Style style, const std::vector<NodeId>& children);

  // The computed rectangle of the node, relative to its parent's origin.
  std::expected<scene::Rect, LayoutError> layout(NodeId node) const;
  std::expected<std::vector<NodeId>, LayoutError> children(NodeId node) const;

 private:
  friend std::expected<void, LayoutError> compute_widget_layout(LayoutTree&, NodeId, scene::Point);
  struct Node {
    Style style;
    std::vector<NodeId> children;
    scene::Rect rect;
    bool has_parent = false;
  };
  bool valid(NodeId node) const { return node.index < nodes_.size(); }
  std::vector<Node> nodes_;
};

// Lays out `root` and everything below it in the available size. Automatic sizes take
// their parent's size (the available size for the root).
std::expected<void, LayoutError> compute_widget_layout(LayoutTree& tree, NodeId root, scene::Point available);

}  // namespace kavra_ui::widget::layout

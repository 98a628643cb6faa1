/*
 * Builds and sizes the widget layout tree. Nodes live in one vector addressed by index, and
 * new_with_children attaches a child to at most one parent. compute_widget_layout walks down from
 * a root with an explicit stack, resolving each node's width and height against its parent's
 * resolved size and placing every rectangle at its parent's origin. Lookups return a LayoutError
 * for an index past the end instead of reading out of range.
 */
#include "kavra_ui/widget/layout.h"

#include <cmath>

#include <fmt/format.h>

namespace kavra_ui::widget::layout {

namespace {

// Percent multiplies by the fraction: 0.5 of a 300-pixel parent gives 150. Auto takes the parent's
// whole size.
double resolve(const Dimension& d, double parent) {
  switch (d.kind) {
    case Dimension::Kind::Points: return d.value;
    case Dimension::Kind::Percent: return parent * d.value;
    case Dimension::Kind::Auto: break;
  }
  return parent;
}

LayoutError unknown(NodeId node) { return {fmt::format("unknown layout node {}", node.index)}; }

}  // namespace

NodeId LayoutTree::new_leaf(Style style) {
  nodes_.push_back(Node{style, {}, {}, false});
  return NodeId{static_cast<std::uint32_t>(nodes_.size() - 1)};
}

std::expected<NodeId, LayoutError> LayoutTree::new_with_children(Style style, const std::vector<NodeId>& children) {
  for (const auto child : children) {
    if (!valid(child)) return std::unexpected(unknown(child));
    // Every child is checked before anything changes, so a failing call leaves the tree as it was.
    if (nodes_[child.index].has_parent) {
      return std::unexpected(LayoutError{fmt::format("layout node {} already has a parent", child.index)});
    }
  }
  // The new node's own has_parent starts false, so it can later become a child itself.
  const auto id = new_leaf(style);
  for (const auto child : children) nodes_[child.index].has_parent = true;
  nodes_[id.index].children = children;
  return id;
}

std::expected<scene::Rect, LayoutError> LayoutTree::layout(NodeId node) const {
  if (!valid(node)) return std::unexpected(unknown(node));
  return nodes_[node.index].rect;
}

std::expected<std::vector<NodeId>, LayoutError> LayoutTree::children(NodeId node) const {
  if (!valid(node)) return std::unexpected(unknown(node));
  return nodes_[node.index].children;
}

std::expected<void, LayoutError> compute_widget_layout(LayoutTree& tree, NodeId root, scene::Point available) {
  if (!tree.valid(root)) return std::unexpected(unknown(root));
  // Each child is pushed with its parent's resolved size, so the order in which the stack is
  // visited does not change the result.
  std::vector<std::pair<NodeId, scene::Point>> pending{{root, available}};
  while (!pending.empty()) {
    const auto [id, parent] = pending.back();
    pending.pop_back();
    auto& node = tree.nodes_[id.index];
    const double w = resolve(node.style.width, parent.x);
    const double h = resolve(node.style.height, parent.y);
    // A negative or non-finite size, such as a -10 point width, stops the walk; nodes already
    // visited keep their new rectangles.
    if (!std::isfinite(w) || !std::isfinite(h) || w < 0 || h < 0) {
      return std::unexpected(LayoutError{fmt::format("layout node {} has an invalid size {}x{}", id.index, w, h)});
    }
    // Every rectangle starts at 0,0, so no child is offset within its parent.
    node.rect = {0, 0, w, h};
    for (const auto child : node.children) pending.emplace_back(child, scene::Point{w, h});
  }
  return {};
}

}  // namespace kavra_ui::widget::layout

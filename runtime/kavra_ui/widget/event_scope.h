#pragma once
// What a widget's event handling receives besides the event: the modifier state, the scale
// from physical to logical pixels, the scratch document and the one-node layout tree the
// caller made for the call, and the caller's context value.

#include <cstdint>

#include "kavra_ui/doc/document.h"
#include "kavra_ui/input/event.h"
#include "kavra_ui/scene/geometry.h"
#include "kavra_ui/widget/layout.h"

namespace kavra_ui::widget {

struct EventScope {
  input::Modifiers modifiers;
  double scale = 1.0;
  doc::Document& document;
  std::uint32_t context = 0;
  layout::NodeId node;
  const layout::LayoutTree& tree;
};

// Gives one event to a widget the way the application delivers events to widgets it lays out
// itself: with a fresh scratch document and a one-node layout tree, dropped afterwards.
template <typename Widget>
bool deliver_with_scratch_scope(Widget& widget, const input::Event& event, const input::EventContext& ctx) {
  doc::Document scratch;
  layout::LayoutTree tree;
  const auto leaf = tree.new_leaf({});
  const EventScope scope{
      .modifiers = ctx.modifiers, .scale = ctx.scale, .document = scratch, .context = 0, .node = leaf, .tree = tree};
  return widget.handle_event(event, scope);
}

// A pointer position of the event in logical pixels; none for other events.
inline std::optional<scene::Point> logical_pointer(const input::Event& event, double scale) {
  const auto* move = std::get_if<input::PointerMove>(&event);
  if (move == nullptr) return std::nullopt;
  const double s = scale > 0.0 ? scale : 1.0;
  return scene::Point{move->x / s, move->y / s};
}

inline bool contains(const scene::Rect& r, scene::Point p) {
  return p.x >= r.x0 && p.x < r.x1 && p.y >= r.y0 && p.y < r.y1;
}

// A press of the primary button.
inline bool is_primary_press(const input::Event& event) {
  const auto* b = std::get_if<input::PointerButton>(&event);
  return b != nullptr && b->button == 0 && b->pressed;
}

inline bool is_primary_release(const input::Event& event) {
  const auto* b = std::get_if<input::PointerButton>(&event);
  return b != nullptr && b->button == 0 && !b->pressed;
}

// The named key of a key press; none for releases and character keys.
inline std::optional<input::NamedKey> pressed_named_key(const input::Event& event) {
  const auto* k = std::get_if<input::Key>(&event);
  if (k == nullptr || !k->pressed) return std::nullopt;
  return k->named;
}

}  // namespace kavra_ui::widget

#pragma once
// Delivers events to widgets the way the application does: a scratch document and a
// one-node layout tree made for each call.

#include "kavra_ui/doc/document.h"
#include "kavra_ui/input/event.h"
#include "kavra_ui/widget/event_scope.h"
#include "kavra_ui/widget/layout.h"

namespace widget_test {

namespace input = kavra_ui::input;

template <typename W>
bool deliver(W& widget, const input::Event& event, input::Modifiers mods = {}, double scale = 1.0) {
  kavra_ui::doc::Document scratch;
  kavra_ui::widget::layout::LayoutTree tree;
  const auto node = tree.new_leaf({});
  const kavra_ui::widget::EventScope scope{mods, scale, scratch, 0, node, tree};
  return widget.handle_event(event, scope);
}

inline input::Event key(input::NamedKey k) { return input::Key{k, {}, true, false}; }
inline input::Event chr(std::string c) { return input::Key{std::nullopt, std::move(c), true, false}; }
inline input::Event text(std::string t) { return input::Text{std::move(t)}; }
inline input::Event move(double x, double y) { return input::PointerMove{x, y}; }
inline input::Event press() { return input::PointerButton{0, true}; }
inline input::Event release() { return input::PointerButton{0, false}; }

}  // namespace widget_test

#pragma once
// A pop-up menu of labelled items: opened at a point, hovered by the pointer, moved through
// with Up and Down, activated by a click or Enter, closed by Escape or a press outside it.
// The caller takes the activated item's index.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kavra_ui/scene/scene.h"
#include "kavra_ui/text/text_renderer.h"
#include "kavra_ui/theme/theme.h"
#include "kavra_ui/widget/contexts.h"
#include "kavra_ui/widget/event_scope.h"

namespace kavra_ui::widget::context_menu {

struct ContextMenuItem {
  std::string label;
  std::function<void()> on_activate;

  static ContextMenuItem new_item(std::string label, std::function<void()> on_activate) {
    return {std::move(label), std::move(on_activate)};
  }
};

class ContextMenu {
 public:
  static constexpr double width = 220.0;
  static constexpr double row_height = 34.0;
  static constexpr double padding = 6.0;

  void push_item(ContextMenuItem item) { items_.push_back(std::move(item)); }
  const std::vector<ContextMenuItem>& items() const { return items_; }

  // Opens with the top-left corner at (x, y); the hover and any activation are forgotten.
  void open_at(double x, double y);
  void close();
  bool is_open() const { return open_; }
  const scene::Rect& rect() const { return rect_; }
  std::optional<std::size_t> hovered() const { return hovered_; }
  // The rectangle of item `index` while open.
  scene::Rect item_rect(std::size_t index) const;

  // Moves out the index of the item last activated.
  std::optional<std::size_t> take_activated() { return std::exchange(activated_, std::nullopt); }

  bool handle_event(const input::Event& event, const EventScope& scope);
  void draw(scene::Scene& scene, const scene::Affine& transform, text::TextRenderer& text, const theme::Theme& theme,
            const PresenceCtx& presence) const;

 private:
  void activate(std::size_t index);

  std::vector<ContextMenuItem> items_;
  bool open_ = false;
  scene::Rect rect_;
  scene::Point pointer_;
  std::optional<std::size_t> hovered_;
  std::optional<std::size_t> activated_;
};

}  // namespace kavra_ui::widget::context_menu

namespace kavra_ui::widget {
using context_menu::ContextMenu;
using context_menu::ContextMenuItem;
}  // namespace kavra_ui::widget

/*
 * Implements the pop-up menu's geometry, event handling and painting around the open flag, the
 * menu rectangle, the last pointer position and the hovered and activated indices. open_at sizes
 * the rectangle from the item count, item_rect derives each row from that rectangle, and
 * handle_event uses both to hover, activate or close. activate records the index before running
 * the item's callback, so take_activated reports it afterwards. Pointer moves only record the
 * position, and presses are tested against that recorded position, not against anything carried by
 * the button event.
 */
#include "kavra_ui/widget/context_menu.h"

#include "kavra_ui/surface/surface.h"
#include "kavra_ui/text/text_metrics.h"

namespace kavra_ui::widget::context_menu {

using input::NamedKey;

void ContextMenu::open_at(double x, double y) {
  open_ = true;
  // Height is two paddings plus one row per item: three items give 2 * 6 + 3 * 34 = 114 logical
  // pixels.
  rect_ = {x, y, x + width, y + 2 * padding + row_height * static_cast<double>(items_.size())};
  hovered_.reset();
  activated_.reset();
}

void ContextMenu::close() {
  open_ = false;
  hovered_.reset();
}

scene::Rect ContextMenu::item_rect(std::size_t index) const {
  const double top = rect_.y0 + padding + row_height * static_cast<double>(index);
  return {rect_.x0 + padding, top, rect_.x1 - padding, top + row_height};
}

// The menu is closed before the callback runs, so the callback sees it shut; the index is not
// bounds-checked, so callers pass only indices below the item count.
void ContextMenu::activate(std::size_t index) {
  activated_ = index;
  close();
  if (items_[index].on_activate) items_[index].on_activate();
}

bool ContextMenu::handle_event(const input::Event& event, const EventScope& scope) {
  if (!open_) return false;
  const auto item_under = [&](scene::Point p) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (contains(item_rect(i), p)) return i;
    }
    return std::nullopt;
  };
  if (const auto p = logical_pointer(event, scope.scale)) {
    pointer_ = *p;
    const auto before = hovered_;
    // Hover changes only while the pointer is inside the menu; leaving it keeps the last hovered
    // row, which Enter still activates. The return is true only when the hover changed.
    if (contains(rect_, *p)) hovered_ = item_under(*p);
    return before != hovered_;
  }
  if (is_primary_press(event)) {
    // A press outside closes the menu and is consumed, so it does not reach what lies below.
    if (!contains(rect_, pointer_)) {
      close();
      return true;
    }
    if (const auto i = item_under(pointer_)) activate(*i);
    return true;
  }
  if (const auto key = pressed_named_key(event)) {
    const std::size_t n = items_.size();
    switch (*key) {
      case NamedKey::Escape: close(); return true;
      case NamedKey::ArrowDown:
        // With three items, Down from row 2 wraps to 0 and Up from row 0 gives (0 + 3 - 1) % 3 =
        // 2; with nothing hovered, Down starts at the first row and Up at the last.
        if (n > 0) hovered_ = hovered_ ? (*hovered_ + 1) % n : 0;
        return true;
      case NamedKey::ArrowUp:
        if (n > 0) hovered_ = hovered_ ? (*hovered_ + n - 1) % n : n - 1;
        return true;
      case NamedKey::Enter:
      case NamedKey::Space:
        if (hovered_) activate(*hovered_);
        return true;
      // Every other key press is swallowed while the menu is open.
      default: return true;
    }
  }
  // Key releases and typed text are claimed too, so a field behind the open menu receives none of
  // them; other events pass through.
  return std::holds_alternative<input::Key>(event) || std::holds_alternative<input::Text>(event);
}

void ContextMenu::draw(scene::Scene& scene, const scene::Affine& transform, text::TextRenderer& text,
                       const theme::Theme& theme, const PresenceCtx&) const {
  if (!open_) return;
  surface::soft_outline(scene, transform, rect_, 10.0, 4.0, 3.0, 0.28f);
  surface::card(scene, transform, rect_, theme, 10.0);
  const float size = 13.0f;
  const double line = text_metrics::line_height_px(size, text.text_scale());
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const auto r = item_rect(i);
    if (hovered_ == i) {
      scene.fill(scene::FillRule::NonZero, transform, theme.accent.multiply_alpha(0.14f), std::nullopt,
                 scene::RoundedRect{r, 6.0});
    }
    // The label is indented 10 pixels, centred vertically in its 34-pixel row, and limited to the
    // row's width less 20.
    text.draw_text(scene, transform.pre_translate(r.x0 + 10.0, r.y0 + (r.height() - line) / 2.0), items_[i].label, size,
                   hovered_ == i ? theme.accent : theme.ink, r.width() - 20.0);
  }
}

}  // namespace kavra_ui::widget::context_menu

/*
 * Implements the modal text sheet: creation with a random identifier, layout of the sheet, its
 * close control and its primary button inside given bounds, event handling, painting, and the
 * accessibility node with its activation. layout must run before events and drawing make sense,
 * because handle_event tests the last pointer position against the rectangles it stores and draw
 * paints them. close fires the on-close callback only when an open sheet is shut, while set_open
 * changes the flag without calling it. The primary action is reached by a press on its button or
 * by activate_node with the id text that access_node gives it.
 */
#include "kavra_ui/widget/text.h"

#include <algorithm>
#include <cstdint>
#include <random>

#include <fmt/format.h>

#include "kavra_ui/i18n/i18n.h"
#include "kavra_ui/surface/surface.h"
#include "kavra_ui/text/text_metrics.h"
#include "kavra_ui/widget/button.h"

namespace kavra_ui::widget::text {

namespace {

// A random (version 4) UUID in its text form.
std::string random_uuid() {
  // One engine per thread, seeded once from random_device on its first use in that thread.
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  // The version nibble (bits 12 to 15 of the high word, the third group's first digit) is forced
  // to 4 and the low word's top two bits to binary 10, the variant a version 4 UUID carries; all
  // other bits are random.
  const std::uint64_t hi = (engine() & ~std::uint64_t{0xf000}) | 0x4000;
  const std::uint64_t lo = (engine() & ~(std::uint64_t{0x3} << 62)) | (std::uint64_t{0x2} << 62);
  return fmt::format("{:08x}-{:04x}-{:04x}-{:04x}-{:012x}", hi >> 32, (hi >> 16) & 0xffff, hi & 0xffff, lo >> 48,
                     lo & 0xffffffffffffULL);
}

}  // namespace

Text Text::create(std::string body) {
  Text sheet;
  sheet.id_ = random_uuid();
  sheet.body_ = std::move(body);
  return sheet;
}

void Text::set_action(std::string label, std::shared_ptr<bool> cell) {
  action_ = BoundAction{std::move(label), std::move(cell)};
}

void Text::set_preferred_size(double width, double height) {
  preferred_width_ = std::max(width, 0.0);
  preferred_height_ = std::max(height, 0.0);
}

void Text::set_open(bool open) {
  open_ = open;
  // The pointer is reset to (-1, -1), so a press before the next move is tested against that point
  // rather than against one left from an earlier opening.
  pointer_ = {-1.0, -1.0};
}

void Text::close() {
  // Only an open sheet fires on_close, so a second close does nothing.
  if (!open_) return;
  open_ = false;
  if (on_close_) on_close_();
}

void Text::activate_primary() {
  if (action_->cell) *action_->cell = true;
  close();
}

void Text::layout(scene::Rect bounds, const theme::Theme&, TextRenderer& text) {
  bounds_ = bounds;
  // Example: bounds of 400x300 leave 368x268 after the 16-pixel margins; the preferred 440x220
  // becomes 368x220, placed 16 pixels from the left and 40 from the top.
  const double room_w = std::max(bounds.width() - 2 * margin, 0.0);
  const double room_h = std::max(bounds.height() - 2 * margin, 0.0);
  const double w = std::min(preferred_width_, room_w);
  const double h = std::min(preferred_height_, room_h);
  const double x0 = bounds.x0 + (bounds.width() - w) / 2.0;
  const double y0 = bounds.y0 + (bounds.height() - h) / 2.0;
  rect_ = {x0, y0, x0 + w, y0 + h};
  // The close control is a 28-pixel square, 12 pixels in from the sheet's top right.
  close_rect_ = {rect_.x1 - 12.0 - close_size, rect_.y0 + 12.0, rect_.x1 - 12.0, rect_.y0 + 12.0 + close_size};
  primary_rect_ = {};
  if (action_) {
    // The button is its label's semibold width plus 32, sitting in the bottom right corner inside
    // the padding.
    const double bw =
        text.measure(action_->label, button_size, std::nullopt, kavra_ui::text::weight::semibold).width + 32.0;
    primary_rect_ = {rect_.x1 - padding - bw, rect_.y1 - padding - button_height, rect_.x1 - padding,
                     rect_.y1 - padding};
  }
}

bool Text::handle_event(const input::Event& event, const EventScope& scope) {
  if (!open_) return false;
  if (const auto p = logical_pointer(event, scope.scale)) {
    // Moves only record the position; presses below are tested against that recorded position.
    pointer_ = *p;
    return true;
  }
  if (is_primary_press(event)) {
    // The close control is tested first, so a press where the two overlapped would close without
    // activating.
    if (contains(close_rect_, pointer_)) {
      close();
    } else if (has_primary() && contains(primary_rect_, pointer_)) {
      activate_primary();
    }
    return true;
  }
  // Every other event, including any other key, is still claimed.
  if (pressed_named_key(event) == input::NamedKey::Escape && dismiss_on_escape) close();
  return true;
}

void Text::draw(scene::Scene& scene, const scene::Affine& transform, TextRenderer& text, const theme::Theme& theme,
                const PresenceCtx&) const {
  if (!open_) return;
  // A translucent black scrim over the whole bounds dims what lies behind the sheet.
  scene.fill(scene::FillRule::NonZero, transform, scene::Color{0.0f, 0.0f, 0.0f, 0.32f}, std::nullopt, bounds_);
  surface::soft_outline(scene, transform, rect_, 14.0, 6.0, 4.0, 0.3f);
  surface::card(scene, transform, rect_, theme, 14.0);

  const double inner = rect_.width() - 2 * padding;
  // The title stops 8 pixels short of the close control's left edge.
  const double title_w = std::max(close_rect_.x0 - rect_.x0 - padding - 8.0, 0.0);
  text.draw_text_weighted(scene, transform.pre_translate(rect_.x0 + padding, rect_.y0 + padding), title_, title_size,
                          theme.card_ink, kavra_ui::text::weight::bold, title_w);
  const double title_h = text_metrics::line_height_px(title_size, text.text_scale());
  // The body starts 10 pixels below the title's line height and is limited to the inner width.
  text.draw_text(scene, transform.pre_translate(rect_.x0 + padding, rect_.y0 + padding + title_h + 10.0), body_,
                 body_size, theme.card_ink_muted, inner);

  const bool close_hot = contains(close_rect_, pointer_);
  if (close_hot) {
    scene.fill(scene::FillRule::NonZero, transform, theme.ink.multiply_alpha(0.08f), std::nullopt,
               scene::RoundedRect{close_rect_, close_size / 2.0});
  }
  // The cross's arms reach 6 pixels from the close control's centre in each diagonal direction.
  const double c = 6.0;
  const scene::Point mid{(close_rect_.x0 + close_rect_.x1) / 2.0, (close_rect_.y0 + close_rect_.y1) / 2.0};
  scene::StrokeStyle cross;
  cross.width = 1.5;
  scene.stroke(cross, transform, theme.card_ink_muted, std::nullopt,
               scene::Line{{mid.x - c, mid.y - c}, {mid.x + c, mid.y + c}});
  scene.stroke(cross, transform, theme.card_ink_muted, std::nullopt,
               scene::Line{{mid.x - c, mid.y + c}, {mid.x + c, mid.y - c}});

  if (has_primary()) {
    // A fresh Button is built on each frame from the stored rectangle and pointer, so it carries
    // no state between frames.
    button::Button primary;
    primary.radius = 8.0;
    primary.label = action_->label;
    primary.rect = primary_rect_;
    primary.hovered = contains(primary_rect_, pointer_);
    primary.label_size = button_size;
    primary.style = button::style_main;
    primary.paint(scene, transform, text, theme);
  }
}

bool Text::activate_node(std::string_view id) {
  // The id must match the one access_node builds for this sheet, so another sheet's id is refused.
  if (!open_ || !has_primary() || id != fmt::format("dialog:{}:primary", id_)) return false;
  activate_primary();
  return true;
}

a11y::AccessNode Text::access_node() const {
  const auto& i18n = i18n::I18nManager::global();
  std::vector<a11y::AccessNode> children;
  if (has_primary()) {
    auto node = a11y::AccessNode{}.with_id_text(fmt::format("dialog:{}:primary", id_));
    // Names go through the global translation lookup; an empty translated title leaves the dialog
    // unnamed.
    node.name = i18n.lookup(action_->label);
    node.bounds = primary_rect_;
    node.role = a11y::role::button;
    node.flags.actionable = true;
    children.push_back(std::move(node));
  }
  a11y::AccessNode root;
  root.role = a11y::role::dialog;
  root.flags.overlay = true;
  auto title = i18n.lookup(title_);
  return std::move(root)
      .with_optional_name(title.empty() ? std::nullopt : std::optional{std::move(title)})
      .with_children(std::move(children));
}

}  // namespace kavra_ui::widget::text

#include "kavra_ui/widget/text_input.h"

#include <algorithm>
#include <cmath>

#include "kavra_ui/text/text_metrics.h"
#include "kavra_ui/widget/utf8_caret.h"

namespace kavra_ui::widget::text_input {

namespace caret = utf8_caret;
using input::NamedKey;

TextInput TextInput::local() { return TextInput{}; }

TextInput TextInput::with_kind(std::uint8_t kind) && {
  kind_ = kind;
  return std::move(*this);
}

void TextInput::set_text(std::string_view text) {
  if (text == text_) return;
  text_ = caret::sanitize(text);
  caret_ = text_.size();
  anchor_.reset();
}

std::pair<std::size_t, std::size_t> TextInput::selection() const {
  if (!anchor_ || *anchor_ == caret_) return {caret_, caret_};
  return {std::min(*anchor_, caret_), std::max(*anchor_, caret_)};
}

std::optional<std::string> TextInput::take_dirty() {
  if (!dirty_) return std::nullopt;
  dirty_ = false;
  return text_;
}

void TextInput::reset_interaction() {
  anchor_.reset();
  dragging_ = false;
}

void TextInput::move_caret(std::size_t to, bool extend) {
  if (extend) {
    if (!anchor_) anchor_ = caret_;
  } else {
    anchor_.reset();
  }
  caret_ = to;
}

void TextInput::erase_selection() {
  const auto [a, b] = selection();
  if (a != b) {
    text_.erase(a, b - a);
    caret_ = a;
    dirty_ = true;
  }
  anchor_.reset();
}

void TextInput::insert(std::string_view typed) {
  std::string clean = caret::sanitize(typed);
  if (single_line) {
    std::replace_if(clean.begin(), clean.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
  }
  if (clean.empty()) return;
  erase_selection();
  text_.insert(caret_, clean);
  caret_ += clean.size();
  dirty_ = true;
}

bool TextInput::handle_key(const input::Key& key, const input::Modifiers& mods) {
  if (!key.pressed) return false;
  const bool shift = mods.shift;
  const bool word = mods.control || mods.alt;
  if (key.named) {
    switch (*key.named) {
      case NamedKey::ArrowLeft: {
        const auto [a, b] = selection();
        if (a != b && !shift) move_caret(a, false);
        else move_caret(word ? caret::prev_word(text_, caret_) : caret::prev_char(text_, caret_), shift);
        return true;
      }
      case NamedKey::ArrowRight: {
        const auto [a, b] = selection();
        if (a != b && !shift) move_caret(b, false);
        else move_caret(word ? caret::next_word(text_, caret_) : caret::next_char(text_, caret_), shift);
        return true;
      }
      case NamedKey::Home:
      case NamedKey::ArrowUp:
        move_caret(0, shift);
        return true;
      case NamedKey::End:
      case NamedKey::ArrowDown:
        move_caret(text_.size(), shift);
        return true;
      case NamedKey::Backspace:
      case NamedKey::Delete: {
        const auto [a, b] = selection();
        if (a == b) {
          const bool back = *key.named == NamedKey::Backspace;
          const std::size_t other = back ? (word ? caret::prev_word(text_, caret_) : caret::prev_char(text_, caret_))
                                         : (word ? caret::next_word(text_, caret_) : caret::next_char(text_, caret_));
          if (other == caret_) return true;
          anchor_ = other;
        }
        erase_selection();
        return true;
      }
      case NamedKey::Enter:
        if (!submit_on_enter) return false;
        submitted = true;
        return true;
      default:
        return false;
    }
  }
  if (!(mods.control || mods.super) || key.character.size() != 1) return false;
  const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(key.character[0])));
  const auto [a, b] = selection();
  switch (c) {
    case 'a':
      anchor_ = 0;
      caret_ = text_.size();
      return true;
    case 'c':
    case 'x':
      if (a != b && clipboard_) clipboard_->set_text(text_.substr(a, b - a));
      if (c == 'x') erase_selection();
      return true;
    case 'v':
      if (clipboard_) {
        if (const auto pasted = clipboard_->text()) insert(*pasted);
      }
      return true;
    default:
      return false;
  }
}

std::size_t TextInput::caret_at_x(double x) const {
  if (stops_.empty() || stops_text_ != text_) return text_.size();
  const double local = x - rect_.x0 + scroll_;
  std::size_t best = 0;
  double best_d = INFINITY;
  for (const auto& [pos, sx] : stops_) {
    const double d = std::abs(sx - local);
    if (d < best_d) {
      best_d = d;
      best = pos;
    }
  }
  return best;
}

bool TextInput::handle_event(const input::Event& event, const EventScope& scope) {
  if (const auto p = logical_pointer(event, scope.scale)) {
    pointer_ = *p;
    if (!dragging_) return false;
    move_caret(caret_at_x(p->x), true);
    return true;
  }
  if (is_primary_press(event)) {
    if (!contains(rect_, pointer_)) return false;
    move_caret(caret_at_x(pointer_.x), scope.modifiers.shift);
    if (!anchor_) anchor_ = caret_;
    dragging_ = true;
    return true;
  }
  if (is_primary_release(event)) {
    const bool was = dragging_;
    dragging_ = false;
    return was;
  }
  if (!focused) return false;
  if (const auto* key = std::get_if<input::Key>(&event)) return handle_key(*key, scope.modifiers);
  if (const auto* typed = std::get_if<input::Text>(&event)) {
    insert(typed->text);
    return true;
  }
  return false;
}

void TextInput::draw(scene::Scene& scene, const scene::Affine& transform, text::TextRenderer& text,
                     const theme::Theme& theme, const app::PresenceCtx&) {
  const float scale = text.text_scale();
  if (stops_text_ != text_ || stops_scale_ != scale || stops_.empty()) {
    stops_.clear();
    for (std::size_t pos = 0;; pos = caret::next_char(text_, pos)) {
      stops_.emplace_back(pos, pos == 0 ? 0.0 : text.measure(std::string_view(text_).substr(0, pos), size()).width);
      if (pos >= text_.size()) break;
    }
    stops_text_ = text_;
    stops_scale_ = scale;
  }
  const auto x_of = [&](std::size_t pos) {
    for (const auto& [p, x] : stops_) {
      if (p == pos) return x;
    }
    return stops_.back().second;
  };
  const double width = std::max(rect_.width(), 0.0);
  const double caret_x = x_of(caret_);
  // Keep the caret inside the field, scrolling no further than the text needs.
  if (caret_x - scroll_ > width - 2.0) scroll_ = caret_x - width + 2.0;
  if (caret_x - scroll_ < 0.0) scroll_ = caret_x;
  scroll_ = std::clamp(scroll_, 0.0, std::max(stops_.back().second - width + 2.0, 0.0));

  const double line = text_metrics::line_height_px(size(), scale);
  const double top = rect_.y0 + (rect_.height() - line) / 2.0;
  scene.push_layer({}, 1.0f, transform, rect_);
  const bool show_focus = focused && focus_visible;
  const auto [a, b] = selection();
  if (a != b) {
    scene.fill(scene::FillRule::NonZero, transform, theme.accent.multiply_alpha(show_focus ? 0.28f : 0.14f),
               std::nullopt, scene::Rect{rect_.x0 + x_of(a) - scroll_, top, rect_.x0 + x_of(b) - scroll_, top + line});
  }
  if (text_.empty()) {
    if (!placeholder_.empty()) {
      text.draw_text(scene, transform.pre_translate(rect_.x0, top), placeholder_, size(), theme.ink_muted);
    }
  } else {
    text.draw_text(scene, transform.pre_translate(rect_.x0 - scroll_, top), text_, size(), theme.ink);
  }
  if (show_focus) {
    const double x = std::round(rect_.x0 + caret_x - scroll_) + 0.5;
    scene.fill(scene::FillRule::NonZero, transform, theme.accent, std::nullopt,
               scene::Rect{x - 0.75, top, x + 0.75, top + line});
  }
  scene.pop_layer();
}

}  // namespace kavra_ui::widget::text_input

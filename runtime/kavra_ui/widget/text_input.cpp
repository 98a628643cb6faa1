/*
 * Implements the text field's editing, pointer selection and drawing over byte offsets into a
 * UTF-8 string. The caret and an optional anchor are byte positions; selection orders them, and
 * edits go through erase_selection and insert, which set dirty so that take_dirty hands the new
 * text out once. Pointer positions map to offsets through stops, a list of boundary x positions
 * that draw rebuilds when the text, the text scale or the window around the caret changes.
 * caret_at_x uses whatever draw last stored, so a click before the first draw, or after an edit
 * not yet drawn, puts the caret at the end.
 */
#include "kavra_ui/widget/text_input.h"

#include <pango/pango.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kavra_ui/scene/shaped_text.h"
#include "kavra_ui/text/text_metrics.h"
#include "kavra_ui/widget/utf8_caret.h"

namespace kavra_ui::widget::text_input {

namespace caret = utf8_caret;
using input::NamedKey;

TextInput TextInput::local() { return TextInput{}; }

// Rvalue-qualified so it chains on a temporary, as in TextInput::local().with_kind(k).
TextInput TextInput::with_kind(std::uint8_t kind) && {
  kind_ = kind;
  return std::move(*this);
}

void TextInput::set_text(std::string_view text) {
  // The same text keeps caret and selection; any other text is sanitised, puts the caret at the
  // end and clears the selection, without marking the field dirty.
  if (text == text_) return;
  text_ = caret::sanitize(text);
  caret_ = text_.size();
  anchor_.reset();
}

std::pair<std::size_t, std::size_t> TextInput::selection() const {
  // An anchor equal to the caret counts as no selection; otherwise the pair is ordered, so a
  // selection made leftwards still reads low to high.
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

// Extending keeps an existing anchor, so repeated Shift moves grow one selection from where it
// began.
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
  // The anchor is cleared even when nothing was selected.
  anchor_.reset();
}

void TextInput::insert(std::string_view typed) {
  std::string clean = caret::sanitize(typed);
  // In a single-line field, newlines, carriage returns and tabs each become a space, so a pasted
  // "a\nb" arrives as "a b".
  if (single_line) {
    std::replace_if(
        clean.begin(), clean.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
  }
  // Input that sanitises to nothing leaves the selection in place.
  if (clean.empty()) return;
  erase_selection();
  text_.insert(caret_, clean);
  caret_ += clean.size();
  dirty_ = true;
}

bool TextInput::handle_key(const input::Key& key, const input::Modifiers& mods) {
  if (!key.pressed) return false;
  const bool shift = mods.shift;
  // Either Control or Alt switches arrows and deletion to word steps.
  const bool word = mods.control || mods.alt;
  if (key.named) {
    switch (*key.named) {
      case NamedKey::ArrowLeft: {
        const auto [a, b] = selection();
        // With a selection and no Shift, Left collapses to the selection's start and Right to its
        // end instead of moving a character.
        if (a != b && !shift)
          move_caret(a, false);
        else
          move_caret(word ? caret::prev_word(text_, caret_) : caret::prev_char(text_, caret_), shift);
        return true;
      }
      case NamedKey::ArrowRight: {
        const auto [a, b] = selection();
        if (a != b && !shift)
          move_caret(b, false);
        else
          move_caret(word ? caret::next_word(text_, caret_) : caret::next_char(text_, caret_), shift);
        return true;
      }
      case NamedKey::Home:
      // Up and Down go to the start and end of the whole text, like Home and End.
      case NamedKey::ArrowUp: move_caret(0, shift); return true;
      case NamedKey::End:
      case NamedKey::ArrowDown: move_caret(text_.size(), shift); return true;
      case NamedKey::Backspace:
      case NamedKey::Delete: {
        const auto [a, b] = selection();
        // With no selection, the key selects the next character or word in its direction and
        // erases it through the same path; when that step moves nowhere, nothing is erased.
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
        // With submit_on_enter off, Enter is left unhandled for the caller; otherwise it only
        // raises submitted.
        if (!submit_on_enter) return false;
        submitted = true;
        return true;
      default: return false;
    }
  }
  // Shortcuts need Control or Super and a one-byte character; the character is lowercased, so
  // Ctrl+Shift+C also copies.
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
      // Copy and cut without a selection leave the clipboard unchanged; cut still clears the
      // anchor.
      if (a != b && clipboard_) clipboard_->set_text(text_.substr(a, b - a));
      if (c == 'x') erase_selection();
      return true;
    case 'v':
      if (clipboard_) {
        // A paste goes through insert, so it is sanitised, flattened in a single-line field and
        // replaces the selection; an empty clipboard inserts nothing.
        if (const auto pasted = clipboard_->text()) insert(*pasted);
      }
      return true;
    default: return false;
  }
}

std::size_t TextInput::caret_at_x(double x) const {
  if (stops_.empty() || stops_text_ != text_) return text_.size();
  // The x is moved into the stops' frame, relative to the field's left edge plus the scroll. The
  // nearest stop wins, the first on a tie: stops at 0, 8 and 16 with a local x of 11 give the
  // offset of the stop at 8.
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
    // Moves are ignored unless a press inside the field began a drag; while dragging, the caret
    // follows the pointer and the anchor set at the press stays.
    if (!dragging_) return false;
    move_caret(caret_at_x(p->x), true);
    return true;
  }
  if (is_primary_press(event)) {
    // A press outside the field is not consumed, and the selection is left as it was.
    if (!contains(rect_, pointer_)) return false;
    move_caret(caret_at_x(pointer_.x), scope.modifiers.shift);
    // With Shift the existing anchor stays and the selection extends; otherwise the anchor is the
    // press point, so a drag selects from there.
    if (!anchor_) anchor_ = caret_;
    dragging_ = true;
    return true;
  }
  if (is_primary_release(event)) {
    // A release ends the drag and is consumed only if a drag was in progress.
    const bool was = dragging_;
    dragging_ = false;
    return was;
  }
  // Keys and typed text reach the field only while it is focused; the pointer events above are
  // handled either way.
  if (!focused) return false;
  if (const auto* key = std::get_if<input::Key>(&event)) return handle_key(*key, scope.modifiers);
  if (const auto* typed = std::get_if<input::Text>(&event)) {
    insert(typed->text);
    return true;
  }
  return false;
}

namespace {

// Only a window of the text around the caret is laid out and drawn: the caret's chunk and one
// chunk on either side, some hundreds of characters each way, more than a field shows. A long
// text then costs no more per change or frame than a short one.
constexpr std::size_t kWindowChunk = 1024;

// Steps back over UTF-8 continuation bytes (10xxxxxx) so that a window never splits a character; a
// position past the end is clamped to the size.
std::size_t boundary_at_or_before(std::string_view text, std::size_t pos) {
  pos = std::min(pos, text.size());
  while (pos > 0 && pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) --pos;
  return pos;
}

std::pair<std::size_t, std::size_t> window_for(std::string_view text, std::size_t caret) {
  // With 1024-byte chunks, a caret at 2500 is in chunk 2, so the window runs from byte 1024 to
  // byte 4096 or the text's end, each end moved back to a character boundary.
  const std::size_t chunk = caret / kWindowChunk;
  return {chunk == 0 ? 0 : boundary_at_or_before(text, (chunk - 1) * kWindowChunk),
          boundary_at_or_before(text, (chunk + 2) * kWindowChunk)};
}

// The x of every character boundary of the window (byte offsets into the whole text, x from
// the window's start), from one layout walked cluster by cluster; a boundary inside a cluster
// takes the cluster's start.
std::vector<std::pair<std::size_t, double>> window_stops(text::TextRenderer& text, std::string_view whole,
                                                         std::size_t begin, std::size_t end, float size) {
  const std::string_view window = whole.substr(begin, end - begin);
  scene::Scene scratch;
  // The window is laid out by drawing it into a throwaway scene and taking the shaped text of the
  // last text operation found there.
  text.draw_text(scratch, scene::Affine::identity(), window, size, scene::Color{});
  const scene::ShapedText* shaped = nullptr;
  for (const auto& element : scratch.elements()) {
    if (const auto* op = std::get_if<scene::TextOp>(&element)) shaped = op->text.get();
  }
  std::vector<std::pair<std::size_t, double>> clusters;
  if (shaped != nullptr) {
    PangoLayoutIter* iter = pango_layout_get_iter(shaped->layout());
    do {
      PangoRectangle logical;
      pango_layout_iter_get_cluster_extents(iter, nullptr, &logical);
      const int index = pango_layout_iter_get_index(iter);
      if (index >= 0 && static_cast<std::size_t>(index) < window.size()) {
        clusters.emplace_back(static_cast<std::size_t>(index), double(logical.x) / PANGO_SCALE);
      }
    } while (pango_layout_iter_next_cluster(iter));
    pango_layout_iter_free(iter);
    // Sorting by offset lets the walk below step through clusters and boundaries together.
    std::ranges::sort(clusters);
  }
  std::vector<std::pair<std::size_t, double>> stops;
  std::size_t next = 0;
  double x = 0.0;
  for (std::size_t pos = 0; pos < window.size(); pos = caret::next_char(window, pos)) {
    while (next < clusters.size() && clusters[next].first <= pos) x = clusters[next++].second;
    stops.emplace_back(begin + pos, x);
  }
  // The window's end closes the list at the full shaped width, so there is a stop after the last
  // character.
  stops.emplace_back(end, shaped != nullptr ? shaped->width() : 0.0);
  return stops;
}

}  // namespace

void TextInput::draw(scene::Scene& scene, const scene::Affine& transform, text::TextRenderer& text,
                     const theme::Theme& theme, const PresenceCtx&) {
  const float scale = text.text_scale();
  const auto [begin, end] = window_for(text_, caret_);
  // The stops are rebuilt when the text or the scale changed, or when the caret moved into another
  // chunk so that the window's ends differ.
  const bool same_text = stops_text_ == text_ && stops_scale_ == scale && !stops_.empty();
  if (!same_text || stops_.front().first != begin || stops_.back().first != end) {
    auto stops = window_stops(text, text_, begin, end, size());
    // A window that moves keeps what is on screen in place: the scroll offset moves by the x of
    // a boundary both windows share.
    if (same_text) {
      const auto x_in = [](const auto& in, std::size_t pos) -> std::optional<double> {
        const auto it = std::ranges::find(in, pos, &std::pair<std::size_t, double>::first);
        return it == in.end() ? std::nullopt : std::optional<double>(it->second);
      };
      if (const auto x = x_in(stops_, begin)) {
        // Example: if the new window begins at byte 1024, which sat at x 300 in the old stops, the
        // scroll drops by 300 so the same glyphs stay put; if the old window's start lies in the
        // new one at x 300, the scroll rises by 300.
        scroll_ -= *x;
      } else if (const auto x = x_in(stops, stops_.front().first)) {
        scroll_ += *x;
      }
    }
    stops_ = std::move(stops);
    stops_text_ = text_;
    stops_scale_ = scale;
  }
  const auto x_of = [&](std::size_t pos) {
    // Positions before the window map to its left edge, and any position not found, including one
    // past the window, maps to its right edge.
    if (pos <= stops_.front().first) return stops_.front().second;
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
  // The clamp stops at 0 on the left and where the window's end meets the right edge.
  scroll_ = std::clamp(scroll_, 0.0, std::max(stops_.back().second - width + 2.0, 0.0));

  const double line = text_metrics::line_height_px(size(), scale);
  const double top = rect_.y0 + (rect_.height() - line) / 2.0;
  // The layer clips the selection, the text and the caret to the field's rectangle.
  scene.push_layer({}, 1.0f, transform, rect_);
  const bool show_focus = focused && focus_visible;
  const auto [a, b] = selection();
  if (a != b) {
    // The selection is drawn twice as strong while the field shows focus.
    scene.fill(scene::FillRule::NonZero, transform, theme.accent.multiply_alpha(show_focus ? 0.28f : 0.14f),
               std::nullopt, scene::Rect{rect_.x0 + x_of(a) - scroll_, top, rect_.x0 + x_of(b) - scroll_, top + line});
  }
  if (text_.empty()) {
    if (!placeholder_.empty()) {
      // The placeholder is drawn without the scroll.
      text.draw_text(scene, transform.pre_translate(rect_.x0, top), placeholder_, size(), theme.ink_muted);
    }
  } else {
    // Only the window's bytes are drawn, shifted by the scroll, which is measured from the
    // window's start.
    text.draw_text(scene, transform.pre_translate(rect_.x0 - scroll_, top),
                   std::string_view(text_).substr(begin, end - begin), size(), theme.ink);
  }
  if (show_focus) {
    // The caret is snapped to a pixel centre and drawn 1.5 pixels wide.
    const double x = std::round(rect_.x0 + caret_x - scroll_) + 0.5;
    scene.fill(scene::FillRule::NonZero, transform, theme.accent, std::nullopt,
               scene::Rect{x - 0.75, top, x + 0.75, top + line});
  }
  scene.pop_layer();
}

}  // namespace kavra_ui::widget::text_input

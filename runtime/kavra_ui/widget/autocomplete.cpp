/*
 * A text field that passes editing to an owned TextInput and keeps its own suggestion list,
 * highlight and pending outcome. Hit testing and the overlay painter both place rows with
 * row_rect, whose height depends on text_scale_, which only draw refreshes; events before the
 * first draw use scale 1. handle_event records a Chosen, Submitted or Cancelled outcome that the
 * caller collects with take_outcome and acts on, for example by calling close. draw paints the
 * field and draw_overlay the list.
 */
#include "kavra_ui/widget/autocomplete.h"

#include <algorithm>

#include "kavra_ui/surface/surface.h"
#include "kavra_ui/text/text_metrics.h"

namespace kavra_ui::widget::autocomplete {

using input::NamedKey;

namespace {
constexpr double list_gap = 4.0;
constexpr double list_padding = 4.0;
constexpr float secondary_size = 11.0f;
}  // namespace

Autocomplete::Autocomplete(std::string id, std::string placeholder, float text_size)
    : id_(std::move(id)), text_size_(text_size), input_(TextInput::local()) {
  // The field and the input measure text at the same size.
  input_.text_size = text_size;
  input_.set_placeholder(std::move(placeholder));
}

void Autocomplete::begin_edit() {
  editing_ = true;
  input_.focused = true;
  input_.focus_visible = true;
}

void Autocomplete::close() {
  editing_ = false;
  highlighted_.reset();
  input_.focused = false;
  input_.focus_visible = false;
  input_.reset_interaction();
}

void Autocomplete::set_suggestions_open(std::vector<Suggestion> suggestions) {
  suggestions_ = std::move(suggestions);
  // The old index may not exist in the new list.
  highlighted_.reset();
}

// Room for a main and a secondary line plus 10 px, at least 36: lines of 17 and 13 px give 40.
double Autocomplete::row_height() const {
  return std::max(text_metrics::line_height_px(text_size_, text_scale_) +
                      text_metrics::line_height_px(secondary_size, text_scale_) + 10.0,
                  36.0);
}

scene::Rect Autocomplete::row_rect(std::size_t index) const {
  // Rows stack below the field after the gap and the padding: with y1 at 100 and rows 40 high, row
  // 2 starts at 188.
  const double top = rect_.y1 + list_gap + list_padding + row_height() * static_cast<double>(index);
  return {rect_.x0 + list_padding, top, rect_.x1 - list_padding, top + row_height()};
}

double Autocomplete::list_height() const {
  if (!suggestions_shown()) return 0.0;
  // Bottom of the last row plus padding; the check above guarantees a non-empty list, so size() -
  // 1 cannot wrap.
  return row_rect(suggestions_.size() - 1).y1 + list_padding - rect_.y1;
}

void Autocomplete::choose(std::size_t index) {
  // index must be below suggestions_.size().
  outcome_ = outcome::Chosen{suggestions_[index].label};
  highlighted_.reset();
}

bool Autocomplete::handle_event(const input::Event& event, const EventScope& scope) {
  const bool listed = suggestions_shown();
  const auto row_under = [&](scene::Point p) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < suggestions_.size(); ++i) {
      if (contains(row_rect(i), p)) return i;
    }
    return std::nullopt;
  };
  // Pointer motion: the position is kept for later presses, and the highlight follows only onto
  // rows, so moving off the list keeps the last one. Returns true only when the highlight changed.
  if (const auto p = logical_pointer(event, scope.scale)) {
    pointer_ = *p;
    input_.handle_event(event, scope);
    if (!listed) return false;
    const auto before = highlighted_;
    if (const auto row = row_under(*p)) highlighted_ = row;
    return before != highlighted_;
  }
  // Presses use the last pointer position from a motion event. A press outside the field returns
  // false without closing; closing is left to the caller.
  if (is_primary_press(event)) {
    if (listed) {
      if (const auto row = row_under(pointer_)) {
        choose(*row);
        return true;
      }
    }
    if (!editing_ || !contains(rect_, pointer_)) return false;
    input_.handle_event(event, scope);
    return true;
  }
  // Keys reach the list and the input only while editing.
  if (!editing_) return false;
  if (const auto key = pressed_named_key(event)) {
    const std::size_t n = suggestions_.size();
    switch (*key) {
      case NamedKey::ArrowDown:
        if (!listed) break;
        // Down from no highlight goes to row 0 and stops at the last row.
        highlighted_ = highlighted_ ? std::min(*highlighted_ + 1, n - 1) : 0;
        return true;
      case NamedKey::ArrowUp:
        if (!listed) break;
        // Up from row 0 clears the highlight, handing Enter back to the field's text.
        if (highlighted_ && *highlighted_ > 0)
          highlighted_ = *highlighted_ - 1;
        else
          highlighted_.reset();
        return true;
      case NamedKey::Enter:
        if (listed && highlighted_)
          choose(*highlighted_);
        else
          outcome_ = outcome::Submitted{input_.text()};
        return true;
      // Cancelling leaves editing on; the caller closes the field.
      case NamedKey::Escape: outcome_ = outcome::Cancelled{}; return true;
      default: break;
    }
  }
  const bool used = input_.handle_event(event, scope);
  // Once the input reports its text changed, the highlight is dropped so Enter submits what was
  // typed.
  if (input_.take_dirty()) highlighted_.reset();
  return used;
}

void Autocomplete::draw(scene::Scene& scene, const scene::Affine& transform, text::TextRenderer& text,
                        const theme::Theme& theme, const PresenceCtx& presence) {
  // Kept for row_rect, so that hit testing between frames uses the scale of the last frame.
  text_scale_ = text.text_scale();
  scene.fill(scene::FillRule::NonZero, transform, theme.background, std::nullopt, scene::RoundedRect{rect_, 10.0});
  // Editing shows the 2 px focus outline; otherwise a 1 px edge in the surface's hairline tone.
  if (editing_) {
    scene.stroke(scene::StrokeStyle::round(2.0), transform, theme.field_outline, std::nullopt,
                 scene::RoundedRect{rect_, 10.0});
  } else {
    scene.stroke(scene::StrokeStyle::round(1.0), transform, surface::edge_on(theme.surface), std::nullopt,
                 surface::edge_outline(rect_, 10.0));
  }
  input_.draw(scene, transform, text, theme, presence);
}

void Autocomplete::draw_overlay(scene::Scene& scene, const scene::Affine& transform, text::TextRenderer& text,
                                const theme::Theme& theme, const PresenceCtx&) const {
  if (!suggestions_shown()) return;
  // The card runs from below the gap to the end of the list, padding included.
  const scene::Rect card{rect_.x0, rect_.y1 + list_gap, rect_.x1, rect_.y1 + list_height()};
  surface::soft_outline(scene, transform, card, 10.0, 4.0, 3.0, 0.28f);
  surface::card(scene, transform, card, theme, 10.0);
  const double main_h = text_metrics::line_height_px(text_size_, text.text_scale());
  const double sub_h = text_metrics::line_height_px(secondary_size, text.text_scale());
  for (std::size_t i = 0; i < suggestions_.size(); ++i) {
    const auto r = row_rect(i);
    if (highlighted_ == i) {
      scene.fill(scene::FillRule::NonZero, transform, theme.accent.multiply_alpha(0.14f), std::nullopt,
                 scene::RoundedRect{r, 6.0});
    }
    const auto& s = suggestions_[i];
    const double block = s.secondary ? main_h + sub_h : main_h;
    // Centres the label, or the label and its secondary line together, vertically in the row.
    const double top = r.y0 + (r.height() - block) / 2.0;
    text.draw_text(scene, transform.pre_translate(r.x0 + 8.0, top), s.label, text_size_, theme.ink);
    if (s.secondary) {
      text.draw_text(scene, transform.pre_translate(r.x0 + 8.0, top + main_h), *s.secondary, secondary_size,
                     theme.ink_muted);
    }
  }
}

}  // namespace kavra_ui::widget::autocomplete

#pragma once
// A text field with a list of suggestions under it: Up and Down move through the list,
// Enter or a click chooses, Escape cancels. The caller takes the outcome.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kavra_ui/widget/text_input.h"

namespace kavra_ui::widget::autocomplete {

struct Suggestion {
  std::string label;
  std::optional<std::string> secondary;

  bool operator==(const Suggestion&) const = default;
};

namespace outcome {
struct Chosen {
  std::string label;
  bool operator==(const Chosen&) const = default;
};
// Enter with no suggestion highlighted.
struct Submitted {
  std::string text;
  bool operator==(const Submitted&) const = default;
};
struct Cancelled {
  bool operator==(const Cancelled&) const = default;
};
}  // namespace outcome

using Outcome = std::variant<outcome::Chosen, outcome::Submitted, outcome::Cancelled>;

class Autocomplete {
 public:
  Autocomplete(std::string id, std::string placeholder, float text_size);

  const std::string& id() const { return id_; }
  const std::string& text() const { return input_.text(); }
  void set_text(std::string_view text) { input_.set_text(text); }
  TextInput& input() { return input_; }

  // Starts editing: the field takes keys and text.
  void begin_edit();
  // Stops editing and hides the suggestions.
  void close();
  bool is_editing() const { return editing_; }

  // Replaces the suggestions; the list shows while editing and not empty.
  void set_suggestions_open(std::vector<Suggestion> suggestions);
  const std::vector<Suggestion>& suggestions() const { return suggestions_; }
  bool suggestions_shown() const { return editing_ && !suggestions_.empty(); }
  std::optional<std::size_t> highlighted() const { return highlighted_; }

  std::optional<Outcome> take_outcome() { return std::exchange(outcome_, std::nullopt); }

  void apply_layout_external(scene::Rect rect) {
    input_.apply_layout_external(inner(rect));
    rect_ = rect;
  }
  const scene::Rect& rect() const { return rect_; }
  // The rectangle of suggestion row `index`, below the field.
  scene::Rect row_rect(std::size_t index) const;
  // How far the shown suggestion list reaches below the field; 0 while it is hidden.
  double list_height() const;

  bool handle_event(const input::Event& event, const EventScope& scope);
  // The field itself.
  void draw(scene::Scene& scene, const scene::Affine& transform, text::TextRenderer& text, const theme::Theme& theme,
            const PresenceCtx& presence);
  // The suggestion list, painted last so that it lies over everything else.
  void draw_overlay(scene::Scene& scene, const scene::Affine& transform, text::TextRenderer& text,
                    const theme::Theme& theme, const PresenceCtx& presence) const;

 private:
  static scene::Rect inner(scene::Rect r) { return {r.x0 + 12.0, r.y0, r.x1 - 12.0, r.y1}; }
  double row_height() const;
  void choose(std::size_t index);

  std::string id_;
  float text_size_;
  TextInput input_;
  bool editing_ = false;
  std::vector<Suggestion> suggestions_;
  std::optional<std::size_t> highlighted_;
  std::optional<Outcome> outcome_;
  scene::Rect rect_;
  scene::Point pointer_;
  float text_scale_ = 1.0f;
};

}  // namespace kavra_ui::widget::autocomplete

namespace kavra_ui::widget {
using autocomplete::Autocomplete;
}

#pragma once
// A one-line text field: typing and input-method text, caret movement by character and word,
// Home and End, selection with Shift and the pointer, select all, deletion by character or
// word (never splitting a UTF-8 sequence), copy, cut and paste, Enter to submit. Escape is
// left to the caller.
//
// Positions are byte offsets into the UTF-8 text that always lie on character boundaries.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavra_ui/scene/scene.h"
#include "kavra_ui/text/text_renderer.h"
#include "kavra_ui/theme/theme.h"
#include "kavra_ui/widget/clipboard.h"
#include "kavra_ui/widget/contexts.h"
#include "kavra_ui/widget/event_scope.h"

namespace kavra_ui::widget::text_input {

class TextInput {
 public:
  // A field whose text lives in the widget only, not in a document.
  static TextInput local();
  // The field's kind number, kept for the caller (2 is a search-style field).
  TextInput with_kind(std::uint8_t kind) &&;
  std::uint8_t kind() const { return kind_; }

  // Public settings.
  bool single_line = true;         // line breaks in typed or pasted text become spaces
  std::optional<float> text_size;  // logical pixels; 14 when unset
  bool submit_on_enter = true;     // Enter raises `submitted`

  // Focus: `focused` makes the field take keys and text; `focus_visible` draws the caret
  // and the focus look.
  bool focused = false;
  bool focus_visible = false;
  // Raised by Enter; the caller resets it.
  bool submitted = false;

  void set_placeholder(std::string placeholder) { placeholder_ = std::move(placeholder); }
  const std::string& placeholder() const { return placeholder_; }

  // Replaces the text without marking it edited and puts the caret at its end, so that
  // typing continues it. The same text changes nothing (callers set it every frame).
  void set_text(std::string_view text);
  const std::string& text() const { return text_; }
  std::size_t caret() const { return caret_; }
  // The selected byte range [first, second), empty when nothing is selected.
  std::pair<std::size_t, std::size_t> selection() const;

  // The text when an edit changed it since the last call.
  std::optional<std::string> take_dirty();

  // Forgets the selection and any pointer drag (a field that loses focus).
  void reset_interaction();

  void set_clipboard(std::shared_ptr<Clipboard> clipboard) { clipboard_ = std::move(clipboard); }

  void apply_layout_external(scene::Rect rect) { rect_ = rect; }
  const scene::Rect& rect() const { return rect_; }

  // Answers whether the event was used.
  bool handle_event(const input::Event& event, const EventScope& scope);
  void draw(scene::Scene& scene, const scene::Affine& transform, text::TextRenderer& text, const theme::Theme& theme,
            const PresenceCtx& presence);

 private:
  bool handle_key(const input::Key& key, const input::Modifiers& mods);
  void insert(std::string_view typed);
  void erase_selection();
  void move_caret(std::size_t to, bool extend);
  std::size_t caret_at_x(double x) const;
  float size() const { return text_size.value_or(14.0f); }

  std::uint8_t kind_ = 0;
  std::string text_;
  std::string placeholder_;
  std::size_t caret_ = 0;
  std::optional<std::size_t> anchor_;
  bool dirty_ = false;
  bool dragging_ = false;
  scene::Point pointer_;
  scene::Rect rect_;
  std::shared_ptr<Clipboard> clipboard_ = system_clipboard();
  // The x of every character boundary of the text as last drawn, and its scroll offset.
  std::vector<std::pair<std::size_t, double>> stops_;
  std::string stops_text_;
  float stops_scale_ = 0.0f;
  double scroll_ = 0.0;
};

}  // namespace kavra_ui::widget::text_input

namespace kavra_ui::widget {
using text_input::TextInput;
}

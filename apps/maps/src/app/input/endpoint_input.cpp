// Presses on the endpoint editor's hit regions and keys for the field being edited. Both give
// the event the caller hands to the endpoint search.
#include <algorithm>
#include <chrono>

#include "app/object/maps_app.h"
#include "model/model.h"

namespace maps::app {

namespace {

// Quiet time after an edit in an endpoint field before the endpoint search is due.
constexpr auto kEndpointDebounce = std::chrono::milliseconds(280);

bool contains(const Rect& rect, Point p) {
  // Edges count as inside, so a point on a shared border hits both rectangles.
  return p.x >= rect.x0 && p.x <= rect.x1 && p.y >= rect.y0 && p.y <= rect.y1;
}

// 0 means the origin; every other value means the destination.
EndpointField field_of(std::uint8_t field) { return field == 0 ? EndpointField::Origin : EndpointField::Destination; }

}  // namespace

std::optional<EndpointEvent> MapsApp::endpoint_editor_press(const kavra_ui::input::Event& event,
                                                            const kavra_ui::input::EventContext& ctx) {
  auto& editor = endpoint_editor;
  // Hits are searched from the back, so where hits overlap, the one added last wins.
  const auto hit = std::find_if(editor.hits.rbegin(), editor.hits.rend(),
                                [this](const EndpointHit& h) { return contains(h.rect, pointer); });
  // No hit gives an empty optional, so the caller can offer the press to other parts; a hit always
  // yields an event, even if it is Nothing.
  if (hit == editor.hits.rend()) return std::nullopt;
  const EndpointHit chosen = *hit;
  const EndpointField field = field_of(chosen.field);
  close_search_dropdown(search_box);
  switch (chosen.kind) {
    case EndpointHitKind::Field: {
      begin_endpoint_edit(editor, field);
      auto& input = field == EndpointField::Origin ? editor.origin_input : editor.destination_input;
      focus_text_input(input);
      // The press itself is forwarded to the newly focused field after focusing, and the returned
      // Edited carries empty text.
      forward_text_input_event(input, event, ctx);
      return endpoint_event::Edited{.text = {}, .field = field};
    }
    case EndpointHitKind::Suggestion: {
      auto& suggestions = field == EndpointField::Origin ? editor.origin_suggestions : editor.destination_suggestions;
      // A suggestion index past the current list yields Nothing rather than reading out of range.
      if (chosen.suggestion >= suggestions.size()) return endpoint_event::Nothing{};
      // The place is copied before the list is cleared, since clearing destroys the element it
      // would refer to.
      Place place = suggestions[chosen.suggestion];
      suggestions.clear();
      end_endpoint_edit(editor);
      return endpoint_event::Chosen{.place = std::move(place), .field = field};
    }
    case EndpointHitKind::Swap: end_endpoint_edit(editor); return endpoint_event::Swap{};
    // An absorbing hit returns Nothing, which still counts as used, so the press stops here.
    case EndpointHitKind::Absorb: break;
  }
  return endpoint_event::Nothing{};
}

EndpointEvent MapsApp::endpoint_editor_key(const kavra_ui::input::Event& event,
                                           const kavra_ui::input::EventContext& ctx) {
  auto& editor = endpoint_editor;
  const EndpointField field = editor.active;
  // With no field being edited, every key and text event yields Nothing.
  if (field == EndpointField::None) return endpoint_event::Nothing{};
  if (const auto* key = std::get_if<kavra_ui::input::Key>(&event);
      key != nullptr && key->pressed && key->named == kavra_ui::input::NamedKey::Escape) {
    end_endpoint_edit(editor);
    return endpoint_event::Nothing{};
  }
  const bool origin = field == EndpointField::Origin;
  auto& input = origin ? editor.origin_input : editor.destination_input;
  auto& text = origin ? editor.origin_text : editor.destination_text;
  focus_text_input(input);
  forward_text_input_event(input, event, ctx);
  // On Enter the flag is reset so it fires once, and any pending debounced search is cancelled
  // because the submit replaces it.
  if (input.submitted) {
    input.submitted = false;
    editor.deadline.reset();
    return endpoint_event::Submitted{.text = std::string(trim_unicode(text)), .field = field};
  }
  if (auto edited = input.take_dirty()) {
    text = std::move(*edited);
    // Text that trims to empty cancels the pending search; any other edit restarts the 280 ms
    // wait, so only a pause in typing lets it run.
    if (trim_unicode(text).empty()) {
      editor.deadline.reset();
    } else {
      editor.deadline = now() + kEndpointDebounce;
    }
    // The stored text is reported untrimmed; only the submitted text is trimmed.
    return endpoint_event::Edited{.text = text, .field = field};
  }
  return endpoint_event::Nothing{};
}

}  // namespace maps::app

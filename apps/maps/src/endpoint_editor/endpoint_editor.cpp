/*
 * Drives a pair of text fields for choosing an origin and a destination. `active` decides which
 * input holds focus, gets the outline when drawn, and receives query text from
 * `sync_endpoint_texts`. Starting an edit clears that field's stored text, suggestions and input,
 * so the next sync pushes the current query back in. Drawing appends a hit record to `hits` on
 * each call; nothing in this file clears that list.
 */
#include "endpoint_editor/endpoint_editor.h"

#include "app/paint/primitives.h"
#include "kavra_ui/surface/surface.h"

namespace maps {

// Creates a single-line, 13-point input that submits on Enter and shows the given placeholder.
kavra_ui::widget::TextInput new_text_field(std::string placeholder) {
  auto input = kavra_ui::widget::TextInput::local().with_kind(2);
  input.single_line = true;
  input.text_size = 13.0f;
  input.submit_on_enter = true;
  input.set_placeholder(std::move(placeholder));
  return input;
}

EndpointEditor new_endpoint_editor() {
  return EndpointEditor{.origin_input = new_text_field("Choose starting point"),
                        .destination_input = new_text_field("Choose destination"),
                        .origin_rect = std::nullopt,
                        .destination_rect = std::nullopt,
                        .origin_text = {},
                        .destination_text = {},
                        .origin_suggestions = {},
                        .destination_suggestions = {},
                        .hits = {},
                        .deadline = std::nullopt,
                        .active = EndpointField::None};
}

namespace {

kavra_ui::widget::TextInput& input_of(EndpointEditor& editor, EndpointField field) {
  return field == EndpointField::Origin ? editor.origin_input : editor.destination_input;
}

void unfocus(kavra_ui::widget::TextInput& input) {
  input.focused = false;
  input.reset_interaction();
}

}  // namespace

void begin_endpoint_edit(EndpointEditor& editor, EndpointField field) {
  // Passing `None` is the same as ending the edit.
  if (field == EndpointField::None) return end_endpoint_edit(editor);
  editor.active = field;
  editor.deadline.reset();
  auto& text = field == EndpointField::Origin ? editor.origin_text : editor.destination_text;
  text.clear();
  (field == EndpointField::Origin ? editor.origin_suggestions : editor.destination_suggestions).clear();
  auto& chosen = input_of(editor, field);
  chosen.focused = true;
  chosen.focus_visible = true;
  // The other input is unfocused so that only the chosen field holds focus.
  unfocus(input_of(editor, field == EndpointField::Origin ? EndpointField::Destination : EndpointField::Origin));
  // Because the stored text was cleared just above, a later sync with a non-empty query will
  // differ from it. For example, with an origin query of "Cafe", the next `sync_endpoint_texts`
  // refills the emptied input with "Cafe".
  chosen.set_text("");
}

void end_endpoint_edit(EndpointEditor& editor) {
  editor.active = EndpointField::None;
  editor.deadline.reset();
  unfocus(editor.origin_input);
  unfocus(editor.destination_input);
}

void set_endpoint_suggestions(EndpointEditor& editor, EndpointField field, std::vector<Place> places) {
  // A `field` of `None` matches neither branch, so those places are dropped.
  if (field == EndpointField::Origin) editor.origin_suggestions = std::move(places);
  if (field == EndpointField::Destination) editor.destination_suggestions = std::move(places);
}

void sync_endpoint_texts(EndpointEditor& editor, std::string_view origin_query, std::string_view dest_query) {
  // Stores the query only when it has changed, and rewrites the widget only for the field being
  // edited. An inactive field keeps its input untouched until it becomes active.
  auto follow = [&editor](EndpointField field, std::string& text, std::string_view query) {
    if (text == query) return;
    text = query;
    if (editor.active == field) input_of(editor, field).set_text(query);
  };
  follow(EndpointField::Origin, editor.origin_text, origin_query);
  follow(EndpointField::Destination, editor.destination_text, dest_query);
}

kavra_ui::scene::Rect draw_endpoint_field(EndpointEditor& editor, kavra_ui::scene::Scene& scene,
                                          const kavra_ui::scene::Affine& transform, const kavra_ui::theme::Theme& theme,
                                          kavra_ui::scene::Rect rect, kavra_ui::scene::Color marker_colour,
                                          EndpointField field) {
  constexpr double kRadius = 9.0;
  kavra_ui::surface::card(scene, transform, rect, theme, kRadius);
  if (editor.active == field) stroke_rounded_box(scene, transform, rect, theme.field_outline, kRadius, 2.0);
  fill_dot(scene, transform,
           {.centre = {rect.x0 + 16.0, (rect.y0 + rect.y1) * 0.5}, .radius = 4.0, .colour = marker_colour});
  // The hit records the field as 1 for Destination and 0 for any other value, including `None`.
  editor.hits.push_back({.rect = rect,
                         .kind = EndpointHitKind::Field,
                         .field = static_cast<std::uint8_t>(field == EndpointField::Destination ? 1 : 0),
                         .suggestion = 0});
  // Returns the area left for the text: 26 in from the left, past the marker dot at 16, and 12 in
  // from the right. For example, x from 0 to 200 gives 26 to 188.
  return {rect.x0 + 26.0, rect.y0, rect.x1 - 12.0, rect.y1};
}

}  // namespace maps

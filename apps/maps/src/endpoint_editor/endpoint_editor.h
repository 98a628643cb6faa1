#pragma once
// The two fields at the top of the directions panel: the starting point and the destination.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kavra_ui/scene/scene.h"
#include "kavra_ui/theme/theme.h"
#include "kavra_ui/widget/text_input.h"
#include "model/records.h"

namespace maps {

enum class EndpointField : std::uint8_t { Origin = 0, Destination = 1, None = 2 };

enum class EndpointHitKind : std::uint8_t { Field = 0, Suggestion = 1, Swap = 2, Absorb = 3 };

struct EndpointHit {
  kavra_ui::scene::Rect rect;
  EndpointHitKind kind = EndpointHitKind::Absorb;
  std::uint8_t field = 0;  // 0 origin, 1 destination
  std::uint64_t suggestion = 0;
};

struct EndpointEditor {
  kavra_ui::widget::TextInput origin_input;
  kavra_ui::widget::TextInput destination_input;
  std::optional<kavra_ui::scene::Rect> origin_rect;
  std::optional<kavra_ui::scene::Rect> destination_rect;
  std::string origin_text;
  std::string destination_text;
  std::vector<Place> origin_suggestions;
  std::vector<Place> destination_suggestions;
  std::vector<EndpointHit> hits;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  EndpointField active = EndpointField::None;
};

namespace endpoint_event {
struct Edited {
  std::string text;
  EndpointField field = EndpointField::Origin;
};
struct Submitted {
  std::string text;
  EndpointField field = EndpointField::Origin;
};
struct Chosen {
  Place place;
  EndpointField field = EndpointField::Origin;
};
struct Swap {};
struct Nothing {};
}  // namespace endpoint_event

using EndpointEvent = std::variant<endpoint_event::Edited, endpoint_event::Submitted, endpoint_event::Chosen,
                                   endpoint_event::Swap, endpoint_event::Nothing>;

kavra_ui::widget::TextInput new_text_field(std::string placeholder);
EndpointEditor new_endpoint_editor();

void begin_endpoint_edit(EndpointEditor& editor, EndpointField field);
void end_endpoint_edit(EndpointEditor& editor);
void set_endpoint_suggestions(EndpointEditor& editor, EndpointField field, std::vector<Place> places);
// Every tick after the model was read back: the editor's copies follow the model's query
// texts, and the active field's input with them.
void sync_endpoint_texts(EndpointEditor& editor, std::string_view origin_query, std::string_view dest_query);

// Paints one field card at `rect`, records its hit and answers the rectangle the input's text
// goes in.
kavra_ui::scene::Rect draw_endpoint_field(EndpointEditor& editor, kavra_ui::scene::Scene& scene,
                                          const kavra_ui::scene::Affine& transform, const kavra_ui::theme::Theme& theme,
                                          kavra_ui::scene::Rect rect, kavra_ui::scene::Color marker_colour,
                                          EndpointField field);

}  // namespace maps

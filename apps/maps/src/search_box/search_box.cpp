/*
 * Builds the search field and manages its result list, open flag and deadline. It forwards toolkit
 * events to the field and names place categories for display and for local text matching.
 */
#include "search_box/search_box.h"

#include "kavra_ui/widget/event_scope.h"
#include "model/model.h"

namespace maps {

SearchBox new_search_box() {
  auto input = kavra_ui::widget::TextInput::local().with_kind(2);
  input.single_line = true;
  input.text_size = 15.0f;
  input.submit_on_enter = true;
  input.set_placeholder(std::string(kSearchPlaceholder));
  // Starts closed, with no rows, hit rectangles or deadline.
  return SearchBox{.input = std::move(input), .results = {}, .row_hits = {}, .deadline = std::nullopt, .open = false};
}

bool search_dropdown_visible(const SearchBox& box, std::string_view query) {
  // A white-space-only query hides the dropdown even when results and the open flag remain.
  return box.open && !trim_unicode(query).empty() && !box.results.empty();
}

void clear_search_results(SearchBox& box) {
  box.results.clear();
  box.deadline.reset();
}

// Unlike clearing, setting results leaves the deadline as it is.
void set_search_results(SearchBox& box, std::vector<Place> places) { box.results = std::move(places); }

void close_search_dropdown(SearchBox& box) {
  box.open = false;
  // Closing also empties the results, so reopening shows no earlier rows until new ones are set.
  clear_search_results(box);
}

void forward_text_input_event(kavra_ui::widget::TextInput& input, const kavra_ui::input::Event& event,
                              const kavra_ui::input::EventContext& ctx) {
  kavra_ui::widget::deliver_with_scratch_scope(input, event, ctx);
}

void focus_text_input(kavra_ui::widget::TextInput& input) {
  input.focused = true;
  input.focus_visible = true;
}

// Local search also matches these labels, so renaming one changes which queries find the category;
// Other falls back to "Place".
std::string_view category_label(PlaceCategory category) {
  switch (category) {
    case PlaceCategory::Landmark: return "Landmark";
    case PlaceCategory::Cafe: return "Café";
    case PlaceCategory::Restaurant: return "Restaurant";
    case PlaceCategory::Bar: return "Bar";
    case PlaceCategory::Museum: return "Museum";
    case PlaceCategory::Park: return "Park";
    case PlaceCategory::Transit: return "Transit stop";
    case PlaceCategory::Hotel: return "Hotel";
    case PlaceCategory::Shop: return "Shop";
    case PlaceCategory::Hospital: return "Hospital";
    case PlaceCategory::Other: break;
  }
  return "Place";
}

}  // namespace maps

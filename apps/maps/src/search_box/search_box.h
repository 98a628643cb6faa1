#pragma once
// The search field at the top of the map and the dropdown of places under it. The query text
// itself is the model's `query`.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "kavra_ui/input/event.h"
#include "kavra_ui/scene/geometry.h"
#include "kavra_ui/widget/text_input.h"
#include "model/records.h"
#include "search_box/search_target.h"

namespace maps {

// What the empty search field shows.
inline constexpr std::string_view kSearchPlaceholder = "Search places, addresses…";

using Instant = std::chrono::steady_clock::time_point;

// A hit rectangle of the search field or its dropdown, with what a press on it means.
struct SearchRowHit {
  kavra_ui::scene::Rect rect;
  SearchTarget target;
};

struct SearchBox {
  kavra_ui::widget::TextInput input;
  std::vector<Place> results;
  std::vector<SearchRowHit> row_hits;
  std::optional<Instant> deadline;
  bool open = false;
};

SearchBox new_search_box();

// The dropdown is shown: the box has focus, the trimmed query is not empty and there are rows.
bool search_dropdown_visible(const SearchBox& box, std::string_view query);
void clear_search_results(SearchBox& box);
void set_search_results(SearchBox& box, std::vector<Place> places);
void close_search_dropdown(SearchBox& box);

// Gives one toolkit event to a text input through a fresh scratch document and a one-node
// layout tree; the caller reads the input's state back afterwards.
void forward_text_input_event(kavra_ui::widget::TextInput& input, const kavra_ui::input::Event& event,
                              const kavra_ui::input::EventContext& ctx);

// Sets the two focus flags a field needs to take keys and show its caret.
void focus_text_input(kavra_ui::widget::TextInput& input);

std::string_view category_label(PlaceCategory category);

}  // namespace maps

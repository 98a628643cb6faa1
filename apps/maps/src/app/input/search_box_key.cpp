// Keys and text for the open search box: edits search the known places at once and arm the
// remote search; Enter commits; Escape closes the dropdown.
#include <chrono>

#include "app/object/maps_app.h"
#include "model/model.h"
#include "search_box/local_search.h"
#include "search_box/query_bound.h"

namespace maps::app {

namespace {

constexpr auto kSearchDebounce = std::chrono::milliseconds(280);

bool is_escape_press(const kavra_ui::input::Event& event) {
  const auto* key = std::get_if<kavra_ui::input::Key>(&event);
  return key != nullptr && key->pressed && key->named == kavra_ui::input::NamedKey::Escape;
}

}  // namespace

bool MapsApp::search_box_key(const kavra_ui::input::Event& event, const kavra_ui::input::EventContext& ctx,
                             kavra_ui::app::State& state) {
  if (!search_box.open) return false;
  if (is_escape_press(event)) {
    close_search_dropdown(search_box);
    return true;
  }
  focus_text_input(search_box.input);
  forward_text_input_event(search_box.input, event, ctx);
  if (search_box.input.submitted) {
    search_box.input.submitted = false;
    search_box.open = false;
    submit_search(&state);
    return true;
  }
  if (auto text = search_box.input.take_dirty()) {
    model.query = std::move(*text);
    const std::string_view trimmed = trim_unicode(model.query);
    if (trimmed.empty()) {
      clear_search_results(search_box);
    } else {
      set_search_results(search_box, local_search(known_places(), bound_query(trimmed).text));
      search_box.deadline = now() + kSearchDebounce;
    }
  }
  return true;
}

}  // namespace maps::app

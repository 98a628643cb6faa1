#include "search_box/search_box.h"

namespace maps {

SearchBox new_search_box() {
  auto input = kavra_ui::widget::TextInput::local().with_kind(2);
  input.single_line = true;
  input.text_size = 15.0f;
  input.submit_on_enter = true;
  input.set_placeholder("Search places, addresses…");
  return SearchBox{.input = std::move(input), .results = {}, .row_hits = {}, .deadline = std::nullopt, .open = false};
}

}  // namespace maps

#pragma once
// The search field at the top of the map and the dropdown of places under it. The query text
// itself is the model's `query`.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "kavra_ui/scene/geometry.h"
#include "kavra_ui/widget/text_input.h"
#include "model/records.h"

namespace maps {

using Instant = std::chrono::steady_clock::time_point;

// A dropdown row's hit rectangle; the first word of the payload is the row index.
struct SearchRowHit {
  kavra_ui::scene::Rect rect;
  std::array<std::uint64_t, 2> payload{};
};

struct SearchBox {
  kavra_ui::widget::TextInput input;
  std::vector<Place> results;
  std::vector<SearchRowHit> row_hits;
  std::optional<Instant> deadline;
  bool open = false;
};

SearchBox new_search_box();

}  // namespace maps

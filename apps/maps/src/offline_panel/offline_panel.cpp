#include "offline_panel/offline_panel.h"

namespace maps {

OfflinePanel new_offline_panel(std::uint64_t cache_bytes) {
  return OfflinePanel{
      .search = kavra_ui::widget::Autocomplete("maps_download_search", "Search a city or place to download", 14.0f),
      .field_rect = std::nullopt,
      .results = {},
      .query = {},
      .offline_panel_hits = {},
      .selected = std::nullopt,
      .deadline = std::nullopt,
      .cache_bytes = cache_bytes,
      .open = false,
      .detail = 2};
}

void reset_offline_panel(OfflinePanel& panel) {
  panel.search.set_text("");
  panel.search.close();
  panel.search.set_suggestions_open({});
  panel.query.clear();
  panel.results.clear();
  panel.deadline.reset();
  panel.selected.reset();
  panel.field_rect.reset();
}

void open_offline_panel(OfflinePanel& panel, std::uint64_t cache_bytes) {
  panel.open = true;
  panel.cache_bytes = cache_bytes;
  reset_offline_panel(panel);
  panel.search.begin_edit();
}

void close_offline_panel(OfflinePanel& panel) {
  panel.open = false;
  reset_offline_panel(panel);
  panel.offline_panel_hits.clear();
}

std::vector<kavra_ui::widget::autocomplete::Suggestion> area_results_to_suggestions(const std::vector<SearchHit>& hits) {
  std::vector<kavra_ui::widget::autocomplete::Suggestion> suggestions;
  suggestions.reserve(hits.size());
  for (const auto& hit : hits) {
    suggestions.push_back({hit.name, hit.detail.empty() ? std::nullopt : std::optional<std::string>(hit.detail)});
  }
  return suggestions;
}

}  // namespace maps

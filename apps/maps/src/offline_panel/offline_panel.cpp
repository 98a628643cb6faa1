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

}  // namespace maps

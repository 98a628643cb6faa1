#pragma once
// Where the parts of the offline-maps panel lie in a window: the card centred on the map, its
// lines from the title down to the saved areas, and its foot of two buttons that stays on the
// card in a window too short for the rest.

#include <cstddef>

#include "app/paint/layout_tokens.h"
#include "app/paint/primitives.h"
#include "offline_panel/offline_panel.h"

namespace maps::app {

struct OfflineLayoutInput {
  Rect viewport;
  Spacing spacing;
  float text_scale = 1.0f;
  std::size_t areas = 0;  // how many saved areas there are
  // The widths of the foot's labels in the semibold the buttons draw them in: a long Download
  // label takes the room "Clear all" leaves.
  double download_label = 0.0;
  double clear_label = 0.0;
};

OfflinePanelLayout offline_panel_layout(const OfflineLayoutInput& input);

}  // namespace maps::app

#pragma once
// The size of the navigation card, shared by the layout (which gives it to the floating
// placement) and the surface description handed to the desktop.

#include "kavra_ui/scene/geometry.h"

namespace maps::app {

inline constexpr const char* kNavigationSurfaceId = "maps.active-navigation";

// `base_width` scaled by the text scale (clamped to 1 … 4) and rounded; the height of four
// lines of text with the card's insets.
kavra_ui::scene::Point navigation_card_size(double base_width, float text_scale);

}  // namespace maps::app

#pragma once
// The map's own colours, derived from the toolkit theme, and the colour tables by place
// category and transit mode.

#include "app/paint/colour.h"
#include "kavra_ui/theme/theme.h"
#include "model/records.h"

namespace maps {

struct MapPalette {
  Colour land;
  Colour block_fill;
  Colour block_edge;
  Colour park_fill;
  Colour park_edge;
  Colour water;
  Colour local_road;
  Colour road_casing;
  Colour secondary_road;
  Colour primary_road;
  Colour route;
  Colour route_casing;
  Colour marker_light;
  Colour grid_ground;
  Colour grid_line;
  Colour traffic_free;
  Colour traffic_moderate;
  Colour traffic_heavy;
  Colour traffic_standstill;
  Colour traffic_casing;

  bool operator==(const MapPalette&) const = default;
};

// Dark when the background's luma (Rec. 709 weights on its bytes) is below 128.
bool is_dark_theme(const kavra_ui::theme::Theme& theme);
MapPalette map_palette(const kavra_ui::theme::Theme& theme);
Colour category_colour(const kavra_ui::theme::Theme& theme, PlaceCategory category);
Colour default_leg_colour(const kavra_ui::theme::Theme& theme, TransitMode mode);
// The leg's own colour when it reads as a hexadecimal colour, else its mode's.
Colour leg_colour(const kavra_ui::theme::Theme& theme, const TransitLeg& leg);

}  // namespace maps

#pragma once
// The per-frame projection between positions and screen points around the view centre.

#include "geo/geo.h"
#include "kavra_ui/scene/geometry.h"
#include "model/records.h"

namespace maps {

struct MapView {
  WorldPx centre_px;                     // the view centre in world pixels at `zoom`
  kavra_ui::scene::Point screen_centre;  // where the view centre is drawn
  double zoom = 0.0;

  bool operator==(const MapView&) const = default;
};

MapView map_view_new(double lat, double lon, double zoom, kavra_ui::scene::Point screen_centre);
kavra_ui::scene::Point map_view_to_screen(const MapView& view, LatLon pos);
LatLon map_view_to_lat_lon(const MapView& view, kavra_ui::scene::Point screen);

}  // namespace maps

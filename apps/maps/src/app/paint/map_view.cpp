/*
 * Maps between positions and screen points at one zoom. A position's world pixels are offset by
 * the view centre's world pixels and placed relative to screen_centre, so the centre position is
 * drawn exactly at screen_centre.
 */
#include "app/paint/map_view.h"

namespace maps {

MapView map_view_new(double lat, double lon, double zoom, kavra_ui::scene::Point screen_centre) {
  return MapView{project_px(lat, lon, zoom), screen_centre, zoom};
}

kavra_ui::scene::Point map_view_to_screen(const MapView& view, LatLon pos) {
  const WorldPx p = project_px(pos.lat, pos.lon, view.zoom);
  return {p.x - view.centre_px.x + view.screen_centre.x, p.y - view.centre_px.y + view.screen_centre.y};
}

// Undoes map_view_to_screen with the same zoom, so a round trip returns the starting point.
LatLon map_view_to_lat_lon(const MapView& view, kavra_ui::scene::Point screen) {
  return unproject_px(screen.x - view.screen_centre.x + view.centre_px.x,
                      screen.y - view.screen_centre.y + view.centre_px.y, view.zoom);
}

}  // namespace maps

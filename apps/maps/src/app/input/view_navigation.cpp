// Moving the view: drags, zooms about a point, the map buttons, and fitting a plan into the
// part of the window the side panel and the navigation card leave free. Every change arms the
// points-of-interest refresh.
#include <algorithm>
#include <vector>

#include "app/object/maps_app.h"
#include "geo/geo.h"
#include "sample/sample_basemap.h"

namespace maps::app {

namespace {

constexpr double kMinZoom = 3.0;
constexpr double kMaxZoom = 19.0;
constexpr double kMaxFitZoom = 16.5;
constexpr double kFitInset = 70.0;
constexpr auto kPoiRefreshDelay = std::chrono::milliseconds(450);

// The parts of the map that the docked panel and the attached navigation card leave free:
// the whole map right of the panel, or with the card in its corner the map beside it and the
// map below it.
std::vector<Rect> fit_areas(const MapsApp& app) {
  const Rect vp = app.viewport;
  const double left = app.free_map_left();
  const double right = vp.x1 - app.margin();
  if (!app.navigation_card_in_window()) return {{left, vp.y0, right, vp.y1}};
  const Rect card = app.navigation_card_rect();
  return {{left, vp.y0, card.x0 - 12.0, vp.y1}, {left, card.y1 + 12.0, right, vp.y1}};
}

}  // namespace

void MapsApp::pan_view(double dx, double dy) {
  const WorldPx centre = project_px(model.center.lat, model.center.lon, model.zoom);
  model.center = unproject_px(centre.x - dx, centre.y - dy, model.zoom);
  schedule_poi_refresh();
}

void MapsApp::zoom_view_at(double dz, double x, double y) {
  const LatLon anchor = map_view_to_lat_lon(project_to_screen(), {x, y});
  model.zoom = std::clamp(model.zoom + dz, kMinZoom, kMaxZoom);
  const Point moved = map_view_to_screen(project_to_screen(), anchor);
  const WorldPx centre = project_px(model.center.lat, model.center.lon, model.zoom);
  model.center = unproject_px(centre.x + (moved.x - x), centre.y + (moved.y - y), model.zoom);
  schedule_poi_refresh();
}

void MapsApp::schedule_poi_refresh() { poi_deadline = now() + kPoiRefreshDelay; }

void MapsApp::activate_map_control(std::size_t index) {
  const Point centre = viewport_center();
  switch (index) {
    case 0: zoom_view_at(1.0, centre.x, centre.y); break;
    case 1: zoom_view_at(-1.0, centre.x, centre.y); break;
    case 2: start_locate(); break;
    case 3: set_traffic(!traffic_shown); break;
    default: break;
  }
}

void MapsApp::set_traffic(bool on) {
  traffic_shown = on;
  if (!on) return;
  traffic = sample_basemap_is_empty(sample_basemap) ? TrafficOverlay{} : sample_traffic(sample_basemap);
}

LatLonBox MapsApp::visible_bbox() const {
  const MapView view = project_to_screen();
  const LatLon a = map_view_to_lat_lon(view, {viewport.x0, viewport.y0});
  const LatLon b = map_view_to_lat_lon(view, {viewport.x1, viewport.y1});
  return {.min = {std::min(a.lat, b.lat), std::min(a.lon, b.lon)},
          .max = {std::max(a.lat, b.lat), std::max(a.lon, b.lon)}};
}

void MapsApp::fit_view_to_points(std::span<const LatLon> points) {
  // Of the free parts, the one that shows the points largest; the view's centre moves so that
  // theirs lies in the middle of it.
  std::optional<FitView> fit;
  Rect area;
  for (const Rect& candidate : fit_areas(*this)) {
    const auto in_candidate = fit_zoom(points, std::max(candidate.width(), 200.0), candidate.height(), kFitInset);
    if (in_candidate && (!fit || in_candidate->zoom > fit->zoom)) {
      fit = in_candidate;
      area = candidate;
    }
  }
  if (!fit) return;
  model.zoom = std::min(fit->zoom, kMaxFitZoom);
  const Point shift{(area.x0 + area.x1) / 2.0 - viewport_center().x, (area.y0 + area.y1) / 2.0 - viewport_center().y};
  const WorldPx centre = project_px(fit->center.lat, fit->center.lon, model.zoom);
  model.center = unproject_px(centre.x - shift.x, centre.y - shift.y, model.zoom);
  schedule_poi_refresh();
}

void MapsApp::fit_route() {
  if (model.route) fit_view_to_points(model.route->geometry);
}

void MapsApp::fit_active_plan() {
  if (model.route && model.route->geometry.size() > 1) {
    fit_view_to_points(model.route->geometry);
    return;
  }
  if (model.transit_choice < model.transit.size()) {
    std::vector<LatLon> points;
    for (const auto& leg : model.transit[model.transit_choice].legs) {
      points.insert(points.end(), leg.geometry.begin(), leg.geometry.end());
    }
    if (points.size() > 1) {
      fit_view_to_points(points);
      return;
    }
  }
  if (model.origin && model.dest) {
    const std::vector<LatLon> ends{*model.origin, *model.dest};
    fit_view_to_points(ends);
  }
}

}  // namespace maps::app

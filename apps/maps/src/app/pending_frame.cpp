// Placeholders until the frame layout, canvas painting and the floating surface land.
#include "app/maps_app.h"

namespace maps::app {

// Adds nothing to the tree and returns no node id.
std::optional<kavra_ui::widget::layout::NodeId> MapsApp::build_layout(kavra_ui::widget::layout::LayoutTree&) {
  return std::nullopt;
}
void MapsApp::apply_layout(const kavra_ui::widget::layout::LayoutTree&, kavra_ui::widget::layout::NodeId, Point) {}
void MapsApp::draw(kavra_ui::app::DrawContext&) {}
void MapsApp::draw_floating_surface(kavra_ui::app::DrawContext&) {}
std::vector<kavra_ui::floating_surface::SurfaceSpec> MapsApp::floating_surface_specs() const { return {}; }
std::vector<std::string> MapsApp::floating_surface_ids() const { return {}; }
void MapsApp::handle_floating_event(const kavra_ui::floating_surface::SurfaceEvent&) {}
double MapsApp::side_panel_width() const { return 0.0; }
Rect MapsApp::side_panel_rect() const { return {}; }
Rect MapsApp::search_bar_rect() const { return {}; }
std::optional<Rect> MapsApp::menu_button_rect() const { return std::nullopt; }
bool MapsApp::side_panel_docked() const { return false; }
bool MapsApp::navigation_card_in_window() const { return false; }
Point MapsApp::viewport_center() const { return {}; }
// The map surface is the stored viewport rectangle as it stands.
Rect MapsApp::surface_rect() const { return viewport; }
Rect MapsApp::navigation_card_rect() const { return {}; }
// Returns `top` unchanged and ignores its other two arguments.
double MapsApp::text_top_centered(double top, double, double) const { return top; }
// Builds the view from the model's centre and zoom, with a default-constructed value as the last
// argument of map_view_new.
MapView MapsApp::project_to_screen() const { return map_view_new(model.center.lat, model.center.lon, model.zoom, {}); }
std::vector<std::size_t> MapsApp::poi_markers() const { return {}; }

}  // namespace maps::app

namespace maps::app {

// An empty overlay for any basemap.
TrafficOverlay sample_traffic(const SampleBasemap&) { return {}; }
// All four counts are zero.
std::array<std::size_t, 4> traffic_level_counts(const TrafficOverlay&) { return {}; }
// No surface description for any rectangle, so no floating navigation card is described.
std::optional<kavra_ui::floating_surface::SurfaceDescription> MapsApp::navigation_surface(Rect) const {
  return std::nullopt;
}
void MapsApp::place_floating_navigation(std::string_view) {}
// Draws nothing into the context.
void MapsApp::draw_navigation_card(kavra_ui::app::DrawContext&) {}

}  // namespace maps::app

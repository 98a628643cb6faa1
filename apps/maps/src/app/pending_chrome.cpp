// Placeholders until the map chrome, the context menu and the attribution sheet land.
#include "app/maps_app.h"

namespace maps::app {

void MapsApp::draw_map_chrome(kavra_ui::app::DrawContext&, const MapPalette&) {}
Rect MapsApp::map_control_rect(std::size_t) const { return {}; }
std::uint8_t MapsApp::hit_map_control(double, double) const { return kNoControl; }
bool MapsApp::sheet_handle_event(const kavra_ui::input::Event&, const kavra_ui::input::EventContext&) {
  return false;
}
bool MapsApp::route_context_menu_event(const kavra_ui::input::Event&, const kavra_ui::input::EventContext&) {
  return false;
}
void MapsApp::activate_context_menu_item(std::size_t) {}

}  // namespace maps::app

// Placeholder until the side panel lands.
#include "app/maps_app.h"

namespace maps::app {

void MapsApp::draw_side_panel(kavra_ui::app::DrawContext&, const MapPalette&) {}

}  // namespace maps::app

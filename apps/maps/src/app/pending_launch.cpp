// Placeholders until the resources offered to the shell land.
#include "app/maps_app.h"

namespace maps::app {

std::vector<kavra_actions::resource::Resource> MapsApp::list_resources(kavra_ui::app::State&) { return {}; }
std::optional<kavra_actions::resource::Resource> MapsApp::resolve_resource(kavra_ui::app::State&, std::string_view) {
  return std::nullopt;
}

}  // namespace maps::app

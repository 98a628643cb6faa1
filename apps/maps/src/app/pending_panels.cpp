// Placeholders until local search, the search box and endpoint keys and the side panel land.
#include "app/maps_app.h"
#include "search_box/local_search.h"

namespace maps {

std::vector<Place> local_search(const app::MapsApp&, std::string_view) { return {}; }
std::vector<Place> match_known_places(const app::MapsApp&, std::string_view) { return {}; }
void order_results(const app::MapsApp&, std::vector<Place>&, std::string_view) {}
LatLon reference_point(const app::MapsApp& app) { return app.model.origin.value_or(app.model.center); }
bool category_matches_query(std::string_view, PlaceCategory) { return false; }
std::uint8_t search_match_class(std::string_view, std::string_view) { return 3; }
std::string normalize_place_name(std::string_view text) { return std::string(text); }

}  // namespace maps

namespace maps::app {

bool MapsApp::search_box_key(const kavra_ui::input::Event&, const kavra_ui::input::EventContext&,
                             kavra_ui::app::State&) {
  return false;
}
EndpointEvent MapsApp::endpoint_editor_key(const kavra_ui::input::Event&, const kavra_ui::input::EventContext&) {
  return endpoint_event::Nothing{};
}
std::optional<EndpointEvent> MapsApp::endpoint_editor_press(const kavra_ui::input::Event&,
                                                            const kavra_ui::input::EventContext&) {
  return std::nullopt;
}
void MapsApp::draw_side_panel(kavra_ui::app::DrawContext&, const MapPalette&) {}

}  // namespace maps::app

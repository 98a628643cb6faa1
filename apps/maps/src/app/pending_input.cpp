// Placeholders until input handling, view navigation, controls and shell actions land.
#include "app/maps_app.h"

namespace maps::app {

// Ignores every event and leaves the event context and the state untouched.
void MapsApp::handle_event(const kavra_ui::input::Event&, kavra_ui::input::EventContext&, kavra_ui::app::State&) {}
// No actions are listed.
std::vector<std::string> MapsApp::action_ids() const { return {}; }
std::optional<Rect> MapsApp::control_bounds(std::size_t) const { return std::nullopt; }
// Activates nothing and reports false for any id and activation.
bool MapsApp::activate_control(std::string_view, kavra_ui::app::Activation, kavra_ui::app::State&) { return false; }
// Every action ends as not handled, and its payload bytes are not read.
kavra_ui::app::ActionOutcome MapsApp::handle_action(kavra_ui::app::ActionInput, std::string_view,
                                                    std::span<const std::uint8_t>, kavra_ui::app::State&) {
  return kavra_ui::app::ActionOutcome::not_handled();
}
// Returns a default-constructed outcome for every token.
kavra_ui::app::InvocationOutcome MapsApp::handle_action_in_context(const kavra_ui::app::InvocationToken&,
                                                                   kavra_ui::app::ActionInput, std::string_view,
                                                                   std::span<const std::uint8_t>,
                                                                   kavra_ui::app::State&) {
  return {};
}
// No result is ever waiting for a token.
std::optional<kavra_ui::app::InvocationResult> MapsApp::take_invocation_result(const kavra_ui::app::InvocationToken&) {
  return std::nullopt;
}
void MapsApp::pan_view(double, double) {}
void MapsApp::zoom_view_at(double, double, double) {}
void MapsApp::schedule_poi_refresh() {}
void MapsApp::activate_map_control(std::size_t) {}
// Only the flag changes; no overlay is sampled and no redraw is asked for here.
void MapsApp::set_traffic(bool on) { traffic_shown = on; }
// An empty default box, whatever the view shows.
GeoBox MapsApp::visible_bbox() const { return {}; }
void MapsApp::fit_view_to_points(std::span<const LatLon>) {}
void MapsApp::fit_route() {}
void MapsApp::fit_active_plan() {}
std::optional<CommandDescription> MapsApp::describe_panel_command(const PanelCommand&) const { return std::nullopt; }
void MapsApp::run_panel_command(const PanelCommand&, kavra_ui::app::State&) {}
std::vector<SemanticControl> MapsApp::semantic_controls() const { return {}; }

}  // namespace maps::app

namespace maps::app {

// No event is taken by the offline panel.
bool MapsApp::offline_panel_event(const kavra_ui::input::Event&, const kavra_ui::input::EventContext&) {
  return false;
}
void MapsApp::run_offline_action(const OfflineHitKind&, kavra_ui::app::State&) {}
void MapsApp::draw_offline_panel(kavra_ui::app::DrawContext&) {}

}  // namespace maps::app

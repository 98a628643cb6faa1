/*
 * Turns launch arguments into the application object and describes the program to the toolkit's
 * launcher. app_from_launch_args picks the empty or sample base first. It then applies
 * --nav-closed, the --panel option and the scenario flags in the table's order, so a later step
 * can overwrite what an earlier one set. maps_launch_spec puts the factories, the shot renderer
 * and the other callbacks into one LaunchSpec.
 */
#include "app/launch/launch_spec.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "app/desktop/resource_surface.h"
#include "app/launch/icon.h"
#include "app/launch/scenarios.h"
#include "app/launch/shot.h"
#include "kavra_ui/persist/persist.h"

namespace maps::app {

namespace {

// Pairs one scenario flag with the function that writes its state into the application.
struct ScenarioFlag {
  std::string_view flag;
  void (*apply)(MapsApp&);
};

// Applied in this order when present; "--error" comes last so that its status text wins.
constexpr std::array<ScenarioFlag, 9> kScenarioFlags{{
    {"--edit-from", scenario_edit_origin},
    {"--transit-arrive", scenario_arrive_by},
    {"--search", scenario_search},
    {"--pois", scenario_poi_details},
    {"--traffic", scenario_traffic},
    {"--offline", scenario_offline_panel},
    {"--menu", scenario_context_menu},
    {"--attribution", scenario_attribution},
    {"--error", scenario_error_banner},
}};

// Lowers only A–Z. Every other byte, including the bytes of non-ASCII UTF-8 text, passes through
// unchanged.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return out;
}

// Unknown values are ignored and leave the base's panel as it is. "transit" opens Directions and
// also switches to transit mode, which drops any route.
void apply_panel_option(MapsApp& app, std::string_view value) {
  const auto panel = ascii_lower(trim_unicode(value));
  if (panel == "explore") {
    app.model.panel = PanelMode::Explore;
  } else if (panel == "directions") {
    app.model.panel = PanelMode::Directions;
  } else if (panel == "transit") {
    app.model.panel = PanelMode::Directions;
    scenario_transit_mode(app, TravelMode::Transit);
  }
}

}  // namespace

MapsApp app_from_launch_args(const kavra_ui::launch::LaunchArgs& args) {
  // "--empty" chooses the base; every other flag only changes that base.
  auto app = args.has("--empty") ? empty_scenario_app() : sample_scenario_app();
  if (args.has("--nav-closed")) app.map_navigation_open = false;
  if (const auto panel = args.value("--panel")) apply_panel_option(app, *panel);
  // Runs after --panel. For example, `--panel directions --search` ends in Explore, because
  // scenario_search sets that panel.
  for (const auto& [flag, apply] : kScenarioFlags) {
    if (args.has(flag)) apply(app);
  }
  return app;
}

// An ordinary run uses maps_app_new, not the scenario builds.
std::unique_ptr<kavra_ui::app::ToolkitApp> new_boxed_app() { return std::make_unique<MapsApp>(maps_app_new()); }

std::unique_ptr<kavra_ui::app::ToolkitApp> new_boxed_app_from_args(const kavra_ui::launch::LaunchArgs& args) {
  return std::make_unique<MapsApp>(app_from_launch_args(args));
}

void register_actions(kavra_ui::app::App& host) { register_maps_action_kind(host.action_registry_mut()); }

kavra_ui::launch::WindowSize default_window_size() { return {1280, 800}; }

bool launch_flag_true() { return true; }

kavra_ui::launch::LaunchSpec maps_launch_spec() {
  kavra_ui::launch::LaunchSpec spec;
  spec.app_id = "so.kavra.maps";
  // app_from_launch_args does not read the floating-navigation flags listed here; shot mode reads
  // them through floating_navigation_state.
  spec.flags = {"--nav-closed",
                "--empty",
                "--edit-from",
                "--transit-arrive",
                "--search",
                "--pois",
                "--traffic",
                "--offline",
                "--menu",
                "--attribution",
                "--error",
                "--floating-navigation",
                "--floating-navigation-attached",
                "--floating-navigation-hover",
                "--floating-navigation-returning",
                "--floating-navigation-returned"};
  // "--panel" takes a value; the flags above are plain switches.
  spec.options = {"--panel"};
  spec.new_app = new_boxed_app;
  spec.new_app_from_args = new_boxed_app_from_args;
  spec.render_shot = render_shot;
  spec.register_actions = register_actions;
  spec.default_window_size = default_window_size;
  spec.offer_to_shell = launch_flag_true;
  spec.open_document = kavra_ui::persist::open_with_notice;
  spec.paint_icon = paint_app_icon;
  spec.resizable = true;
  spec.start_maximized = false;
  spec.follow_desktop_theme = true;
  spec.high_dpi = true;
  return spec;
}

}  // namespace maps::app

// What each pressable part of the panels is called and does.
#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "app/object/maps_app.h"
#include "app/panels/labels.h"
#include "kavra_ui/a11y/access_node.h"

namespace maps::app {

namespace {

namespace role = kavra_ui::a11y::role;
namespace pc = panel_command;
namespace st = search_target;

// Upper bound, in minutes, for the transit time offset; ShiftTime clamps the shifted offset into
// 0..this.
constexpr std::int64_t kMaxTimeOffsetMin = 1440;

// Lowers byte by byte; the unsigned char cast keeps std::tolower defined for bytes above 127. Used
// to build ids such as "maps.mode:" followed by the lowered travel mode label.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// A plain button description: role button and no on/off state.
CommandDescription button(std::string label, std::string id) {
  return {.label = std::move(label), .id = std::move(id), .role = role::button, .state = std::nullopt};
}

// A description whose role is passed in (toggle or radio button) and whose state reports on/off,
// such as the checked radio of a group or a pressed toggle.
CommandDescription with_state(std::string label, std::string id, std::uint8_t kind, bool on) {
  return {.label = std::move(label), .id = std::move(id), .role = kind, .state = on};
}

}  // namespace

// Maps each panel command to the label, stable id, role and state exposed as a semantic control;
// nullopt means the command gets no control. Every alternative of the variant needs a branch,
// since the final static_assert fails to compile otherwise.
std::optional<CommandDescription> MapsApp::describe_panel_command(const PanelCommand& command) const {
  using Described = std::optional<CommandDescription>;
  const auto search = [&](const SearchTarget& target) -> Described {
    return std::visit(
        [&](const auto& t) -> Described {
          using T = std::decay_t<decltype(t)>;
          if constexpr (std::is_same_v<T, st::Field>) {
            return CommandDescription{
                .label = "Search places", .id = "maps.search", .role = role::search_field, .state = std::nullopt};
          } else if constexpr (std::is_same_v<T, st::Clear>) {
            return button("Clear search", "maps.search.clear");
          } else if constexpr (std::is_same_v<T, st::Result>) {
            // A result index past the current results still describes a control, with a one-based
            // label and the raw index in place of the place id.
            if (t.index < search_box.results.size()) {
              const Place& place = search_box.results[t.index];
              return button(fmt::format("Open {}", place.name), fmt::format("maps.search-result:{}", place.id));
            }
            return button(fmt::format("Search result {}", t.index + 1), fmt::format("maps.search-result:{}", t.index));
          } else {
            // Any other search target, such as the dropdown backdrop, has no description.
            return std::nullopt;
          }
        },
        target);
  };
  return std::visit(
      [&](const auto& c) -> Described {
        using C = std::decay_t<decltype(c)>;
        // Absorb and CloseNavigation have no description; draw_endpoint_suggestions relies on this
        // to keep them when it drops covered controls.
        if constexpr (std::is_same_v<C, pc::Absorb> || std::is_same_v<C, pc::CloseNavigation>) {
          return std::nullopt;
        } else if constexpr (std::is_same_v<C, pc::Search>) {
          return search(c.target);
        } else if constexpr (std::is_same_v<C, pc::CollapsePanel>) {
          // The label names the action a press would take, while the state reports the current
          // collapsed flag.
          return with_state(panel_collapsed ? "Expand panel" : "Collapse panel", "maps.panel-collapse",
                            role::toggle_button, panel_collapsed);
        } else if constexpr (std::is_same_v<C, pc::BackToPlaces>) {
          return button("Back to places", "maps.panel.back");
        } else if constexpr (std::is_same_v<C, pc::TravelMode>) {
          const std::string_view label = travel_mode_label(c.mode);
          // Checked when the mode equals the model's current mode, so only that mode's entry reads
          // as selected.
          return with_state(fmt::format("Travel by {}", label), fmt::format("maps.mode:{}", lower_ascii(label)),
                            role::radio_button, c.mode == model.mode);
        } else if constexpr (std::is_same_v<C, pc::OpenPlace>) {
          // If the place is not found the label falls back to a generic one, but the id still
          // carries the requested id.
          const Place* place = find_place(model, c.id);
          return button(place != nullptr ? fmt::format("Open {}", place->name) : std::string("Open place"),
                        fmt::format("maps.place:{}", c.id));
        } else if constexpr (std::is_same_v<C, pc::OpenPoi>) {
          const auto poi = std::find_if(view_pois.begin(), view_pois.end(), [&](const Poi& p) { return p.id == c.id; });
          return button(poi != view_pois.end() ? fmt::format("Open {}", poi->name) : std::string("Open nearby place"),
                        fmt::format("maps.poi:{}", c.id));
        } else if constexpr (std::is_same_v<C, pc::ClosePoi>) {
          return button("Close place details", "maps.poi.close");
        } else if constexpr (std::is_same_v<C, pc::PoiDirections>) {
          return button("Directions to this place", "maps.poi.directions");
        } else if constexpr (std::is_same_v<C, pc::Recent>) {
          return button(fmt::format("Search again for {}", c.query), fmt::format("maps.recent:{}", c.query));
        } else if constexpr (std::is_same_v<C, pc::ClearRecents>) {
          return button("Clear search history", "maps.recent.clear");
        } else if constexpr (std::is_same_v<C, pc::ToggleNavigation>) {
          return with_state(map_navigation_open ? "Close map navigation" : "Open map navigation", "maps.navigation",
                            role::toggle_button, map_navigation_open);
        } else if constexpr (std::is_same_v<C, pc::Directions>) {
          return button("Directions", "maps.directions");
        } else if constexpr (std::is_same_v<C, pc::Transit>) {
          return button("Transit", "maps.transit");
        } else if constexpr (std::is_same_v<C, pc::ToggleSaved>) {
          const Place* place = selected_place(model);
          // On only when a place is selected and that place is saved; with no selection it reads
          // as off.
          return with_state("Save or unsave place", "maps.save", role::toggle_button, place != nullptr && place->saved);
        } else if constexpr (std::is_same_v<C, pc::ClearRoute>) {
          return button("Clear route", "maps.route.clear");
        } else if constexpr (std::is_same_v<C, pc::UseLocation>) {
          return button("Use my location", "maps.location");
        } else if constexpr (std::is_same_v<C, pc::TimeMode>) {
          const bool arrive_mode = model.transit_time.mode == TransitTimeMode::Arrive;
          // The two entries form a radio pair: each is checked when its arrive flag matches the
          // model's transit time mode.
          return with_state(c.arrive ? "Arrive by" : "Leave at",
                            c.arrive ? "maps.transit-time:arrive" : "maps.transit-time:depart", role::radio_button,
                            c.arrive == arrive_mode);
        } else if constexpr (std::is_same_v<C, pc::ShiftTime>) {
          // A negative shift is labelled Earlier, zero or positive Later; the signed minutes go
          // into the id, e.g. -15 gives "maps.transit-time:delta:-15".
          return button(c.minutes < 0 ? "Earlier" : "Later", fmt::format("maps.transit-time:delta:{}", c.minutes));
        } else if constexpr (std::is_same_v<C, pc::LeaveNow>) {
          return button("Leave now", "maps.transit-time:now");
        } else if constexpr (std::is_same_v<C, pc::Journey>) {
          // Labels count from one and ids from zero; the entry matching transit_choice is checked.
          return with_state(fmt::format("Journey option {}", c.index + 1), fmt::format("maps.journey:{}", c.index),
                            role::radio_button, c.index == model.transit_choice);
        } else {
          static_assert(std::is_same_v<C, pc::Overflow>);
          return with_state("More map options", "maps.overflow", role::toggle_button, context_menu.is_open());
        }
      },
      command);
}

// Performs the command pressed in a panel; state is passed on to dispatch_action and to the
// helpers that take it.
void MapsApp::run_panel_command(const PanelCommand& command, kavra_ui::app::State& state) {
  // Every transit time change goes through here, so the model update is always followed by a
  // transit replan.
  const auto set_time = [&](TransitTime value) {
    dispatch_action(state, SetTransitTime{value});
    replan_transit();
  };
  const auto run_search = [&](const SearchTarget& target) {
    if (std::holds_alternative<st::Field>(target)) {
      search_box.open = true;
    } else if (std::holds_alternative<st::Clear>(target)) {
      // Clearing empties the box's results and also the model's query and results.
      clear_search_results(search_box);
      model.query.clear();
      model.results.clear();
    } else if (const auto* result = std::get_if<st::Result>(&target)) {
      // An out-of-range index does nothing.
      if (result->index >= search_box.results.size()) return;
      // Copied rather than referenced, so it stays valid whatever the following calls do to
      // search_box.results.
      const Place place = search_box.results[result->index];
      close_search_dropdown(search_box);
      // The place is upserted into the model before the search is committed under its name and the
      // place is selected.
      dispatch_action(state, UpsertPlaces{{place}});
      model.query = place.name;
      dispatch_action(state, CommitSearch{place.name});
      select_place(place.id);
    }
  };
  std::visit(
      [&](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, pc::Absorb>) {
        } else if constexpr (std::is_same_v<C, pc::Search>) {
          run_search(c.target);
        } else if constexpr (std::is_same_v<C, pc::CollapsePanel>) {
          panel_collapsed = !panel_collapsed;
        } else if constexpr (std::is_same_v<C, pc::BackToPlaces>) {
          // Returns to the explore panel, ends any endpoint edit and scrolls the panel back to the
          // top.
          model.panel = PanelMode::Explore;
          end_endpoint_edit(endpoint_editor);
          panel_scroll = 0.0;
        } else if constexpr (std::is_same_v<C, pc::TravelMode>) {
          // Pressing the already active mode does nothing; otherwise the panel switches to
          // Directions and plans in that mode.
          if (c.mode == model.mode) return;
          model.panel = PanelMode::Directions;
          plan_in_mode(state, c.mode);
        } else if constexpr (std::is_same_v<C, pc::OpenPlace>) {
          select_place(c.id);
        } else if constexpr (std::is_same_v<C, pc::OpenPoi>) {
          const auto poi = std::find_if(view_pois.begin(), view_pois.end(), [&](const Poi& p) { return p.id == c.id; });
          // A point no longer in view_pois is ignored; otherwise the map is centred on it and its
          // card opened.
          if (poi == view_pois.end()) return;
          model.center = LatLon{poi->lat, poi->lon};
          opened_poi = c.id;
          map_navigation_open = true;
        } else if constexpr (std::is_same_v<C, pc::ClosePoi>) {
          opened_poi.reset();
        } else if constexpr (std::is_same_v<C, pc::PoiDirections>) {
          directions_to_poi();
        } else if constexpr (std::is_same_v<C, pc::Recent>) {
          model.query = c.query;
          submit_search(&state);
        } else if constexpr (std::is_same_v<C, pc::ClearRecents>) {
          dispatch_action(state, maps::ClearRecents{});
        } else if constexpr (std::is_same_v<C, pc::ToggleNavigation>) {
          map_navigation_open = !map_navigation_open;
        } else if constexpr (std::is_same_v<C, pc::CloseNavigation>) {
          map_navigation_open = false;
        } else if constexpr (std::is_same_v<C, pc::Directions>) {
          replan();
        } else if constexpr (std::is_same_v<C, pc::Transit>) {
          transit_to_selected(state);
        } else if constexpr (std::is_same_v<C, pc::ToggleSaved>) {
          toggle_selected_saved(state);
        } else if constexpr (std::is_same_v<C, pc::ClearRoute>) {
          end_navigation(state);
        } else if constexpr (std::is_same_v<C, pc::UseLocation>) {
          start_locate();
        } else if constexpr (std::is_same_v<C, pc::TimeMode>) {
          // Switching between Leave at and Arrive by keeps the current offset.
          set_time({c.arrive ? TransitTimeMode::Arrive : TransitTimeMode::Depart, model.transit_time.offset_min});
        } else if constexpr (std::is_same_v<C, pc::ShiftTime>) {
          // Added in 64 bits so the sum cannot overflow before clamping to 0..kMaxTimeOffsetMin;
          // e.g. offset 10 and a shift of -15 gives -5, stored as 0.
          const std::int64_t shifted = std::int64_t{model.transit_time.offset_min} + c.minutes;
          set_time({model.transit_time.mode,
                    static_cast<std::int32_t>(std::clamp<std::int64_t>(shifted, 0, kMaxTimeOffsetMin))});
        } else if constexpr (std::is_same_v<C, pc::LeaveNow>) {
          // Resets to departing with a zero offset.
          set_time({TransitTimeMode::Depart, 0});
        } else if constexpr (std::is_same_v<C, pc::Journey>) {
          model.transit_choice = c.index;
          // Choosing a journey refits the map to the chosen plan.
          fit_active_plan();
        } else {
          static_assert(std::is_same_v<C, pc::Overflow>);
          // Overflow toggles: a press while the context menu is open only closes it.
          if (context_menu.is_open()) {
            context_menu.close();
            return;
          }
          open_overflow_menu();
        }
      },
      command);
}

}  // namespace maps::app

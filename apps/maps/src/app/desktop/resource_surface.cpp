/*
 * Builds the resources the shell browses: the workspace tree made from the model stored in the
 * document, plus the live search results and nearby points of interest. Actions come in two sorts:
 * document changes encoded as maps actions with the document contract, and application actions
 * with a JSON string payload that MapsApp::handle_action runs. list_resources and resolve_resource
 * are the entry points; they build or find resources first, then call resource_actions to attach
 * the application actions, checking against the live app state.
 */
#include "app/desktop/resource_surface.h"

#include <fmt/format.h>
#include <algorithm>

#include "app/object/maps_app.h"
#include "app/panels/labels.h"
#include "app/update/dispatch.h"
#include "doc/actions.h"
#include "doc/model_store.h"

namespace maps::app {

namespace {

using kavra_actions::resource::ActionContract;
using kavra_actions::resource::UnavailableReason;

// Each listed item's id is its prefix followed by the model id, e.g. maps.place: plus 42; id_after
// strips the prefix to get the model id back.
constexpr std::string_view kWorkspaceId = "maps.workspace";
constexpr std::string_view kPlacePrefix = "maps.place:";
constexpr std::string_view kSearchResultPrefix = "maps.search-result:";
constexpr std::string_view kPoiPrefix = "maps.poi:";
constexpr std::string_view kSearchHistoryPrefix = "maps.search-history:";
constexpr std::string_view kRegionPrefix = "maps.region:";
constexpr std::string_view kRouteId = "maps.route:active";
constexpr std::string_view kTransitId = "maps.transit:active";
constexpr std::string_view kPlanSettingsId = "maps.plan-settings";
// Plan-settings time shifts move by 15 minutes, with the offset kept between 0 and 1440.
constexpr std::int32_t kTimeStepMin = 15;
constexpr std::int32_t kMaxTimeOffsetMin = 1440;

// The id and kind are both the workspace id; resource_actions matches on the kind to add locate
// and traffic.
Resource bare_workspace() { return Resource(std::string(kWorkspaceId), std::string(kWorkspaceId), "Maps"); }

// An application action whose payload is `text` as a JSON string; none when it cannot be
// encoded, in which case the action is left out.
std::optional<ActionSpec> app_action_spec(std::string id, std::string label, std::string kind, std::string_view text,
                                          ActionContract contract) {
  auto encoded = encode_typed_action(kind, text);
  if (!encoded) return std::nullopt;
  return ActionSpec::fixed(std::move(id), std::move(label), std::move(*encoded)).with_contract(std::move(contract));
}

void add_app_action(Resource& resource, std::optional<ActionSpec> spec) {
  if (spec) resource.actions.push_back(std::move(*spec));
}

void prepend_app_action(Resource& resource, std::optional<ActionSpec> spec) {
  if (spec) resource.actions.insert(resource.actions.begin(), std::move(*spec));
}

// The typed text is trimmed before encoding; if encoding fails the action still goes out as
// maps.search with an empty payload instead of an error.
ActionSpec search_spec() {
  return ActionSpec::with_text_parameter(
      "search", "Search maps", "maps.search", {"value", "Place, address, or category", "e.g. museum near me"},
      [](std::string text) -> std::expected<EncodedAction, kavra_actions::action::ActionError> {
        auto encoded = encode_typed_action("maps.search", trim_unicode(text));
        if (!encoded) return EncodedAction{"maps.search", {}};
        return encoded;
      });
}

// Reports the same two conditions, in the same order, that make handle_action_in_context refuse a
// plain locate.
std::optional<UnavailableReason> locate_unavailable(const MapsApp& app) {
  if (!app.live_services) {
    return UnavailableReason{"location_service_offline", "The location service is unavailable in this session"};
  }
  if (app.location_rx) return UnavailableReason{"request_in_progress", "A location request is already in progress"};
  return std::nullopt;
}

ActionContract locate_contract(const MapsApp& app) {
  // Its result arrives later, as an invocation the shell collects.
  return ActionContract::plain().with_deferred(true).with_unavailable(locate_unavailable(app));
}

// Gives the part after the prefix, e.g. maps.region:7 with prefix maps.region: gives 7; a uri that
// is exactly the prefix gives an empty id, not none.
std::optional<std::string_view> id_after(std::string_view uri, std::string_view prefix) {
  if (!uri.starts_with(prefix)) return std::nullopt;
  return uri.substr(prefix.size());
}

// Lowers ASCII letters only and leaves every other byte alone, e.g. a label Car gives car,
// producing the id travel-mode-car.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return out;
}

// The new offset is computed when the resource is built and the mode is kept, e.g. 1430 plus 15
// clamps to 1440 and 10 minus 15 clamps to 0.
SetTransitTime shifted_time(const TransitTime& time, std::int32_t minutes) {
  return {TransitTime{time.mode, std::clamp(time.offset_min + minutes, 0, kMaxTimeOffsetMin)}};
}

// The actions are Clear offline areas when regions exist, then search, then Clear search history
// when recents exist. The children are at most 12 recents from the front, at most 12 saved places,
// the route, the transit options, at most 12 regions, and plan settings always last.
Resource workspace_of(const MapModel& model) {
  auto workspace = bare_workspace();
  if (!model.regions.empty()) {
    workspace.actions.push_back(maps_action_spec("clear-regions", "Clear offline areas", ClearRegions{}));
  }
  workspace.actions.push_back(search_spec());
  if (!model.recents.empty()) {
    workspace.actions.push_back(maps_action_spec("clear-search-history", "Clear search history", ClearRecents{}));
  }
  const auto recents = std::min(model.recents.size(), kListedPerKind);
  for (std::size_t i = 0; i < recents; ++i) workspace.children.push_back(search_history_resource(model.recents[i]));
  std::size_t saved = 0;
  for (const auto& place : model.places) {
    // The count is checked before the saved flag, so unsaved places are skipped without counting
    // and the loop stops at the twelfth saved one.
    if (saved == kListedPerKind) break;
    if (!place.saved) continue;
    workspace.children.push_back(saved_place_resource(place));
    ++saved;
  }
  if (model.route) workspace.children.push_back(active_route_resource(model));
  if (!model.transit.empty()) workspace.children.push_back(active_transit_resource(model));
  const auto regions = std::min(model.regions.size(), kListedPerKind);
  for (std::size_t i = 0; i < regions; ++i) workspace.children.push_back(region_resource(model.regions[i]));
  workspace.children.push_back(plan_settings_resource(model));
  return workspace;
}

// Fixed ids are tried first, then the prefixes. A prefixed id resolves only while its item is
// still in the model, and a place must also be saved, so an unsaved place's uri gives none. Search
// results and POIs are not resolved here.
std::optional<Resource> resolve_in_model(const MapModel& model, std::string_view uri) {
  if (uri == kWorkspaceId) return workspace_of(model);
  if (uri == kRouteId) return model.route ? std::optional(active_route_resource(model)) : std::nullopt;
  if (uri == kTransitId) return model.transit.empty() ? std::nullopt : std::optional(active_transit_resource(model));
  if (uri == kPlanSettingsId) return plan_settings_resource(model);
  if (const auto text = id_after(uri, kSearchHistoryPrefix)) {
    if (std::ranges::find(model.recents, *text) != model.recents.end()) return search_history_resource(*text);
    return std::nullopt;
  }
  if (const auto id = id_after(uri, kPlacePrefix)) {
    const auto place = std::ranges::find_if(model.places, [&](const Place& p) { return p.saved && p.id == *id; });
    if (place != model.places.end()) return saved_place_resource(*place);
    return std::nullopt;
  }
  if (const auto id = id_after(uri, kRegionPrefix)) {
    const auto region = std::ranges::find(model.regions, *id, &DownloadedRegion::id);
    if (region != model.regions.end()) return region_resource(*region);
  }
  return std::nullopt;
}

}  // namespace

// Loads the model from the document on every call rather than using the app's in-memory copy.
std::vector<Resource> workspace_resource(const kavra_ui::app::State& state) {
  const auto model = load_model(state.document());
  if (!model) return {};
  std::vector<Resource> out;
  out.push_back(workspace_of(*model));
  return out;
}

std::optional<Resource> resolve_workspace_resource(const kavra_ui::app::State& state, std::string_view uri) {
  const auto model = load_model(state.document());
  if (!model) return std::nullopt;
  return resolve_in_model(*model, uri);
}

Resource active_route_resource(const MapModel& model) {
  const auto dest = trim_unicode(model.dest_name);
  // The destination name is trimmed first; a blank one gives the name Active route.
  auto name = dest.empty() ? std::string("Active route") : fmt::format("Route to {}", dest);
  return Resource(std::string(kRouteId), "maps.route", std::move(name))
      .with_action(maps_action_spec("clear", "Clear route", ClearRoute{}));
}

Resource active_transit_resource(const MapModel& model) {
  return Resource(std::string(kTransitId), "maps.transit", fmt::format("{} transit option(s)", model.transit.size()))
      .with_action(maps_action_spec("clear", "Clear transit options", ClearTransit{}));
}

Resource plan_settings_resource(const MapModel& model) {
  auto resource = Resource(std::string(kPlanSettingsId), "maps.plan-settings", "Route planning settings");
  // Offers one action per travel mode, four in all, then earlier, now and later; now sets
  // departure with a zero offset whatever the current time.
  for (const auto mode : {TravelMode::Car, TravelMode::Transit, TravelMode::Bike, TravelMode::Foot}) {
    const auto label = travel_mode_label(mode);
    resource.actions.push_back(maps_action_spec(fmt::format("travel-mode-{}", ascii_lower(label)),
                                                fmt::format("Travel by {}", label), SetTravelMode{mode}));
  }
  resource.actions.push_back(maps_action_spec("travel-time-earlier", "Plan 15 minutes earlier",
                                              shifted_time(model.transit_time, -kTimeStepMin)));
  resource.actions.push_back(
      maps_action_spec("travel-time-now", "Leave now", SetTransitTime{TransitTime{TransitTimeMode::Depart, 0}}));
  resource.actions.push_back(
      maps_action_spec("travel-time-later", "Plan 15 minutes later", shifted_time(model.transit_time, kTimeStepMin)));
  return resource;
}

Resource region_resource(const DownloadedRegion& region) {
  // The name shows the region's zoom range from z0 to z1.
  return Resource(fmt::format("{}{}", kRegionPrefix, region.id), "maps.region",
                  fmt::format("{} · z{}–{}", region.name, region.z0, region.z1))
      .with_action(maps_action_spec("delete", "Delete region", DeleteRegion{region.id}));
}

Resource saved_place_resource(const Place& place) {
  return Resource(fmt::format("{}{}", kPlacePrefix, place.id), "maps.place", place.name)
      .with_action(maps_action_spec("unsave", "Remove from saved", SetPlaceSaved{place.id, false}));
}

Resource search_history_resource(std::string_view text) {
  auto resource = Resource(fmt::format("{}{}", kSearchHistoryPrefix, text), "maps.search-history", std::string(text));
  // The search text itself is the payload, so the action runs maps.search again with the same
  // text.
  add_app_action(resource,
                 app_action_spec("search-again", "Search again", "maps.search", text, ActionContract::plain()));
  return resource;
}

std::vector<Resource> search_result_resources(std::span<const Place> places, std::size_t n) {
  std::vector<Resource> out;
  // Takes the first n entries, or all of them when there are fewer; the same holds for
  // poi_resources.
  for (const auto& place : places.first(std::min(n, places.size()))) {
    out.emplace_back(fmt::format("{}{}", kSearchResultPrefix, place.id), "maps.search-result", place.name);
  }
  return out;
}

std::vector<Resource> poi_resources(std::span<const Poi> pois, std::size_t n) {
  std::vector<Resource> out;
  for (const auto& poi : pois.first(std::min(n, pois.size()))) {
    out.emplace_back(fmt::format("{}{}", kPoiPrefix, poi.id), "maps.poi", poi.name);
  }
  return out;
}

// Matches on the resource's kind and then recurses into children. Place and POI actions are added
// only while the id is found in the live model or in view_pois, the same checks handle_action
// makes when they are invoked. The traffic label follows the current traffic_shown.
void resource_actions(const MapsApp& app, Resource& resource) {
  const auto plain = ActionContract::plain();
  if (resource.kind == kWorkspaceId) {
    add_app_action(resource, app_action_spec("locate", "Use my location", "maps.locate", "", locate_contract(app)));
    add_app_action(resource, app_action_spec("toggle-traffic", app.traffic_shown ? "Hide traffic" : "Show traffic",
                                             "maps.toggle-traffic", "", plain));
  } else if (resource.kind == "maps.place" || resource.kind == "maps.search-result") {
    const bool is_place = resource.kind == "maps.place";
    const auto id = id_after(resource.id, is_place ? kPlacePrefix : kSearchResultPrefix);
    // find_place looks in app.model, the live copy, so a place in the stored document but no
    // longer in the app gets no actions.
    if (id && find_place(app.model, *id)) {
      // Each prepend goes to the front: open goes in first, then directions, so a saved place ends
      // up with Get directions, Open place, then Remove from saved.
      if (is_place) prepend_app_action(resource, app_action_spec("open", "Open place", "maps.open-place", *id, plain));
      prepend_app_action(resource, app_action_spec("directions", "Get directions", "maps.directions", *id, plain));
    }
  } else if (resource.kind == "maps.poi") {
    const auto id = id_after(resource.id, kPoiPrefix);
    if (id && std::ranges::find(app.view_pois, *id, &Poi::id) != app.view_pois.end()) {
      add_app_action(resource, app_action_spec("open", "Open place", "maps.open-poi", *id, plain));
      add_app_action(resource, app_action_spec("directions", "Get directions", "maps.directions-poi", *id, plain));
    }
  }
  for (auto& child : resource.children) resource_actions(app, child);
}

ActionSpec maps_action_spec(std::string id, std::string label, const MapsAction& action) {
  // Removing offline regions passes 2 to the document contract and every other action passes 1.
  const bool removes = std::holds_alternative<DeleteRegion>(action) || std::holds_alternative<ClearRegions>(action);
  return ActionSpec::fixed(std::move(id), std::move(label), encode_maps_action(action))
      .with_contract(ActionContract::document("maps", "workspace", removes ? 2 : 1));
}

EncodedAction encode_maps_action(const MapsAction& action) {
  // A write failure gives an empty payload under the same kind instead of an error.
  return encode_typed_action(kMapsActionKind, action).value_or(EncodedAction{std::string(kMapsActionKind), {}});
}

void register_maps_action_kind(kavra_actions::registry::Registry& registry) {
  registry.register_decoder(std::string(kMapsActionKind), decode_maps_action(std::string(kMapsActionKind)));
}

// Uses the stored workspace, or a bare one when the document has no model. It then adds at most 12
// search results and 12 nearby POIs from the live app, and finally attaches application actions to
// every resource and its children.
std::vector<Resource> MapsApp::list_resources(kavra_ui::app::State& state) {
  auto out = workspace_resource(state);
  if (out.empty()) out.push_back(bare_workspace());
  for (auto& entry : search_result_resources(model.results, kListedPerKind)) out.push_back(std::move(entry));
  for (auto& entry : poi_resources(nearby_pois(), kListedPerKind)) out.push_back(std::move(entry));
  for (auto& resource : out) resource_actions(*this, resource);
  return out;
}

// The stored model is tried first and the bare workspace is the fallback for its id. Search
// results and POIs are then looked up in live app state, and whatever is found gets its
// application actions.
std::optional<Resource> MapsApp::resolve_resource(kavra_ui::app::State& state, std::string_view uri) {
  auto found = resolve_workspace_resource(state, uri);
  if (!found && uri == kWorkspaceId) found = bare_workspace();
  if (!found) {
    if (const auto id = id_after(uri, kSearchResultPrefix)) {
      const auto place = std::ranges::find(model.results, *id, &Place::id);
      if (place != model.results.end()) found = Resource(std::string(uri), "maps.search-result", place->name);
    } else if (const auto poi_id = id_after(uri, kPoiPrefix)) {
      const auto poi = std::ranges::find(view_pois, *poi_id, &Poi::id);
      if (poi != view_pois.end()) found = Resource(std::string(uri), "maps.poi", poi->name);
    }
  }
  if (found) resource_actions(*this, *found);
  return found;
}

}  // namespace maps::app

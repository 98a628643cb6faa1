#pragma once
// What the desktop shell can browse and act on without the window: the workspace tree that
// mirrors the stored model, the current search results and the nearby points of interest,
// each with the action specifications the shell can show and invoke.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kavra_actions/registry.h"
#include "kavra_actions/resource.h"
#include "kavra_ui/app/state.h"
#include "model/maps_action.h"
#include "model/model.h"
#include "net/service_records.h"

namespace maps::app {

class MapsApp;

using kavra_actions::action::EncodedAction;
using kavra_actions::resource::ActionSpec;
using kavra_actions::resource::Resource;

// Entries of each list kind a listing shows at most.
inline constexpr std::size_t kListedPerKind = 12;

// The workspace with its children, as a list of one; empty when the document holds no model.
std::vector<Resource> workspace_resource(const kavra_ui::app::State& state);
// The part of resolving that answers from the stored model; none when the document holds none.
std::optional<Resource> resolve_workspace_resource(const kavra_ui::app::State& state, std::string_view uri);

Resource active_route_resource(const MapModel& model);
Resource active_transit_resource(const MapModel& model);
Resource plan_settings_resource(const MapModel& model);
Resource region_resource(const DownloadedRegion& region);
Resource saved_place_resource(const Place& place);
Resource search_history_resource(std::string_view text);
std::vector<Resource> search_result_resources(std::span<const Place> places, std::size_t n);
std::vector<Resource> poi_resources(std::span<const Poi> pois, std::size_t n);

// Adds the actions that the application handles itself, to the resource and all its children.
void resource_actions(const MapsApp& app, Resource& resource);

// A fixed document change with the document contract.
ActionSpec maps_action_spec(std::string id, std::string label, const MapsAction& action);
// Kind "maps.action" with the action's compact JSON; an empty payload when it cannot be written.
EncodedAction encode_maps_action(const MapsAction& action);
void register_maps_action_kind(kavra_actions::registry::Registry& registry);

}  // namespace maps::app

/*
 * Converts between `MapModel` and the document in both directions. Loading reads the root under
 * `kRootKey`, and falls back to the older whole-model JSON text when that root is missing. Saving
 * writes each field listed in `kStoredMembers` through the `write_stored` overload that matches
 * the member's type, then writes the route and transit plan JSON. A readable plan takes precedence
 * over the structured keys and hands its endpoints to `load_settings`, so the route and transit
 * must be loaded before the settings. `sync_from_document` runs a full load and moves only the
 * stored members into the live model.
 */
#include "doc/model_store.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include "doc/entries.h"
#include "doc/enum_keys.h"
#include "doc/model_parts.h"
#include "doc/recents.h"
#include "doc/stored_fields.h"
#include "model/json_forms.h"

namespace maps {

namespace {

// Copies the coordinates but moves the two names out of the plan. The caller then moves the route
// or journeys out as well, so the plan is left spent.
template <class Plan>
PlanEndpoints endpoints_of(Plan& plan) {
  return {plan.origin, std::move(plan.origin_name), plan.dest, std::move(plan.dest_name)};
}

}  // namespace

// Gives nothing when there is no "maps" text object or its text cannot be read; otherwise it
// returns whatever the JSON parse of that text gives.
std::optional<MapModel> load_legacy(const kdoc::Document& doc) {
  const auto text_object = get_object(doc, kdoc::ROOT, "maps", kdoc::ObjKind::Text);
  if (!text_object) return std::nullopt;
  const auto text = doc.text(*text_object);
  if (!text) return std::nullopt;
  return try_from_json_text<MapModel>(*text);
}

namespace {

// The sort is stable, so entries with equal ids keep the order in which `read_live_entries`
// returned them.
template <class T>
void sort_by_id(std::vector<T>& items) {
  std::stable_sort(items.begin(), items.end(), [](const T& a, const T& b) { return a.id < b.id; });
}

// Wraps the two-argument record reader in the three-argument callback that `read_live_entries`
// expects, dropping the entry key, then orders the records by id.
template <class T, class Read>
std::vector<T> read_keyed(const kdoc::Document& doc, kdoc::ObjId root, std::string_view collection, Read read) {
  auto items =
      read_live_entries(doc, root, collection,
                        [&](const kdoc::Document& d, kdoc::ObjId entry, std::string_view) { return read(d, entry); });
  sort_by_id(items);
  return items;
}

}  // namespace

// The plans are read before the structured keys they take precedence over, so that a plan in
// force spares reading the structure it hides.
std::optional<Route> load_route(const kdoc::Document& doc, kdoc::ObjId root, std::optional<PlanEndpoints>& endpoints) {
  // There are three cases. A `NoPlan` means no route, even when a structured "route" exists. A
  // `RoutePlan` gives its route and fills `endpoints`. With no readable plan, the structured keys
  // are read instead.
  auto plan = read_plan_json(doc, root, "route_plan");
  if (plan && std::holds_alternative<NoPlan>(*plan)) return std::nullopt;
  if (auto* route_plan = plan ? std::get_if<RoutePlan>(&*plan) : nullptr) {
    endpoints = endpoints_of(*route_plan);
    return std::move(route_plan->route);
  }
  // A set "route_deleted" flag hides any structured route still stored under "route".
  if (flag_is_true(doc, root, "route_deleted")) return std::nullopt;
  const auto route = get_map(doc, root, "route");
  return route ? read_route(doc, *route) : std::nullopt;
}

std::vector<TransitJourney> load_transit(const kdoc::Document& doc, kdoc::ObjId root,
                                         std::optional<PlanEndpoints>& endpoints) {
  auto plan = read_plan_json(doc, root, "transit_plan");
  if (plan && std::holds_alternative<NoPlan>(*plan)) return {};
  if (auto* transit_plan = plan ? std::get_if<TransitPlan>(&*plan) : nullptr) {
    endpoints = endpoints_of(*transit_plan);
    return std::move(transit_plan->transit);
  }
  // As with the route, the deleted flag wins over any journeys still stored under "transit".
  // Otherwise every element of that list is read as a journey.
  if (flag_is_true(doc, root, "transit_deleted")) return {};
  return read_list(doc, root, "transit", map_element(read_journey));
}

namespace {

// The JSON under "transit_time" wins when it parses. Otherwise the structured keys are used: any
// mode other than "arrive", including a missing one, means Depart, and a missing offset is 0.
TransitTime load_transit_time(const kdoc::Document& doc, kdoc::ObjId root) {
  if (const auto json = get_text(doc, root, "transit_time")) {
    if (auto value = try_from_json_text<TransitTime>(*json)) return *value;
  }
  const auto mode = get_text(doc, root, "transit_time_mode");
  const auto offset = get_transit_time_offset(doc, root, "transit_time_offset").value_or(0);
  // The offset goes through `uint32_t` before `int32_t`, so only its low 32 bits count. For
  // example, a stored 0xFFFFFFFF becomes -1.
  return TransitTime{mode == "arrive" ? TransitTimeMode::Arrive : TransitTimeMode::Depart,
                     static_cast<std::int32_t>(static_cast<std::uint32_t>(offset))};
}

}  // namespace

void load_settings(const kdoc::Document& doc, kdoc::ObjId root, const std::optional<PlanEndpoints>& route_endpoints,
                   const std::optional<PlanEndpoints>& transit_endpoints, MapModel& model) {
  const auto mode = get_text(doc, root, "mode");
  // A missing or unrecognised mode key falls back to `TravelMode::Car`.
  model.mode = (mode ? parse_travel_mode_key(*mode) : std::nullopt).value_or(TravelMode::Car);

  // The plan of the current mode brings its endpoints; without one the structured keys stay.
  const auto& endpoints = model.mode == TravelMode::Transit ? transit_endpoints : route_endpoints;
  if (endpoints) {
    model.origin = endpoints->origin;
    model.origin_name = endpoints->origin_name;
    model.dest = endpoints->dest;
    model.dest_name = endpoints->dest_name;
  } else {
    model.origin = get_latlon(doc, root, "origin");
    model.origin_name = get_text(doc, root, "origin_name").value_or("Map centre");
    model.dest = get_latlon(doc, root, "dest");
    model.dest_name = get_text(doc, root, "dest_name").value_or("");
  }
  model.transit_time = load_transit_time(doc, root);
}

std::vector<Place> load_places(const kdoc::Document& doc, kdoc::ObjId root) {
  return read_keyed<Place>(doc, root, kPlacesKey, read_place);
}

std::vector<DownloadedRegion> load_regions(const kdoc::Document& doc, kdoc::ObjId root) {
  return read_keyed<DownloadedRegion>(doc, root, kRegionsKey, read_region);
}

namespace {

// Writes each item under its id as the entry key, then marks every other entry in the collection
// deleted. If two items share an id, the later one is written last.
template <class T, class WriteFields>
void save_keyed(kdoc::Document& doc, kdoc::ObjId root, std::string_view collection, const std::vector<T>& items,
                WriteFields write_fields) {
  const kdoc::ObjId entries = ensure_map(doc, root, collection);
  std::set<std::string_view, std::less<>> ids;
  for (const T& item : items) {
    write_entry(doc, entries, item.id, item, write_fields);
    ids.insert(item.id);
  }
  mark_deleted_except(doc, entries, [&](std::string_view key) { return ids.contains(key); });
}

// The writer of each stored field, by its type, under its key in the model's root. The
// recents, the route and the journeys are written under their keys by their own writers.
void write_stored(kdoc::Document& doc, kdoc::ObjId root, std::string_view key, const std::vector<Place>& places) {
  save_keyed(doc, root, key, places, write_place_fields);
}
void write_stored(kdoc::Document& doc, kdoc::ObjId root, std::string_view key,
                  const std::vector<DownloadedRegion>& regions) {
  save_keyed(doc, root, key, regions, write_region_fields);
}
void write_stored(kdoc::Document& doc, kdoc::ObjId root, std::string_view, const std::vector<std::string>& recents) {
  write_recents(doc, root, recents);
}
void write_stored(kdoc::Document& doc, kdoc::ObjId root, std::string_view, const std::optional<Route>& route) {
  write_route(doc, root, route);
}
void write_stored(kdoc::Document& doc, kdoc::ObjId root, std::string_view,
                  const std::vector<TransitJourney>& transit) {
  write_transit(doc, root, transit);
}
void write_stored(kdoc::Document& doc, kdoc::ObjId root, std::string_view key, TravelMode mode) {
  put_text(doc, root, key, travel_mode_key(mode));
}
void write_stored(kdoc::Document& doc, kdoc::ObjId root, std::string_view key, const std::optional<LatLon>& pos) {
  put_opt_latlon(doc, root, key, pos);
}
void write_stored(kdoc::Document& doc, kdoc::ObjId root, std::string_view key, const std::string& text) {
  put_text(doc, root, key, text);
}
// Saved as its two structured keys; its JSON under "transit_time" is the action's to write.
void write_stored(kdoc::Document& doc, kdoc::ObjId root, std::string_view, const TransitTime& time) {
  put_text(doc, root, "transit_time_mode", enum_key(time.mode));
  put_transit_time_offset(doc, root, "transit_time_offset", time.offset_min);
}

}  // namespace

// `default_model()` supplies the fields the document does not store. The route and transit are
// loaded before `load_settings` because they fill in the endpoints it consumes.
std::optional<MapModel> load_model(const kdoc::Document& doc) {
  const auto root = get_map(doc, kdoc::ROOT, kRootKey);
  if (!root) return load_legacy(doc);

  MapModel model = default_model();
  model.places = load_places(doc, *root);
  model.recents = read_recents(doc, *root);

  std::optional<PlanEndpoints> route_endpoints;
  std::optional<PlanEndpoints> transit_endpoints;
  model.route = load_route(doc, *root, route_endpoints);
  model.transit = load_transit(doc, *root, transit_endpoints);
  load_settings(doc, *root, route_endpoints, transit_endpoints, model);
  model.regions = load_regions(doc, *root);
  return model;
}

// The stored fields are written first, in `kStoredMembers` order, and the plans last. A model
// without a route writes `NoPlan`, which `load_route` later reads as "no route" whatever the
// structured keys hold.
void save_model(kdoc::Document& doc, const MapModel& model) {
  const kdoc::ObjId root = ensure_root(doc);
  for_each_stored(
      [&](const auto& entry, StoredFields) { write_stored(doc, root, entry.key, model.*(entry.member)); });
  // Only the route plan records the travel mode alongside its endpoints.
  put_plan_json(doc, root, "route_plan",
                model.route ? ActivePlan{RoutePlan{*model.route, model.origin, model.origin_name, model.dest,
                                                   model.dest_name, model.mode}}
                            : ActivePlan{NoPlan{}});
  put_plan_json(doc, root, "transit_plan",
                model.transit.empty() ? ActivePlan{NoPlan{}}
                                      : ActivePlan{TransitPlan{model.transit, model.origin, model.origin_name,
                                                               model.dest, model.dest_name}});
}

// Each stored member is moved out of a fresh full load. Members not listed in `kStoredMembers`
// keep their live values.
bool sync_from_document(const kdoc::Document& doc, MapModel& live) {
  auto loaded = load_model(doc);
  if (!loaded) return false;
  for_each_stored([&](const auto& entry, StoredFields) { live.*(entry.member) = std::move((*loaded).*(entry.member)); });
  return true;
}

}  // namespace maps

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
#include "model/json_forms.h"

namespace maps {

namespace {

template <class Plan>
PlanEndpoints endpoints_of(Plan& plan) {
  return {plan.origin, std::move(plan.origin_name), plan.dest, std::move(plan.dest_name)};
}

}  // namespace

std::optional<MapModel> load_legacy(const kdoc::Document& doc) {
  const auto text_object = get_object(doc, kdoc::ROOT, "maps", kdoc::ObjKind::Text);
  if (!text_object) return std::nullopt;
  const auto text = doc.text(*text_object);
  if (!text) return std::nullopt;
  return try_from_json_text<MapModel>(*text);
}

namespace {

template <class T>
void sort_by_id(std::vector<T>& items) {
  std::stable_sort(items.begin(), items.end(), [](const T& a, const T& b) { return a.id < b.id; });
}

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
  auto plan = read_plan_json(doc, root, "route_plan");
  if (plan && std::holds_alternative<NoPlan>(*plan)) return std::nullopt;
  if (auto* route_plan = plan ? std::get_if<RoutePlan>(&*plan) : nullptr) {
    endpoints = endpoints_of(*route_plan);
    return std::move(route_plan->route);
  }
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
  if (flag_is_true(doc, root, "transit_deleted")) return {};
  return read_list(doc, root, "transit", map_element(read_journey));
}

namespace {

TransitTime load_transit_time(const kdoc::Document& doc, kdoc::ObjId root) {
  if (const auto json = get_text(doc, root, "transit_time")) {
    if (auto value = try_from_json_text<TransitTime>(*json)) return *value;
  }
  const auto mode = get_text(doc, root, "transit_time_mode");
  const auto offset = get_transit_time_offset(doc, root, "transit_time_offset").value_or(0);
  return TransitTime{mode == "arrive" ? TransitTimeMode::Arrive : TransitTimeMode::Depart,
                     static_cast<std::int32_t>(static_cast<std::uint32_t>(offset))};
}

}  // namespace

void load_settings(const kdoc::Document& doc, kdoc::ObjId root, const std::optional<PlanEndpoints>& route_endpoints,
                   const std::optional<PlanEndpoints>& transit_endpoints, MapModel& model) {
  const auto mode = get_text(doc, root, "mode");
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

template <class T, class IdOf, class WriteFields>
void save_keyed(kdoc::Document& doc, kdoc::ObjId root, std::string_view collection, const std::vector<T>& items,
                IdOf id_of, WriteFields write_fields) {
  const kdoc::ObjId entries = ensure_map(doc, root, collection);
  std::set<std::string_view, std::less<>> ids;
  for (const T& item : items) {
    write_entry(doc, entries, id_of(item), item, write_fields);
    ids.insert(id_of(item));
  }
  mark_deleted_except(doc, entries, [&](std::string_view key) { return ids.contains(key); });
}

}  // namespace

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

void save_model(kdoc::Document& doc, const MapModel& model) {
  const kdoc::ObjId root = ensure_root(doc);
  save_keyed(
      doc, root, kPlacesKey, model.places, [](const Place& p) -> std::string_view { return p.id; }, write_place_fields);
  write_recents(doc, root, model.recents);
  write_route(doc, root, model.route);
  write_transit(doc, root, model.transit);
  put_text(doc, root, "mode", travel_mode_key(model.mode));
  put_opt_latlon(doc, root, "origin", model.origin);
  put_text(doc, root, "origin_name", model.origin_name);
  put_opt_latlon(doc, root, "dest", model.dest);
  put_text(doc, root, "dest_name", model.dest_name);
  put_text(doc, root, "transit_time_mode", enum_key(model.transit_time.mode));
  put_transit_time_offset(doc, root, "transit_time_offset", model.transit_time.offset_min);
  save_keyed(
      doc, root, kRegionsKey, model.regions, [](const DownloadedRegion& r) -> std::string_view { return r.id; },
      write_region_fields);
  put_plan_json(doc, root, "route_plan",
                model.route ? ActivePlan{RoutePlan{*model.route, model.origin, model.origin_name, model.dest,
                                                   model.dest_name, model.mode}}
                            : ActivePlan{NoPlan{}});
  put_plan_json(doc, root, "transit_plan",
                model.transit.empty() ? ActivePlan{NoPlan{}}
                                      : ActivePlan{TransitPlan{model.transit, model.origin, model.origin_name,
                                                               model.dest, model.dest_name}});
}

bool sync_from_document(const kdoc::Document& doc, MapModel& live) {
  auto loaded = load_model(doc);
  if (!loaded) return false;
  live.places = std::move(loaded->places);
  live.recents = std::move(loaded->recents);
  live.route = std::move(loaded->route);
  live.transit = std::move(loaded->transit);
  live.mode = loaded->mode;
  live.origin = loaded->origin;
  live.origin_name = std::move(loaded->origin_name);
  live.dest = loaded->dest;
  live.dest_name = std::move(loaded->dest_name);
  live.transit_time = loaded->transit_time;
  live.regions = std::move(loaded->regions);
  return true;
}

}  // namespace maps

#include "doc/entries.h"

#include <cstdint>

#include "doc/enum_keys.h"

namespace maps {

namespace {

template <class E>
std::optional<E> get_enum(const kdoc::Document& doc, kdoc::ObjId map, std::string_view key) {
  const auto text = get_text(doc, map, key);
  return text ? parse_enum_key<E>(*text) : std::nullopt;
}

// Counts are stored as 64-bit numbers; the records keep their low bits.
std::optional<std::uint32_t> get_u32(const kdoc::Document& doc, kdoc::ObjId map, std::string_view key) {
  const auto n = get_u64(doc, map, key);
  return n ? std::optional(static_cast<std::uint32_t>(*n)) : std::nullopt;
}

std::optional<std::uint8_t> get_u8(const kdoc::Document& doc, kdoc::ObjId map, std::string_view key) {
  const auto n = get_u64(doc, map, key);
  return n ? std::optional(static_cast<std::uint8_t>(*n)) : std::nullopt;
}

template <class E>
void put_enum(kdoc::Document& doc, kdoc::ObjId map, std::string_view key, E value) {
  put_text(doc, map, key, enum_key(value));
}

void write_step(kdoc::Document& doc, kdoc::ObjId map, const RouteStep& step) {
  put_text(doc, map, "instruction", step.instruction);
  put_f64(doc, map, "distance_m", step.distance_m);
  put_enum(doc, map, "maneuver", step.maneuver);
}

void write_leg(kdoc::Document& doc, kdoc::ObjId map, const TransitLeg& leg) {
  put_enum(doc, map, "mode", leg.mode);
  put_text(doc, map, "line", leg.line);
  put_text(doc, map, "headsign", leg.headsign);
  put_text(doc, map, "from_name", leg.from_name);
  put_text(doc, map, "to_name", leg.to_name);
  put_text(doc, map, "dep", leg.dep);
  put_text(doc, map, "arr", leg.arr);
  put_text(doc, map, "agency", leg.agency);
  put_u64(doc, map, "duration_min", leg.duration_min);
  put_u64(doc, map, "num_stops", leg.num_stops);
  write_geometry(doc, map, leg.geometry);
  put_opt_text(doc, map, "color", leg.color);
  put_opt_text(doc, map, "text_color", leg.text_color);
  put_bool(doc, map, "realtime", leg.realtime);
}

void write_journey(kdoc::Document& doc, kdoc::ObjId map, const TransitJourney& journey) {
  put_text(doc, map, "dep", journey.dep);
  put_text(doc, map, "arr", journey.arr);
  put_u64(doc, map, "duration_min", journey.duration_min);
  put_u64(doc, map, "transfers", journey.transfers);
  write_list(doc, map, "legs", journey.legs, write_leg);
}

}  // namespace

std::optional<Place> read_place(const kdoc::Document& doc, kdoc::ObjId entry) {
  auto id = get_text(doc, entry, "id");
  auto name = get_text(doc, entry, "name");
  const auto category = get_enum<PlaceCategory>(doc, entry, "category");
  const auto pos = get_latlon(doc, entry, "pos");
  if (!id || !name || !category || !pos) return std::nullopt;
  return Place{std::move(*id), std::move(*name),
               *category,      get_text(doc, entry, "address").value_or(""),
               *pos,           get_bool(doc, entry, "saved").value_or(false)};
}

std::optional<DownloadedRegion> read_region(const kdoc::Document& doc, kdoc::ObjId entry) {
  auto id = get_text(doc, entry, "id");
  auto name = get_text(doc, entry, "name");
  const auto min = get_latlon(doc, entry, "min");
  const auto max = get_latlon(doc, entry, "max");
  const auto z0 = get_u8(doc, entry, "z0");
  const auto z1 = get_u8(doc, entry, "z1");
  const auto tiles = get_u32(doc, entry, "tiles");
  if (!id || !name || !min || !max || !z0 || !z1 || !tiles) return std::nullopt;
  return DownloadedRegion{std::move(*id), std::move(*name), *min, *max, *z0, *z1, *tiles};
}

std::optional<RouteStep> read_step(const kdoc::Document& doc, kdoc::ObjId step) {
  auto instruction = get_text(doc, step, "instruction");
  const auto distance = get_f64(doc, step, "distance_m");
  const auto maneuver = get_enum<Maneuver>(doc, step, "maneuver");
  if (!instruction || !distance || !maneuver) return std::nullopt;
  return RouteStep{std::move(*instruction), *distance, *maneuver};
}

std::optional<TransitLeg> read_leg(const kdoc::Document& doc, kdoc::ObjId leg) {
  const auto mode = get_enum<TransitMode>(doc, leg, "mode");
  auto line = get_text(doc, leg, "line");
  auto headsign = get_text(doc, leg, "headsign");
  auto from_name = get_text(doc, leg, "from_name");
  auto to_name = get_text(doc, leg, "to_name");
  auto dep = get_text(doc, leg, "dep");
  auto arr = get_text(doc, leg, "arr");
  const auto duration = get_u32(doc, leg, "duration_min");
  const auto stops = get_u32(doc, leg, "num_stops");
  if (!mode || !line || !headsign || !from_name || !to_name || !dep || !arr || !duration || !stops) {
    return std::nullopt;
  }
  return TransitLeg{*mode,
                    std::move(*line),
                    std::move(*headsign),
                    std::move(*from_name),
                    std::move(*to_name),
                    std::move(*dep),
                    std::move(*arr),
                    *duration,
                    *stops,
                    read_geometry(doc, leg),
                    get_text(doc, leg, "color"),
                    get_text(doc, leg, "text_color"),
                    get_text(doc, leg, "agency").value_or(""),
                    get_bool(doc, leg, "realtime").value_or(false)};
}

std::optional<TransitJourney> read_journey(const kdoc::Document& doc, kdoc::ObjId journey) {
  auto dep = get_text(doc, journey, "dep");
  auto arr = get_text(doc, journey, "arr");
  const auto duration = get_u32(doc, journey, "duration_min");
  const auto transfers = get_u32(doc, journey, "transfers");
  if (!dep || !arr || !duration || !transfers) return std::nullopt;
  return TransitJourney{std::move(*dep), std::move(*arr), *duration, *transfers,
                        read_list(doc, journey, "legs", map_element(read_leg))};
}

std::optional<Route> read_route(const kdoc::Document& doc, kdoc::ObjId route) {
  const auto mode = get_enum<TravelMode>(doc, route, "mode");
  const auto distance = get_f64(doc, route, "distance_m");
  const auto duration = get_f64(doc, route, "duration_s");
  const auto from = get_latlon(doc, route, "from");
  const auto to = get_latlon(doc, route, "to");
  if (!mode || !distance || !duration || !from || !to) return std::nullopt;
  return Route{
      *mode, *distance, *duration, read_geometry(doc, route), read_list(doc, route, "steps", map_element(read_step)),
      *from, *to};
}

void write_place_fields(kdoc::Document& doc, kdoc::ObjId entry, const Place& place) {
  put_text(doc, entry, "id", place.id);
  put_text(doc, entry, "name", place.name);
  put_enum(doc, entry, "category", place.category);
  put_text(doc, entry, "address", place.address);
  put_latlon(doc, entry, "pos", place.pos);
  put_bool(doc, entry, "saved", place.saved);
}

void write_region_fields(kdoc::Document& doc, kdoc::ObjId entry, const DownloadedRegion& region) {
  put_text(doc, entry, "id", region.id);
  put_text(doc, entry, "name", region.name);
  put_latlon(doc, entry, "min", region.min);
  put_latlon(doc, entry, "max", region.max);
  put_u64(doc, entry, "z0", region.z0);
  put_u64(doc, entry, "z1", region.z1);
  put_u64(doc, entry, "tiles", region.tiles);
}

void write_route(kdoc::Document& doc, kdoc::ObjId root, const std::optional<Route>& route) {
  if (!route) return;
  const kdoc::ObjId map = ensure_map(doc, root, "route");
  put_enum(doc, map, "mode", route->mode);
  put_f64(doc, map, "distance_m", route->distance_m);
  put_f64(doc, map, "duration_s", route->duration_s);
  write_geometry(doc, map, route->geometry);
  write_list(doc, map, "steps", route->steps, write_step);
  put_latlon(doc, map, "from", route->from);
  put_latlon(doc, map, "to", route->to);
}

void write_transit(kdoc::Document& doc, kdoc::ObjId root, const std::vector<TransitJourney>& transit) {
  write_list(doc, root, "transit", transit, write_journey);
}

}  // namespace maps

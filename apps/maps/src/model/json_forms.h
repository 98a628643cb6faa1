#pragma once
// The one JSON form of every record, enumeration, plan and action: compact text writers,
// writers to a JSON value, readers of a whole input, and the debug text of an action.
//
// Readers go in one pass from the bytes to the records. Valid input takes the fast path;
// only when something is wrong is the input read again to find the first error's message,
// line and column. Both flavours of reader reject input that is not valid UTF-8.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "model/active_plan.h"
#include "model/maps_action.h"
#include "model/model.h"
#include "model/records.h"

namespace maps {

struct JsonError {
  std::string message;
  // 1-based; the column counts bytes. A writer's error has line and column 0.
  std::size_t line = 0;
  std::size_t column = 0;
  // "message at line L column C".
  std::string to_string() const;
  bool operator==(const JsonError&) const = default;
};

using JsonBytes = std::span<const std::uint8_t>;
using JsonWriteResult = std::expected<void, JsonError>;
using JsonValueResult = std::expected<nlohmann::ordered_json, JsonError>;
template <class T>
using JsonRead = std::expected<T, JsonError>;

// The generic forms. Defined for every record, enumeration and tagged union of the model,
// the plans' and the actions' alternatives included. Writers fail only on text that is not
// valid UTF-8; the compact writers append to `out`.
template <class T>
JsonWriteResult to_json(const T& value, std::string& out);
template <class T>
JsonValueResult to_value(const T& value);
template <class T>
JsonRead<T> from_json_text(std::string_view text);
template <class T>
JsonRead<T> from_json_bytes(JsonBytes bytes);
// The same reading without the error: what fails costs no more than what reads.
template <class T>
std::optional<T> try_from_json_text(std::string_view text);

// Writes a JSON value compactly, with the same number and string forms as `to_json`, so the
// value form of a record gives the same bytes as its compact form.
void value_to_json(const nlohmann::ordered_json& value, std::string& out);

inline JsonBytes json_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// ---- writers ------------------------------------------------------------------------------

inline JsonValueResult latlon_to_value(const LatLon& v) { return to_value(v); }
inline JsonWriteResult latlon_to_json(const LatLon& v, std::string& out) { return to_json(v, out); }
inline JsonValueResult place_category_to_value(PlaceCategory v) { return to_value(v); }
inline JsonWriteResult place_category_to_json(PlaceCategory v, std::string& out) { return to_json(v, out); }
inline JsonValueResult place_to_value(const Place& v) { return to_value(v); }
inline JsonWriteResult place_to_json(const Place& v, std::string& out) { return to_json(v, out); }
inline JsonValueResult travel_mode_to_value(TravelMode v) { return to_value(v); }
inline JsonWriteResult travel_mode_to_json(TravelMode v, std::string& out) { return to_json(v, out); }
inline JsonValueResult maneuver_to_value(Maneuver v) { return to_value(v); }
inline JsonWriteResult maneuver_to_json(Maneuver v, std::string& out) { return to_json(v, out); }
inline JsonValueResult route_step_to_value(const RouteStep& v) { return to_value(v); }
inline JsonWriteResult route_step_to_json(const RouteStep& v, std::string& out) { return to_json(v, out); }
inline JsonValueResult route_to_value(const Route& v) { return to_value(v); }
inline JsonWriteResult route_to_json(const Route& v, std::string& out) { return to_json(v, out); }
inline JsonValueResult transit_mode_to_value(TransitMode v) { return to_value(v); }
inline JsonWriteResult transit_mode_to_json(TransitMode v, std::string& out) { return to_json(v, out); }
inline JsonValueResult transit_leg_to_value(const TransitLeg& v) { return to_value(v); }
inline JsonWriteResult transit_leg_to_json(const TransitLeg& v, std::string& out) { return to_json(v, out); }
inline JsonValueResult transit_journey_to_value(const TransitJourney& v) { return to_value(v); }
inline JsonWriteResult transit_journey_to_json(const TransitJourney& v, std::string& out) { return to_json(v, out); }
inline JsonValueResult transit_time_mode_to_value(TransitTimeMode v) { return to_value(v); }
inline JsonWriteResult transit_time_mode_to_json(TransitTimeMode v, std::string& out) { return to_json(v, out); }
inline JsonValueResult transit_time_to_value(const TransitTime& v) { return to_value(v); }
inline JsonWriteResult transit_time_to_json(const TransitTime& v, std::string& out) { return to_json(v, out); }
inline JsonValueResult downloaded_region_to_value(const DownloadedRegion& v) { return to_value(v); }
inline JsonWriteResult downloaded_region_to_json(const DownloadedRegion& v, std::string& out) {
  return to_json(v, out);
}
inline JsonWriteResult active_plan_to_json(const ActivePlan& v, std::string& out) { return to_json(v, out); }
inline JsonValueResult maps_action_to_value(const MapsAction& v) { return to_value(v); }
inline JsonWriteResult maps_action_to_json(const MapsAction& v, std::string& out) { return to_json(v, out); }

// ---- readers of a whole input -------------------------------------------------------------

inline JsonRead<ActivePlan> json_from_str_active_plan(std::string_view t) { return from_json_text<ActivePlan>(t); }
inline JsonRead<TransitTime> json_from_str_transit_time(std::string_view t) { return from_json_text<TransitTime>(t); }
inline JsonRead<MapModel> json_from_str_map_model(std::string_view t) { return from_json_text<MapModel>(t); }
inline JsonRead<MapsAction> json_from_slice_maps_action(JsonBytes b) { return from_json_bytes<MapsAction>(b); }

// ---- readers per type ---------------------------------------------------------------------

inline JsonRead<Place> place_from_json_text(std::string_view t) { return from_json_text<Place>(t); }
inline JsonRead<Place> place_from_json_bytes(JsonBytes b) { return from_json_bytes<Place>(b); }
inline JsonRead<RouteStep> route_step_from_json_text(std::string_view t) { return from_json_text<RouteStep>(t); }
inline JsonRead<RouteStep> route_step_from_json_bytes(JsonBytes b) { return from_json_bytes<RouteStep>(b); }
inline JsonRead<LatLon> latlon_from_json_text(std::string_view t) { return from_json_text<LatLon>(t); }
inline JsonRead<LatLon> latlon_from_json_bytes(JsonBytes b) { return from_json_bytes<LatLon>(b); }
inline JsonRead<Route> route_from_json_text(std::string_view t) { return from_json_text<Route>(t); }
inline JsonRead<Route> route_from_json_bytes(JsonBytes b) { return from_json_bytes<Route>(b); }
inline JsonRead<TransitLeg> transit_leg_from_json_text(std::string_view t) { return from_json_text<TransitLeg>(t); }
inline JsonRead<TransitLeg> transit_leg_from_json_bytes(JsonBytes b) { return from_json_bytes<TransitLeg>(b); }
inline JsonRead<TransitJourney> transit_journey_from_json_text(std::string_view t) {
  return from_json_text<TransitJourney>(t);
}
inline JsonRead<TransitJourney> transit_journey_from_json_bytes(JsonBytes b) {
  return from_json_bytes<TransitJourney>(b);
}
inline JsonRead<TransitTime> transit_time_from_json_text(std::string_view t) { return from_json_text<TransitTime>(t); }
inline JsonRead<TransitTime> transit_time_from_json_bytes(JsonBytes b) { return from_json_bytes<TransitTime>(b); }
inline JsonRead<DownloadedRegion> downloaded_region_from_json_text(std::string_view t) {
  return from_json_text<DownloadedRegion>(t);
}
inline JsonRead<DownloadedRegion> downloaded_region_from_json_bytes(JsonBytes b) {
  return from_json_bytes<DownloadedRegion>(b);
}
inline JsonRead<MapModel> map_model_from_json_text(std::string_view t) { return from_json_text<MapModel>(t); }
inline JsonRead<RoutePlan> route_plan_from_json_text(std::string_view t) { return from_json_text<RoutePlan>(t); }
inline JsonRead<TransitPlan> transit_plan_from_json_text(std::string_view t) { return from_json_text<TransitPlan>(t); }
inline JsonRead<UpsertPlaces> upsert_places_from_json_bytes(JsonBytes b) { return from_json_bytes<UpsertPlaces>(b); }
inline JsonRead<SetPlaceSaved> set_place_saved_from_json_bytes(JsonBytes b) {
  return from_json_bytes<SetPlaceSaved>(b);
}
inline JsonRead<CommitSearch> commit_search_from_json_bytes(JsonBytes b) { return from_json_bytes<CommitSearch>(b); }
inline JsonRead<SetTravelMode> set_travel_mode_from_json_bytes(JsonBytes b) {
  return from_json_bytes<SetTravelMode>(b);
}
inline JsonRead<SetTransitTime> set_transit_time_from_json_bytes(JsonBytes b) {
  return from_json_bytes<SetTransitTime>(b);
}
inline JsonRead<SetRoute> set_route_from_json_bytes(JsonBytes b) { return from_json_bytes<SetRoute>(b); }
inline JsonRead<SetTransit> set_transit_from_json_bytes(JsonBytes b) { return from_json_bytes<SetTransit>(b); }
inline JsonRead<DeleteRegion> delete_region_from_json_bytes(JsonBytes b) { return from_json_bytes<DeleteRegion>(b); }

// The two forms of a tagged union read on their own: the object form (a one-key object) and
// the string form (the name of an alternative without data).
JsonRead<ActivePlan> decode_active_plan_tagged(std::string_view text);
JsonRead<ActivePlan> decode_active_plan_bare(std::string_view text);
JsonRead<MapsAction> decode_maps_action_tagged(JsonBytes bytes);
JsonRead<MapsAction> decode_maps_action_bare(JsonBytes bytes);

// ---- debug text ---------------------------------------------------------------------------

// Appends the action's debug text, e.g. `SetPlaceSaved { id: "p1", saved: true }`.
void debug_maps_action(const MapsAction& action, std::string& out);

}  // namespace maps

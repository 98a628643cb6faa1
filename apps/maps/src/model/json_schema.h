/*
 * Declares, at compile time, how each model type maps onto JSON, so that generic code can find
 * everything by type. Each record gets a tuple of Field values built with required, optional or
 * defaulted. The chained modifiers at_most, defaulted_when_stored and stored_after change those
 * values while the tables stay constant expressions. Enum and Union supply name arrays that match
 * values and variant alternatives by position, and Newtype marks single-member alternatives. The
 * concepts test which traits a type has, so generic code can choose how to handle it, and the
 * static_asserts tie each union's name count to its variant.
 */
#pragma once
// How each record, enumeration and tagged union maps onto JSON, declared once per type: the
// readers, the writers and the debug text are generic over these declarations. The records the
// document keeps take their document form from the same field tables (doc/entries.cpp): each
// field under its name, written in table order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "model/active_plan.h"
#include "model/limits.h"
#include "model/maps_action.h"
#include "model/model.h"
#include "model/records.h"

namespace maps::json {

// Required keys must be present. A missing optional key reads as none in the object form but
// its element must be present in the array form; a defaulted key may be missing from both.
enum class Presence : std::uint8_t { Required, Optional, Defaulted };

// One entry of a record's field table: C is the record and M the member's type. Every builder
// below deduces both from the member pointer, so no table spells out a type.
template <class C, class M>
struct Field {
  // The JSON key. It is also the text that stored_after on another field names, so renaming a key
  // silently detaches any field stored after it.
  std::string_view name;
  // Gives generic code read and write access to the member on any C instance without naming it.
  M C::*member;
  // Chooses how a missing key is treated, per the Presence rules above.
  Presence presence;
  // The most elements a list field holds; a text field holds at most kTextBytes.
  std::size_t limit = SIZE_MAX;
  // In the document form: missing reads as the value-initialised member although JSON
  // requires the field, and the field is written right after the one named here, not in
  // table order.
  bool defaulted_in_document = false;
  // Holds its default unless stored_after was applied, and then the field keeps its table position
  // in the document form.
  std::string_view written_after{};
  using Member = M;

  // Returns a changed copy and leaves *this as it is. This keeps it constexpr and lets it chain on
  // the temporary a builder returns. For example, required("geometry",
  // &Route::geometry).at_most(kRoutePoints) gives a Required field whose limit is kRoutePoints and
  // whose other values are unchanged.
  constexpr Field at_most(std::size_t elements) const {
    Field bounded = *this;
    bounded.limit = elements;
    return bounded;
  }
  // A copy with only the document-form leniency set. The Presence for the JSON form is kept, so
  // the field can be required in JSON yet absent in a stored document.
  constexpr Field defaulted_when_stored() const {
    Field lenient = *this;
    lenient.defaulted_in_document = true;
    return lenient;
  }
  // A copy that records only the neighbour's name. The name is not checked against the table here.
  constexpr Field stored_after(std::string_view field) const {
    Field moved = *this;
    moved.written_after = field;
    return moved;
  }
};

// Aggregate initialisation fills only the first three members. The rest take their defaults: no
// element limit, no document leniency and table order in the document.
template <class C, class M>
constexpr Field<C, M> required(std::string_view name, M C::*member) {
  return {name, member, Presence::Required};
}
// Same defaults as required; only the Presence differs.
template <class C, class M>
constexpr Field<C, M> optional(std::string_view name, M C::*member) {
  return {name, member, Presence::Optional};
}
// A missing defaulted field takes the value-initialised member.
template <class C, class M>
constexpr Field<C, M> defaulted(std::string_view name, M C::*member) {
  return {name, member, Presence::Defaulted};
}

// Specialised per record: `type_name` (the debug header), `expecting` (the invalid-type
// expectation) and `fields` (a tuple of Field in declaration order).
template <class T>
struct Record;
// Specialised per enumeration: `names`, in the order of the values.
template <class T>
struct Enum;
// Specialised per tagged union (a std::variant): `names` of the alternatives in order. An
// alternative is a unit when it is an empty type, a newtype when Newtype is specialised for
// it, and a struct variant when Record is.
template <class T>
struct Union;
// Specialised for an alternative with one unnamed field: `member`.
template <class T>
struct Newtype;

// Tests only that the static member exists. A specialisation without `fields` does not satisfy it,
// and a type without a specialisation fails quietly rather than with an error.
template <class T>
concept RecordType = requires {
  Record<T>::fields;
};
// Also requires a real enumeration, so a non-enum type given an Enum specialisation by mistake
// does not qualify.
template <class T>
concept EnumType = std::is_enum_v<T> && requires {
  Enum<T>::names;
};
template <class T>
concept UnionType = requires {
  Union<T>::names;
};
template <class T>
concept NewtypeType = requires {
  Newtype<T>::member;
};
// Holds for any empty type, not only a variant alternative. It checks no trait specialisation at
// all.
template <class T>
concept UnitType = std::is_empty_v<T>;

// The number of entries in T's table, for example 7 for Route. Naming it for a type without a
// Record specialisation does not compile.
template <class T>
inline constexpr std::size_t field_count = std::tuple_size_v<decltype(Record<T>::fields)>;

// ---- records ------------------------------------------------------------------------------

template <>
struct Record<LatLon> {
  static constexpr std::string_view type_name = "LatLon";
  static constexpr std::string_view expecting = "struct LatLon";
  // Both coordinates are required, in this order, and neither has a limit.
  static constexpr auto fields = std::tuple{required("lat", &LatLon::lat), required("lon", &LatLon::lon)};
};

template <>
struct Record<Place> {
  static constexpr std::string_view type_name = "Place";
  static constexpr std::string_view expecting = "struct Place";
  // address and saved must be present in JSON. A stored document that lacks them still reads, and
  // each member takes its value-initialised state.
  static constexpr auto fields = std::tuple{
      required("id", &Place::id),
      required("name", &Place::name),
      required("category", &Place::category),
      required("address", &Place::address).defaulted_when_stored(),
      required("pos", &Place::pos),
      required("saved", &Place::saved).defaulted_when_stored()};
};

template <>
struct Record<RouteStep> {
  static constexpr std::string_view type_name = "RouteStep";
  static constexpr std::string_view expecting = "struct RouteStep";
  static constexpr auto fields =
      std::tuple{required("instruction", &RouteStep::instruction), required("distance_m", &RouteStep::distance_m),
                 required("maneuver", &RouteStep::maneuver)};
};

template <>
struct Record<Route> {
  static constexpr std::string_view type_name = "Route";
  static constexpr std::string_view expecting = "struct Route";
  // Only the two lists carry limits: geometry holds at most kRoutePoints elements and steps at
  // most kRouteSteps. The endpoints from and to are nested records read through their own tables.
  static constexpr auto fields = std::tuple{required("mode", &Route::mode),
                                            required("distance_m", &Route::distance_m),
                                            required("duration_s", &Route::duration_s),
                                            required("geometry", &Route::geometry).at_most(kRoutePoints),
                                            required("steps", &Route::steps).at_most(kRouteSteps),
                                            required("from", &Route::from),
                                            required("to", &Route::to)};
};

template <>
struct Record<TransitLeg> {
  static constexpr std::string_view type_name = "TransitLeg";
  static constexpr std::string_view expecting = "struct TransitLeg";
  // The four defaulted fields may be missing from JSON. agency keeps this table position in JSON,
  // but in the document form it moves to just after arr: dep, arr, agency, duration_min and so on.
  static constexpr auto fields = std::tuple{required("mode", &TransitLeg::mode),
                                            required("line", &TransitLeg::line),
                                            required("headsign", &TransitLeg::headsign),
                                            required("from_name", &TransitLeg::from_name),
                                            required("to_name", &TransitLeg::to_name),
                                            required("dep", &TransitLeg::dep),
                                            required("arr", &TransitLeg::arr),
                                            required("duration_min", &TransitLeg::duration_min),
                                            required("num_stops", &TransitLeg::num_stops),
                                            required("geometry", &TransitLeg::geometry).at_most(kLegPoints),
                                            defaulted("color", &TransitLeg::color),
                                            defaulted("text_color", &TransitLeg::text_color),
                                            defaulted("agency", &TransitLeg::agency).stored_after("arr"),
                                            defaulted("realtime", &TransitLeg::realtime)};
};

template <>
struct Record<TransitJourney> {
  static constexpr std::string_view type_name = "TransitJourney";
  static constexpr std::string_view expecting = "struct TransitJourney";
  // legs holds at most kTransitLegs elements, and each leg is checked against the TransitLeg table
  // above.
  static constexpr auto fields =
      std::tuple{required("dep", &TransitJourney::dep), required("arr", &TransitJourney::arr),
                 required("duration_min", &TransitJourney::duration_min),
                 required("transfers", &TransitJourney::transfers),
                 required("legs", &TransitJourney::legs).at_most(kTransitLegs)};
};

template <>
struct Record<TransitTime> {
  static constexpr std::string_view type_name = "TransitTime";
  static constexpr std::string_view expecting = "struct TransitTime";
  static constexpr auto fields =
      std::tuple{required("mode", &TransitTime::mode), required("offset_min", &TransitTime::offset_min)};
};

template <>
struct Record<DownloadedRegion> {
  static constexpr std::string_view type_name = "DownloadedRegion";
  static constexpr std::string_view expecting = "struct DownloadedRegion";
  static constexpr auto fields =
      std::tuple{required("id", &DownloadedRegion::id),      required("name", &DownloadedRegion::name),
                 required("min", &DownloadedRegion::min),    required("max", &DownloadedRegion::max),
                 required("z0", &DownloadedRegion::z0),      required("z1", &DownloadedRegion::z1),
                 required("tiles", &DownloadedRegion::tiles)};
};

template <>
struct Record<MapModel> {
  static constexpr std::string_view type_name = "MapModel";
  static constexpr std::string_view expecting = "struct MapModel";
  // Three kinds of presence are mixed here. selected, route and origin may be missing from an
  // object and read as none. The defaulted fields take value-initialised members when missing.
  // None of these lists carries an element limit.
  static constexpr auto fields = std::tuple{required("places", &MapModel::places),
                                            required("recents", &MapModel::recents),
                                            optional("selected", &MapModel::selected),
                                            optional("route", &MapModel::route),
                                            required("transit", &MapModel::transit),
                                            required("transit_choice", &MapModel::transit_choice),
                                            required("panel", &MapModel::panel),
                                            required("mode", &MapModel::mode),
                                            required("query", &MapModel::query),
                                            defaulted("origin_query", &MapModel::origin_query),
                                            defaulted("dest_query", &MapModel::dest_query),
                                            defaulted("transit_time", &MapModel::transit_time),
                                            required("results", &MapModel::results),
                                            optional("origin", &MapModel::origin),
                                            required("origin_name", &MapModel::origin_name),
                                            defaulted("dest", &MapModel::dest),
                                            defaulted("dest_name", &MapModel::dest_name),
                                            required("center", &MapModel::center),
                                            required("zoom", &MapModel::zoom),
                                            required("status", &MapModel::status),
                                            defaulted("regions", &MapModel::regions)};
};

// Both roles of a route with its endpoints have the same fields, as do both roles of transit
// journeys with theirs: the plan and the action differ only in their names.
template <class P>
inline constexpr auto route_plan_fields = std::tuple{
    required("route", &P::route), optional("origin", &P::origin),       required("origin_name", &P::origin_name),
    optional("dest", &P::dest),   required("dest_name", &P::dest_name), required("mode", &P::mode)};

// A variable template instantiated once per P. Any P must have all five named members, and the
// transit list is capped at kTransitJourneys for both TransitPlan and SetTransit.
template <class P>
inline constexpr auto transit_plan_fields = std::tuple{
    required("transit", &P::transit).at_most(kTransitJourneys), optional("origin", &P::origin),
    required("origin_name", &P::origin_name),
    optional("dest", &P::dest), required("dest_name", &P::dest_name)};

template <>
struct Record<RoutePlan> {
  // The debug header uses the alternative's name, "Route", which is the same text as
  // Record<Route>::type_name. Only `expecting` tells the plan apart from the plain record.
  static constexpr std::string_view type_name = "Route";
  static constexpr std::string_view expecting = "struct variant ActivePlan::Route";
  static constexpr auto fields = route_plan_fields<RoutePlan>;
};

template <>
struct Record<TransitPlan> {
  // The name at index 2 of Union<ActivePlan>::names, used here as the debug header.
  static constexpr std::string_view type_name = "Transit";
  static constexpr std::string_view expecting = "struct variant ActivePlan::Transit";
  static constexpr auto fields = transit_plan_fields<TransitPlan>;
};

template <>
struct Record<UpsertPlaces> {
  static constexpr std::string_view type_name = "UpsertPlaces";
  static constexpr std::string_view expecting = "struct variant MapsAction::UpsertPlaces";
  // One action carries at most kPlacesPerAction places.
  static constexpr auto fields = std::tuple{required("places", &UpsertPlaces::places).at_most(kPlacesPerAction)};
};

template <>
struct Record<SetPlaceSaved> {
  static constexpr std::string_view type_name = "SetPlaceSaved";
  static constexpr std::string_view expecting = "struct variant MapsAction::SetPlaceSaved";
  static constexpr auto fields =
      std::tuple{required("id", &SetPlaceSaved::id), required("saved", &SetPlaceSaved::saved)};
};

template <>
struct Record<CommitSearch> {
  static constexpr std::string_view type_name = "CommitSearch";
  static constexpr std::string_view expecting = "struct variant MapsAction::CommitSearch";
  static constexpr auto fields = std::tuple{required("query", &CommitSearch::query)};
};

template <>
struct Record<SetTravelMode> {
  static constexpr std::string_view type_name = "SetTravelMode";
  static constexpr std::string_view expecting = "struct variant MapsAction::SetTravelMode";
  static constexpr auto fields = std::tuple{required("mode", &SetTravelMode::mode)};
};

template <>
struct Record<SetTransitTime> {
  static constexpr std::string_view type_name = "SetTransitTime";
  static constexpr std::string_view expecting = "struct variant MapsAction::SetTransitTime";
  static constexpr auto fields = std::tuple{required("value", &SetTransitTime::value)};
};

template <>
struct Record<SetRoute> {
  static constexpr std::string_view type_name = "SetRoute";
  static constexpr std::string_view expecting = "struct variant MapsAction::SetRoute";
  // Shares its table with RoutePlan, so an edit to route_plan_fields changes the plan and the
  // action together.
  static constexpr auto fields = route_plan_fields<SetRoute>;
};

template <>
struct Record<SetTransit> {
  static constexpr std::string_view type_name = "SetTransit";
  static constexpr std::string_view expecting = "struct variant MapsAction::SetTransit";
  // Shares its table with TransitPlan through transit_plan_fields.
  static constexpr auto fields = transit_plan_fields<SetTransit>;
};

template <>
struct Record<DeleteRegion> {
  static constexpr std::string_view type_name = "DeleteRegion";
  static constexpr std::string_view expecting = "struct variant MapsAction::DeleteRegion";
  static constexpr auto fields = std::tuple{required("id", &DeleteRegion::id)};
};

// Marks AddRegion as a newtype alternative: its content is that of `region` alone, with no key of
// its own.
template <>
struct Newtype<AddRegion> {
  static constexpr auto member = &AddRegion::region;
};

// ---- enumerations -------------------------------------------------------------------------

template <>
struct Enum<PlaceCategory> {
  // Names are matched by position to the enumerators. A new enumerator needs its name inserted at
  // the same index, and the array size has to match.
  static constexpr std::array<std::string_view, 11> names{
      "Landmark", "Cafe", "Restaurant", "Bar", "Museum", "Park", "Transit", "Hotel", "Shop", "Hospital", "Other"};
};
template <>
struct Enum<TravelMode> {
  // Names need to be unique only within one enumeration. "Transit" also appears in PlaceCategory,
  // and "Depart" appears both in Maneuver and TransitTimeMode.
  static constexpr std::array<std::string_view, 4> names{"Car", "Transit", "Bike", "Foot"};
};
template <>
struct Enum<Maneuver> {
  static constexpr std::array<std::string_view, 12> names{"Depart",    "Continue",    "SlightLeft", "Left",
                                                          "SharpLeft", "SlightRight", "Right",      "SharpRight",
                                                          "Uturn",     "Roundabout",  "Merge",      "Arrive"};
};
template <>
struct Enum<TransitMode> {
  static constexpr std::array<std::string_view, 6> names{"Walk", "Bus", "Tram", "Subway", "Rail", "Ferry"};
};
template <>
struct Enum<TransitTimeMode> {
  static constexpr std::array<std::string_view, 2> names{"Depart", "Arrive"};
};
template <>
struct Enum<PanelMode> {
  static constexpr std::array<std::string_view, 2> names{"Explore", "Directions"};
};

// ---- tagged unions ------------------------------------------------------------------------

template <>
struct Union<ActivePlan> {
  // Index i names variant alternative i.
  static constexpr std::array<std::string_view, 3> names{"None", "Route", "Transit"};
};

template <>
struct Union<MapsAction> {
  // Thirteen alternatives. ClearRecents, ClearRoute, ClearTransit and ClearRegions have no Record
  // or Newtype specialisation in this file.
  static constexpr std::array<std::string_view, 13> names{
      "UpsertPlaces", "SetPlaceSaved", "CommitSearch", "ClearRecents", "SetTravelMode", "SetTransitTime", "ClearRoute",
      "SetRoute",     "SetTransit",    "ClearTransit", "AddRegion",    "DeleteRegion",  "ClearRegions"};
};

// Catches a count mismatch only. Reordering the variant's alternatives without reordering the
// names still compiles.
static_assert(Union<ActivePlan>::names.size() == std::variant_size_v<ActivePlan>);
static_assert(Union<MapsAction>::names.size() == std::variant_size_v<MapsAction>);

// ---- leaf type helpers --------------------------------------------------------------------

template <class T>
struct is_vector : std::false_type {};
// Matches only std::vector with its default allocator, since std::vector<E> means exactly that.
template <class E>
struct is_vector<std::vector<E>> : std::true_type {};
template <class T>
struct is_optional : std::false_type {};
// Lets generic code tell a std::optional member apart from its contained type.
template <class E>
struct is_optional<std::optional<E>> : std::true_type {};

}  // namespace maps::json

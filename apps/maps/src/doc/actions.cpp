/*
 * Turns a decoded maps action into writes on the shared document. A decoder registered under the
 * action kind parses a JSON payload into a MapsAction and wraps it in a MapsActionObject. Applying
 * that object hands the action to apply_action, which visits the variant and calls the one doc_
 * writer for its alternative. Each writer first makes sure the model root exists and then puts or
 * marks fields under it. Places and regions live in maps keyed by id; write_entry revives an
 * entry, and removal only sets its "deleted" flag, so an entry's object stays in place.
 */
#include "doc/actions.h"

#include <optional>
#include <string>
#include <utility>

#include "doc/entries.h"
#include "doc/enum_keys.h"
#include "doc/place_cache.h"
#include "doc/recents.h"
#include "model/json_forms.h"
#include "model/model.h"
#include "model/overloaded.h"

namespace maps {

namespace {

using kavra_actions::action::ActionError;

constexpr std::string_view kPlaces = "places";
constexpr std::string_view kRegions = "regions";

}  // namespace

std::string MapsActionObject::debug() const {
  std::string out;
  debug_maps_action(action_, out);
  return out;
}

// Always reports success: apply_action has no failure path, so an error can only arise while
// decoding.
std::expected<void, ActionError> MapsActionObject::apply(kavra_ui::doc::Document& document) {
  apply_action(action_, document);
  return {};
}

kavra_actions::registry::Decoder decode_maps_action(std::string kind) {
  // The kind is moved into the closure, so the decoder keeps its own copy after the caller's
  // string is gone.
  return [kind = std::move(kind)](std::span<const std::uint8_t> payload)
             -> std::expected<std::unique_ptr<kavra_actions::action::Action>, ActionError> {
    auto action = json_from_slice_maps_action(payload);
    // The error carries the registered kind and the JSON reader's message as text, and no action
    // object is made.
    if (!action) return std::unexpected(ActionError::decode(kind, action.error().to_string()));
    return std::make_unique<MapsActionObject>(std::move(*action));
  };
}

void apply_action(const MapsAction& action, kdoc::Document& doc) {
  std::visit(
      Overloaded{
          [&](const UpsertPlaces& a) { doc_upsert_places(doc, a.places); },
          [&](const SetPlaceSaved& a) { doc_set_place_saved(doc, a.id, a.saved); },
          [&](const CommitSearch& a) { doc_commit_search(doc, a.query); },
          [&](const ClearRecents&) { doc_clear_recents(doc); },
          [&](const SetTravelMode& a) { doc_set_travel_mode(doc, a.mode); },
          [&](const SetTransitTime& a) { doc_set_transit_time(doc, a.value); },
          [&](const ClearRoute&) { doc_clear_route(doc); },
          [&](const SetRoute& a) { doc_set_route(doc, a.route, a.origin, a.origin_name, a.dest, a.dest_name, a.mode); },
          [&](const SetTransit& a) { doc_set_transit(doc, a.transit, a.origin, a.origin_name, a.dest, a.dest_name); },
          [&](const ClearTransit&) { doc_clear_transit(doc); },
          [&](const AddRegion& a) { doc_add_region(doc, a.region); },
          [&](const DeleteRegion& a) { doc_delete_region(doc, a.id); },
          [&](const ClearRegions&) { doc_clear_regions(doc); },
      },
      action);
}

void doc_upsert_places(kdoc::Document& doc, const std::vector<Place>& places) {
  const kdoc::ObjId root = ensure_root(doc);
  const kdoc::ObjId entries = ensure_map(doc, root, kPlaces);
  // Every place is written under its own id, which also clears a "deleted" flag left by an earlier
  // removal. Ranking runs once, after the whole batch is written.
  for (const Place& place : places) write_entry(doc, entries, place.id, place, write_place_fields);
  rank_upserted_places(doc, root, entries, places);
}

void doc_set_place_saved(kdoc::Document& doc, std::string_view id, bool saved) {
  const kdoc::ObjId entries = ensure_map(doc, ensure_root(doc), kPlaces);
  const auto entry = get_map(doc, entries, id);
  // A missing or deleted entry is left alone, so setting the flag never creates a place.
  if (!entry || is_deleted(doc, *entry)) return;
  // A replica may forget this unsaved place while it is saved here (place_cache.h), emptying the
  // entry it saw. Saving writes the place into an entry of its own under the id, which that
  // forget does not reach, so after the merge the saved place is whole.
  auto place = saved ? read_place(doc, *entry) : std::nullopt;
  const auto seen = get_u64(doc, *entry, kSeenKey);
  std::optional<kdoc::ObjId> fresh;
  // A new map object is put under the id only when saving a place that reads whole and is not
  // saved yet. If put_object fails, fresh stays empty and the code falls back to the plain flag.
  if (place && !place->saved) {
    if (auto made = doc.put_object(entries, id, kdoc::ObjKind::Map)) fresh = *made;
  }
  // This covers unsaving, a place already saved, an entry that does not read, or a failed put. In
  // each case only the "saved" flag of the existing entry changes.
  if (!fresh) {
    put_bool(doc, *entry, "saved", saved);
    return;
  }
  place->saved = true;
  // Writes every field again, now with saved true, and sets "deleted" false.
  write_entry(doc, entries, id, *place, write_place_fields);
  if (seen) put_u64(doc, *fresh, kSeenKey, *seen);
}

void doc_commit_search(kdoc::Document& doc, std::string_view query) {
  // A query that is empty after trimming leaves the recents unchanged. Otherwise the list is read,
  // updated in memory by commit_search, and written back whole.
  const std::string_view trimmed = trim_unicode(query);
  if (trimmed.empty()) return;
  const kdoc::ObjId root = ensure_root(doc);
  std::vector<std::string> recents = read_recents(doc, root);
  commit_search(recents, trimmed);
  write_recents(doc, root, recents);
}

// The recents are marked deleted, not removed.
void doc_clear_recents(kdoc::Document& doc) { mark_all_deleted(doc, ensure_root(doc), "recents"); }

void doc_set_travel_mode(kdoc::Document& doc, TravelMode mode) {
  put_text(doc, ensure_root(doc), "mode", travel_mode_key(mode));
}

void doc_set_transit_time(kdoc::Document& doc, const TransitTime& value) {
  const kdoc::ObjId root = ensure_root(doc);
  std::string json;
  json.reserve(128);
  // If the time cannot be put into JSON, the stored value is kept as it was.
  if (!transit_time_to_json(value, json)) return;
  (void)doc.put(root, "transit_time", kdoc::Scalar{std::move(json)});
}

// Clearing stores a NoPlan under the same key instead of removing it.
void doc_clear_route(kdoc::Document& doc) { put_plan_json(doc, ensure_root(doc), "route_plan", NoPlan{}); }

void doc_set_route(kdoc::Document& doc, const Route& route, const std::optional<LatLon>& origin,
                   std::string_view origin_name, const std::optional<LatLon>& dest, std::string_view dest_name,
                   TravelMode mode) {
  const kdoc::ObjId root = ensure_root(doc);
  // The mode is written along with the plan, so the stored mode matches the route's mode.
  put_text(doc, root, "mode", travel_mode_key(mode));
  put_plan_json(doc, root, "route_plan",
                RoutePlan{route, origin, std::string(origin_name), dest, std::string(dest_name), mode});
}

void doc_set_transit(kdoc::Document& doc, const std::vector<TransitJourney>& transit,
                     const std::optional<LatLon>& origin, std::string_view origin_name,
                     const std::optional<LatLon>& dest, std::string_view dest_name) {
  const kdoc::ObjId root = ensure_root(doc);
  // A transit plan always sets the mode to Transit.
  put_text(doc, root, "mode", travel_mode_key(TravelMode::Transit));
  put_plan_json(doc, root, "transit_plan",
                TransitPlan{transit, origin, std::string(origin_name), dest, std::string(dest_name)});
}

void doc_clear_transit(kdoc::Document& doc) { put_plan_json(doc, ensure_root(doc), "transit_plan", NoPlan{}); }

void doc_add_region(kdoc::Document& doc, const DownloadedRegion& region) {
  const kdoc::ObjId entries = ensure_map(doc, ensure_root(doc), kRegions);
  write_entry(doc, entries, region.id, region, write_region_fields);
}

void doc_delete_region(kdoc::Document& doc, std::string_view id) {
  // Deleting an id with no existing region entry does nothing.
  if (const auto entry = existing_entry(doc, kRegions, id)) put_bool(doc, *entry, "deleted", true);
}

void doc_clear_regions(kdoc::Document& doc) { mark_all_deleted(doc, ensure_root(doc), kRegions); }

}  // namespace maps

#pragma once
// The application's one action kind: its decoder, the action object the executor runs, and the
// writer of each action's change into the document.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "doc/access.h"
#include "kavra_actions/action.h"
#include "kavra_actions/registry.h"
#include "model/maps_action.h"

namespace maps {

inline constexpr std::string_view kMapsActionKind = "maps.action";

// Owns one action; applying it cannot fail once it is decoded.
class MapsActionObject final : public kavra_actions::action::Action {
 public:
  explicit MapsActionObject(MapsAction action) : action_(std::move(action)) {}

  std::string debug() const override;
  [[nodiscard]] std::expected<void, kavra_actions::action::ActionError> apply(
      kavra_ui::doc::Document& document) override;

  const MapsAction& action() const { return action_; }

 private:
  MapsAction action_;
};

// The decoder to register under `kind`: it keeps its own copy of the kind, and refuses a
// payload that is not the JSON form of an action with the kind and the JSON reader's error.
kavra_actions::registry::Decoder decode_maps_action(std::string kind);

void apply_action(const MapsAction& action, kdoc::Document& doc);

void doc_upsert_places(kdoc::Document& doc, const std::vector<Place>& places);
void doc_set_place_saved(kdoc::Document& doc, std::string_view id, bool saved);
void doc_commit_search(kdoc::Document& doc, std::string_view query);
void doc_clear_recents(kdoc::Document& doc);
void doc_set_travel_mode(kdoc::Document& doc, TravelMode mode);
void doc_set_transit_time(kdoc::Document& doc, const TransitTime& value);
void doc_clear_route(kdoc::Document& doc);
void doc_set_route(kdoc::Document& doc, const Route& route, const std::optional<LatLon>& origin,
                   std::string_view origin_name, const std::optional<LatLon>& dest, std::string_view dest_name,
                   TravelMode mode);
void doc_set_transit(kdoc::Document& doc, const std::vector<TransitJourney>& transit,
                     const std::optional<LatLon>& origin, std::string_view origin_name,
                     const std::optional<LatLon>& dest, std::string_view dest_name);
void doc_clear_transit(kdoc::Document& doc);
void doc_add_region(kdoc::Document& doc, const DownloadedRegion& region);
void doc_delete_region(kdoc::Document& doc, std::string_view id);
void doc_clear_regions(kdoc::Document& doc);

}  // namespace maps

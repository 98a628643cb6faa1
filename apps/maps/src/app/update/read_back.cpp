#include "app/update/read_back.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "app/object/maps_app.h"
#include "model/overloaded.h"

namespace maps::app {

namespace {

constexpr StoredFields kPlanEndpoints = kStoredOrigin | kStoredOriginName | kStoredDest | kStoredDestName;

constexpr auto kStoredMembers = std::tuple{
    std::pair{kStoredRecents, &MapModel::recents},
    std::pair{kStoredRoute, &MapModel::route},
    std::pair{kStoredTransit, &MapModel::transit},
    std::pair{kStoredMode, &MapModel::mode},
    std::pair{kStoredOrigin, &MapModel::origin},
    std::pair{kStoredOriginName, &MapModel::origin_name},
    std::pair{kStoredDest, &MapModel::dest},
    std::pair{kStoredDestName, &MapModel::dest_name},
    std::pair{kStoredTransitTime, &MapModel::transit_time},
    std::pair{kStoredRegions, &MapModel::regions},
};

// Finding a place by id: a binary search where the places are ordered by id (the document's
// are, but for the older whole-model text), so that a read-back is not quadratic in the places
// a long use gathers.
class PlaceIds {
 public:
  explicit PlaceIds(std::span<const Place> places)
      : places_(places), ordered_(std::ranges::is_sorted(places, {}, &Place::id)) {}
  bool holds(std::string_view id) const {
    if (!ordered_) return std::ranges::any_of(places_, [&](const Place& p) { return p.id == id; });
    const auto it = std::ranges::lower_bound(places_, id, {}, &Place::id);
    return it != places_.end() && it->id == id;
  }

 private:
  std::span<const Place> places_;
  bool ordered_;
};

// Whether the model's value of a field outlives this read-back.
template <class T>
bool keeps_shell_value(const T& live, const T& fresh, const std::optional<MapModel>& previous,
                       const T MapModel::*member, bool taken) {
  return previous && !taken && live != (*previous).*member && fresh == (*previous).*member;
}

}  // namespace

StoredFields stored_fields_of(const MapsAction& action) {
  return std::visit(Overloaded{
                        [](const UpsertPlaces&) -> StoredFields { return kStoredPlaces; },
                        [](const SetPlaceSaved&) -> StoredFields { return kStoredPlaces; },
                        [](const CommitSearch&) -> StoredFields { return kStoredRecents; },
                        [](const ClearRecents&) -> StoredFields { return kStoredRecents; },
                        [](const SetTravelMode&) -> StoredFields { return kStoredMode; },
                        [](const SetTransitTime&) -> StoredFields { return kStoredTransitTime; },
                        [](const ClearRoute&) -> StoredFields { return kStoredRoute; },
                        [](const SetRoute&) -> StoredFields { return kStoredRoute | kStoredMode | kPlanEndpoints; },
                        [](const SetTransit&) -> StoredFields { return kStoredTransit | kStoredMode | kPlanEndpoints; },
                        [](const ClearTransit&) -> StoredFields { return kStoredTransit; },
                        [](const AddRegion&) -> StoredFields { return kStoredRegions; },
                        [](const DeleteRegion&) -> StoredFields { return kStoredRegions; },
                        [](const ClearRegions&) -> StoredFields { return kStoredRegions; },
                    },
                    action);
}

void read_back(MapsApp& app, const kdoc::Document& doc, StoredFields taken) {
  const auto& fresh = app.document_reader.read(doc);
  const StoredFields changed = app.document_reader.take_changed();
  if (!fresh) return;
  auto& previous = app.document_view;
  // A field whose document value is the one of the previous read-back either equals the
  // model's or is a value the shell wrote and keeps: only changed or taken fields can move.
  // With neither (every idle tick) the read-back has nothing to do.
  const StoredFields moving = previous ? StoredFields(changed | taken) : kAllStoredFields;
  if (moving == 0) return;
  // Comparing first keeps the steady state (nothing changed) free of copies.
  const auto merge = [&](const auto& entry) {
    const auto& [bit, member] = entry;
    if ((moving & bit) == 0) return;
    auto& live = app.model.*member;
    const auto& stored = (*fresh).*member;
    if (live == stored || keeps_shell_value(live, stored, previous, member, (taken & bit) != 0)) return;
    live = stored;
  };
  std::apply([&](const auto&... entries) { (merge(entries), ...); }, kStoredMembers);

  // Places the shell added on its own (a point of interest turned into a place) are not in the
  // document; they stay beside the document's list until the document holds their id.
  auto& places = app.model.places;
  if ((moving & kStoredPlaces) != 0 && places != fresh->places &&
      !keeps_shell_value(places, fresh->places, previous, &MapModel::places, (taken & kStoredPlaces) != 0)) {
    std::vector<Place> merged = fresh->places;
    if (previous) {
      const PlaceIds known(previous->places);
      const PlaceIds stored(fresh->places);
      const std::size_t from_document = merged.size();
      for (const Place& place : places) {
        const auto added = std::span<const Place>(merged).subspan(from_document);
        if (!known.holds(place.id) && !stored.holds(place.id) &&
            std::ranges::none_of(added, [&](const Place& p) { return p.id == place.id; })) {
          merged.push_back(place);
        }
      }
    }
    places = std::move(merged);
  }
  if (!previous) {
    previous = fresh;
    return;
  }
  // The view takes the fields the document changed; the others are the same already.
  const auto take = [&](const auto& entry) {
    const auto& [bit, member] = entry;
    if ((changed & bit) != 0) (*previous).*member = (*fresh).*member;
  };
  std::apply([&](const auto&... entries) { (take(entries), ...); }, kStoredMembers);
  if ((changed & kStoredPlaces) != 0) previous->places = fresh->places;
}

}  // namespace maps::app

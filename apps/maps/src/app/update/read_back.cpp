#include "app/update/read_back.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/object/maps_app.h"
#include "doc/stored_fields.h"
#include "model/overloaded.h"

namespace maps::app {

namespace {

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
                        [](const UpsertPlaces&) -> StoredFields { return stored<&MapModel::places>; },
                        [](const SetPlaceSaved&) -> StoredFields { return stored<&MapModel::places>; },
                        [](const CommitSearch&) -> StoredFields { return stored<&MapModel::recents>; },
                        [](const ClearRecents&) -> StoredFields { return stored<&MapModel::recents>; },
                        [](const SetTravelMode&) -> StoredFields { return stored<&MapModel::mode>; },
                        [](const SetTransitTime&) -> StoredFields { return stored<&MapModel::transit_time>; },
                        [](const ClearRoute&) -> StoredFields { return stored<&MapModel::route>; },
                        [](const SetRoute&) -> StoredFields { return stored<&MapModel::route, &MapModel::mode> | kStoredEndpoints; },
                        [](const SetTransit&) -> StoredFields { return stored<&MapModel::transit, &MapModel::mode> | kStoredEndpoints; },
                        [](const ClearTransit&) -> StoredFields { return stored<&MapModel::transit>; },
                        [](const AddRegion&) -> StoredFields { return stored<&MapModel::regions>; },
                        [](const DeleteRegion&) -> StoredFields { return stored<&MapModel::regions>; },
                        [](const ClearRegions&) -> StoredFields { return stored<&MapModel::regions>; },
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
  // Comparing first keeps the steady state (nothing changed) free of copies. The places are
  // merged below.
  const auto merge = [&](const auto& entry, StoredFields bit) {
    if constexpr (!std::is_same_v<typename std::remove_cvref_t<decltype(entry)>::Member, std::vector<Place>>) {
      if ((moving & bit) == 0) return;
      auto& live = app.model.*(entry.member);
      const auto& stored = (*fresh).*(entry.member);
      if (live == stored || keeps_shell_value(live, stored, previous, entry.member, (taken & bit) != 0)) return;
      live = stored;
    }
  };
  for_each_stored(merge);

  // Places the shell added on its own (a point of interest turned into a place) are not in the
  // document; they stay beside the document's list until the document holds their id.
  auto& places = app.model.places;
  constexpr StoredFields kPlaces = stored<&MapModel::places>;
  if ((moving & kPlaces) != 0 && places != fresh->places &&
      !keeps_shell_value(places, fresh->places, previous, &MapModel::places, (taken & kPlaces) != 0)) {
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
  for_each_stored([&](const auto& entry, StoredFields bit) {
    if ((changed & bit) != 0) (*previous).*(entry.member) = (*fresh).*(entry.member);
  });
}

}  // namespace maps::app

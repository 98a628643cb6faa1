// The document keeps a bounded cache of the places search answers brought: what lies beyond it
// leaves a step at a time, so that a document that gathered a year of answers is brought
// within the bound over a few ticks after it opens instead of in one long pause. The places
// beyond are found once (reading the rank of each costs what the document holds) and then
// forgotten in steps; one the shell has come to hold on to meanwhile stays.
#include <algorithm>
#include <limits>

#include "app/object/maps_app.h"
#include "app/update/read_back.h"

namespace maps::app {

namespace {

// Places forgotten in one tick: a few milliseconds of writes and read-back.
constexpr std::size_t kForgottenPerTick = 256;

bool holds_id(const std::vector<Place>& places, const std::string& id) {
  return std::ranges::any_of(places, [&](const Place& p) { return p.id == id; });
}

// The document's places are ordered by id.
const Place* stored_place(const std::vector<Place>& places, const std::string& id) {
  const auto it = std::ranges::lower_bound(places, id, {}, &Place::id);
  return it != places.end() && it->id == id ? &*it : nullptr;
}

}  // namespace

bool MapsApp::holds_place(const Place& place) const {
  return model.selected == place.id || model.origin == place.pos || model.dest == place.pos ||
         holds_id(model.results, place.id) || holds_id(search_box.results, place.id) ||
         holds_id(endpoint_editor.origin_suggestions, place.id) ||
         holds_id(endpoint_editor.destination_suggestions, place.id);
}

void MapsApp::forget_cached_places(kavra_ui::app::State& state) {
  auto& document = state.document();
  const auto& stored = document_reader.read(document);
  if (!stored) {
    places_to_forget.clear();
    return;
  }
  const auto held = [&](const Place& place) { return holds_place(place); };
  if (places_to_forget.empty()) {
    places_to_forget = places_beyond_bound(document, stored->places, held, kCachedPlaces,
                                           std::numeric_limits<std::size_t>::max());
    std::ranges::reverse(places_to_forget);
  }
  if (places_to_forget.empty()) return;
  std::vector<CachedPlace> step;
  while (!places_to_forget.empty() && step.size() < kForgottenPerTick) {
    const Place* place = stored_place(stored->places, places_to_forget.back().id);
    if (place != nullptr && !held(*place)) step.push_back(std::move(places_to_forget.back()));
    places_to_forget.pop_back();
  }
  doc_forget_places(document, step);
  // Until the last step the next tick reads the document back anyway.
  if (places_to_forget.empty()) read_back(*this, document, 0);
}

}  // namespace maps::app

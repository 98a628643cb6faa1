// The document keeps a bounded cache of the places search answers brought: what lies beyond it
// leaves a step at a time, so that a document that gathered a year of answers is brought
// within the bound over a few ticks after it opens instead of in one long pause.
#include <algorithm>

#include "app/object/maps_app.h"
#include "app/update/read_back.h"
#include "doc/place_cache.h"

namespace maps::app {

namespace {

// Places forgotten in one tick: a few milliseconds of writes and read-back.
constexpr std::size_t kForgottenPerTick = 256;

bool holds_id(const std::vector<Place>& places, const std::string& id) {
  return std::ranges::any_of(places, [&](const Place& p) { return p.id == id; });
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
  forgetting_places = false;
  if (!stored) return;
  const auto beyond = places_beyond_bound(
      document, stored->places, [&](const Place& place) { return holds_place(place); }, kCachedPlaces,
      kForgottenPerTick);
  if (beyond.empty()) return;
  doc_forget_places(document, beyond);
  read_back(*this, document, 0);
  forgetting_places = beyond.size() == kForgottenPerTick;
}

}  // namespace maps::app

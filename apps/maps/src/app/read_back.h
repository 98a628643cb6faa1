#pragma once
// Reading the document's stored fields back into the model copy without losing what the shell
// wrote there on its own.
//
// The shell writes some stored fields directly and relies on them before any action stores
// them: the provisional route of a route request, the travel mode Transit and the emptied
// journeys of a transit request, endpoints chosen or swapped in the editor, a position fix as
// the origin. A read-back therefore keeps a field of the model copy that differs from what the
// document held at the previous read-back, as long as the document's value of that field has
// not changed since; once the document changes it (an action or another writer), or an action
// that stores the field is dispatched, the document's value wins again. Places the shell added
// that the document does not hold stay beside the document's places.

#include <cstdint>

#include "doc/access.h"
#include "model/maps_action.h"

namespace maps::app {

class MapsApp;

// One bit per stored field of `MapModel`.
enum StoredField : std::uint16_t {
  kStoredPlaces = 1u << 0,
  kStoredRecents = 1u << 1,
  kStoredRoute = 1u << 2,
  kStoredTransit = 1u << 3,
  kStoredMode = 1u << 4,
  kStoredOrigin = 1u << 5,
  kStoredOriginName = 1u << 6,
  kStoredDest = 1u << 7,
  kStoredDestName = 1u << 8,
  kStoredTransitTime = 1u << 9,
  kStoredRegions = 1u << 10,
};
using StoredFields = std::uint16_t;

// The fields the action writes into the document.
StoredFields stored_fields_of(const MapsAction& action);

// Reads the stored fields into `app.model` as described above; `taken` names fields whose
// document value wins regardless. A document that holds no model changes nothing.
void read_back(MapsApp& app, const kdoc::Document& doc, StoredFields taken);

}  // namespace maps::app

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

#include "doc/access.h"
#include "doc/model_reader.h"
#include "model/maps_action.h"

namespace maps::app {

class MapsApp;

// The fields the action writes into the document.
StoredFields stored_fields_of(const MapsAction& action);

// Reads the stored fields into `app.model` as described above; `taken` names fields whose
// document value wins regardless. A document that holds no model changes nothing. The
// document is read through the application's reader, so only what changed is read again.
void read_back(MapsApp& app, const kdoc::Document& doc, StoredFields taken);

}  // namespace maps::app

#pragma once
// The stored part of the model and the document, both ways.

#include <optional>

#include "doc/access.h"
#include "model/model.h"

namespace maps {

// Builds the model from the document, or nothing when it holds none. Only reads: it runs on
// every tick. A document without "maps_v2" is read from the older whole-model text "maps".
[[nodiscard]] std::optional<MapModel> load_model(const kdoc::Document& doc);

// Writes every stored field of the model under "maps_v2", creating it when missing.
void save_model(kdoc::Document& doc, const MapModel& model);

// Replaces the stored fields of the live model with the document's; the fields that live only
// in memory are kept. False, and the live model untouched, when the document holds no model.
bool sync_from_document(const kdoc::Document& doc, MapModel& live);

}  // namespace maps

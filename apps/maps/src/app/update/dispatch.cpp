#include "app/update/dispatch.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "app/object/maps_app.h"
#include "app/update/read_back.h"
#include "doc/actions.h"
#include "doc/model_store.h"
#include "kavra_actions/resource.h"
#include "model/json_forms.h"

namespace maps {

namespace {

using kavra_actions::action::ActionError;
using kavra_actions::action::EncodedAction;

std::string variant_label(const MapsAction& action) {
  const auto value = to_value(action);
  if (value && value->is_string()) return kavra_actions::context::humanize_identifier(value->get<std::string>());
  if (value && value->is_object() && value->size() == 1) {
    return kavra_actions::context::humanize_identifier(value->begin().key());
  }
  return "Update";
}

}  // namespace

std::expected<EncodedAction, ActionError> encode_typed_action(std::string_view kind, const MapsAction& action) {
  std::string json;
  json.reserve(128);
  if (auto written = to_json(action, json); !written) {
    return std::unexpected(ActionError::encode(std::string(kind), written.error().to_string()));
  }
  return EncodedAction{std::string(kind), kavra_actions::action::Bytes(json.begin(), json.end())};
}

std::expected<EncodedAction, ActionError> encode_typed_action(std::string_view kind, std::string_view text) {
  return kavra_actions::resource::encode_text_action(std::string(kind), text);
}

std::unique_ptr<kavra_actions::action::Action> make_action_object(MapsAction action) {
  return std::make_unique<MapsActionObject>(std::move(action));
}

kavra_actions::context::ActionContext action_context_for(std::string_view app_id, std::string_view app_name,
                                                         const MapsAction& action) {
  return kavra_actions::context::ActionContext{.label = variant_label(action)}.with_application(std::string(app_id),
                                                                                                std::string(app_name));
}

}  // namespace maps

namespace maps::app {

namespace {

// Places from the services carry saved false; the user's saved flag of a place with the same id
// is carried over, so that finding a saved place again never unsaves it.
std::optional<MapsAction> keeping_saved(const MapsAction& action, const std::vector<Place>& known) {
  const auto* upsert = std::get_if<UpsertPlaces>(&action);
  if (upsert == nullptr) return std::nullopt;
  UpsertPlaces kept = *upsert;
  for (Place& place : kept.places) {
    if (place.saved) continue;
    place.saved = std::ranges::any_of(known, [&](const Place& k) { return k.saved && k.id == place.id; });
  }
  return kept;
}

// The endpoints: the document answers with those of the plan that matches its mode, so an
// action that stores no endpoints (a mode switch, a cleared plan) can move them to another
// plan's. Each one the action itself moved goes back to what was on screen; one that another
// writer stored since the last read-back stays as the document has it.
struct Endpoints {
  std::optional<LatLon> origin;
  std::string origin_name;
  std::optional<LatLon> dest;
  std::string dest_name;

  static Endpoints of(const MapModel& model) { return {model.origin, model.origin_name, model.dest, model.dest_name}; }

  // Puts back into `model` this (what was shown) where the document's value went from
  // `before` to something else in `after`.
  void restore_moved(MapModel& model, const Endpoints& before, const Endpoints& after) && {
    if (after.origin != before.origin) model.origin = origin;
    if (after.origin_name != before.origin_name) model.origin_name = std::move(origin_name);
    if (after.dest != before.dest) model.dest = dest;
    if (after.dest_name != before.dest_name) model.dest_name = std::move(dest_name);
  }
};

}  // namespace

void MapsApp::dispatch_action(kavra_ui::app::State& state, const MapsAction& action) {
  auto& document = state.document();
  const auto& stored = document_reader.read(document);
  if (!stored) save_model(document, model);
  const auto kept = keeping_saved(action, stored ? stored->places : model.places);
  const MapsAction& sent = kept ? *kept : action;
  const StoredFields fields = stored_fields_of(sent);
  const bool stores_endpoints = (fields & kStoredEndpoints) != 0;
  std::optional<Endpoints> shown;
  std::optional<Endpoints> before;
  if (!stores_endpoints) {
    shown = Endpoints::of(model);
    const auto& seeded = stored ? stored : document_reader.read(document);
    before = Endpoints::of(seeded ? *seeded : model);
  }
  // A failure has already been logged by the host; the model still mirrors the document.
  (void)action_host.dispatch_with_context(state, kMapsActionKind, sent,
                                          action_context_for(kMapsAppId, kMapsAppName, sent));
  read_back(*this, document, fields);
  if (shown && document_view) std::move(*shown).restore_moved(model, *before, Endpoints::of(*document_view));
}

}  // namespace maps::app

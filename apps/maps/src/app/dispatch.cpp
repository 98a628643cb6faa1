/*
 * Encodes maps actions as payloads, either as their JSON form or as a JSON string, and derives a
 * readable label for the action context. MapsApp::dispatch_action sends an action through the
 * action host against the document, then copies the fields the action stored back into the app.
 */
#include "app/dispatch.h"

#include <string>
#include <utility>

#include "app/maps_app.h"
#include "app/read_back.h"
#include "doc/actions.h"
#include "doc/model_store.h"
#include "kavra_actions/resource.h"
#include "model/json_forms.h"

namespace maps {

namespace {

using kavra_actions::action::ActionError;
using kavra_actions::action::EncodedAction;

// A variant written as a bare string, or as an object with one key, is labelled from that string
// or key; any other form, or a failure to convert, is labelled Update.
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
  // A write failure becomes an encode error carrying the kind and the writer's message.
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
  return kavra_actions::context::ActionContext{.label = variant_label(action)}.with_application(
      std::string(app_id), std::string(app_name));
}

}  // namespace maps

namespace maps::app {

void MapsApp::dispatch_action(kavra_ui::app::State& state, const MapsAction& action) {
  auto& document = state.document();
  // If the document holds no model yet, the app's current model is saved first, so the action
  // applies to it instead of to nothing.
  if (!load_model(document)) save_model(document, model);
  // A failure has already been logged by the host; the model still mirrors the document.
  (void)action_host.dispatch_with_context(state, kMapsActionKind, action,
                                          action_context_for(kMapsAppId, kMapsAppName, action));
  // Reads back only the stored fields the action can change, as given by stored_fields_of, into
  // the app.
  read_back(*this, document, stored_fields_of(action));
}

}  // namespace maps::app

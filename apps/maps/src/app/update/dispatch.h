#pragma once
// How the shell hands a `MapsAction` to the toolkit's action host: its encoding under the
// action kind "maps.action", the action object the executor applies, and the context that names
// it for the user.

#include <expected>
#include <memory>
#include <string_view>

#include "kavra_actions/action.h"
#include "kavra_actions/context.h"
#include "model/maps_action.h"

namespace maps {

inline constexpr std::string_view kMapsAppId = "org.kavra.Maps";
inline constexpr std::string_view kMapsAppName = "Maps";

// The payload is the action's compact JSON; a writer failure is the framework's encoding error.
std::expected<kavra_actions::action::EncodedAction, kavra_actions::action::ActionError> encode_typed_action(
    std::string_view kind, const MapsAction& action);
// A text value travels as a JSON string.
std::expected<kavra_actions::action::EncodedAction, kavra_actions::action::ActionError> encode_typed_action(
    std::string_view kind, std::string_view text);

std::unique_ptr<kavra_actions::action::Action> make_action_object(MapsAction action);

// The label names the action's variant ("Clear recents", "Set route"); "Update" when its JSON
// value is neither a text nor an object of one member.
kavra_actions::context::ActionContext action_context_for(std::string_view app_id, std::string_view app_name,
                                                         const MapsAction& action);

}  // namespace maps

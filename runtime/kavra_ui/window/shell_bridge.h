#pragma once
// Answers the desktop shell's calls (org.freedesktop.Application and the toolkit's
// resources interface) on the UI thread, against the application host.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kavra_actions/resource.h"
#include "kavra_ui/app/app.h"
#include "kavra_ui/bus/bus.h"

namespace kavra_ui::window {

// What the shell sees of a resource: id, kind, name, children and action specifications.
nlohmann::ordered_json resource_json(const kavra_actions::resource::Resource& resource);

// The name under which a desktop entry lists an action: desktop action names hold only
// letters, digits and '-', so every other character becomes '-' ("maps.locate" gives
// "maps-locate").
std::string desktop_action_name(std::string_view action_id);

// The application's action that `name` calls: the action id itself, or the action whose
// desktop action name it is; none when it names neither.
std::optional<std::string> action_for_name(const app::ToolkitApp& app, std::string_view name);

// Answers one call. `activate` runs for org.freedesktop.Application.Activate.
void serve_bus_call(bus::BusCall& call, app::App& host, const std::function<void()>& activate);

}  // namespace kavra_ui::window

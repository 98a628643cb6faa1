#pragma once
// Answers the desktop shell's calls (org.freedesktop.Application and the toolkit's
// resources interface) on the UI thread, against the application host.

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "kavra_actions/resource.h"
#include "kavra_ui/app/app.h"
#include "kavra_ui/launch/bus.h"

namespace kavra_ui::launch {

// What the shell sees of a resource: id, kind, name, children and action specifications.
nlohmann::ordered_json resource_json(const kavra_actions::resource::Resource& resource);

// Answers one call. `activate` runs for org.freedesktop.Application.Activate.
void serve_bus_call(BusCall& call, app::App& host, const std::function<void()>& activate);

}  // namespace kavra_ui::launch

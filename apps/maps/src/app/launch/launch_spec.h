#pragma once
// What the program hands the toolkit's launcher: the application id, the launch flags, the
// factories of the application object and the callbacks around them.

#include <memory>

#include "app/object/maps_app.h"
#include "kavra_ui/app/app.h"
#include "kavra_ui/launch/launch.h"

namespace maps::app {

kavra_ui::launch::LaunchSpec maps_launch_spec();

// The live application, for an ordinary run.
std::unique_ptr<kavra_ui::app::ToolkitApp> new_boxed_app();
// The demonstration state that the launch arguments ask for.
std::unique_ptr<kavra_ui::app::ToolkitApp> new_boxed_app_from_args(const kavra_ui::launch::LaunchArgs& args);
void register_actions(kavra_ui::app::App& host);
kavra_ui::launch::WindowSize default_window_size();
bool launch_flag_true();

// The scenario factory: a base build, then the flags and the "--panel" option in a fixed order.
MapsApp app_from_launch_args(const kavra_ui::launch::LaunchArgs& args);

}  // namespace maps::app

#pragma once
// Shot mode: one frame of the scripted scene the launch flags describe, rendered offscreen
// and written as a PNG, without a window or a persistent document.

#include <optional>
#include <string_view>

#include "kavra_ui/launch/launch.h"

namespace maps::app {

// The floating-navigation review state the flags ask for: the first flag present of
// "--floating-navigation" (detached), "-attached", "-hover", "-returning", "-returned".
std::optional<std::string_view> floating_navigation_state(const kavra_ui::launch::LaunchArgs& args);

// NotAShot without an output path; Failed with a layout error's text; Done once written.
// A failed write of the image ends the process.
kavra_ui::launch::ShotOutcome render_shot(const kavra_ui::launch::LaunchArgs& args);

}  // namespace maps::app

#pragma once
// The window as a module of its own, loaded when a window opens: SDL, X and the session
// bus, with every library they pull in, stay out of shot mode and the command line.

#include "kavra_ui/app/app.h"
#include "kavra_ui/launch/window.h"

namespace kavra_ui::launch {

// Loads the module and runs `run_window` from it; answers the exit status (1, with the
// error logged, when the module cannot be loaded).
int run_window_module(const WindowOptions& options, const HostSource& host);

// The module's file, and the entry the loader looks up in it.
inline constexpr const char* window_module_file = "libruntime_window.so";
inline constexpr const char* window_module_entry = "kavra_ui_launch_run_window";
using WindowModuleEntry = int (*)(const WindowOptions&, const HostSource&);

}  // namespace kavra_ui::launch

#pragma once
// The window as a module of its own, loaded when a window opens: SDL, X and the session
// bus, with every library they pull in, stay out of shot mode and the command line.

#include <functional>
#include <optional>
#include <string>

#include "kavra_ui/app/app.h"
#include "kavra_ui/launch/args.h"
#include "kavra_ui/launch/launch.h"

namespace kavra_ui::launch {

// What the window is opened with.
struct WindowOptions {
  std::string app_id;
  WindowSize size{1280, 800};
  bool resizable = true;
  bool start_maximized = false;
  bool high_dpi = true;
  std::optional<ThemeChoice> forced_theme;
  bool follow_desktop_theme = true;
  bool offer_to_shell = true;
  IconPainter paint_icon;
  std::string title;
};

// The application host, made when the window has been set up and shows its background: the
// document it holds is opened meanwhile, since reading a large one takes as long as loading
// the display, the bus and the window.
using HostSource = std::function<app::App&()>;

// The window's class is the application id, so that a task bar matches it to the desktop
// entry of that name (whose StartupWMClass says so) rather than to the program's file name.
// SDL reads it from the environment only, so this sets the environment (a class the user set
// is kept). Called before the program starts any thread: a setenv beside another thread's
// getenv (fontconfig's, the document path's) can free the array that getenv is reading.
void set_window_class(const std::string& app_id);

// Loads the module and runs `run_window` from it; answers the exit status (1, with the
// error logged, when the module cannot be loaded).
int run_window_module(const WindowOptions& options, const HostSource& host);

// The module's file, and the entry the loader looks up in it.
inline constexpr const char* window_module_file = "libruntime_window.so";
inline constexpr const char* window_module_entry = "kavra_ui_launch_run_window";
using WindowModuleEntry = int (*)(const WindowOptions&, const HostSource&);

}  // namespace kavra_ui::launch

#pragma once
// The main window (SDL2) and the event loop that drives the application.

#include <functional>
#include <optional>
#include <string>

#include "kavra_ui/app/app.h"
#include "kavra_ui/input/event.h"
#include "kavra_ui/launch/args.h"
#include "kavra_ui/launch/launch.h"

union SDL_Event;

namespace kavra_ui::launch {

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

// Opens the window and runs until it is closed; answers the exit status.
int run_window(const WindowOptions& options, const HostSource& host);

// The toolkit event for an SDL event, positions scaled to physical pixels by `scale`;
// none for events the application does not see.
std::optional<input::Event> translate_event(const SDL_Event& event, double scale);
input::Modifiers modifiers_of(unsigned sdl_mod_state);

}  // namespace kavra_ui::launch

#pragma once
// The main window (SDL2) and the event loop that drives the application.

#include <optional>

#include "kavra_ui/app/app.h"
#include "kavra_ui/input/event.h"
#include "kavra_ui/launch/window_module.h"

union SDL_Event;

namespace kavra_ui::window {

// Opens the window and runs until it is closed; answers the exit status.
int run_window(const launch::WindowOptions& options, const launch::HostSource& host);

// The toolkit event for an SDL event, positions scaled to physical pixels by `scale`;
// none for events the application does not see.
std::optional<input::Event> translate_event(const SDL_Event& event, double scale);
input::Modifiers modifiers_of(unsigned sdl_mod_state);

}  // namespace kavra_ui::window
